#pragma once
// Memory for secrets (the box password): whole pages of their own that are left out of
// core dumps (MADV_DONTDUMP), locked against swapping where the process's limit allows,
// and wiped before they are given back.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace Platform {

// Overwrites n bytes at p with zeros; the compiler may not drop it as a dead store.
void WipeSecret(void* p, std::size_t n);

// The same over a whole plain object (a record with a password field, a char array).
template <class T>
requires std::is_trivially_copyable_v<T>
void WipeSecret(T& object) { WipeSecret(&object, sizeof object); }

// Wipes a plain object when the scope ends, however it ends.
template <class T>
requires std::is_trivially_copyable_v<T>
class WipeAtExit {
 public:
  explicit WipeAtExit(T& object) : m_object(object) {}
  ~WipeAtExit() { WipeSecret(m_object); }
  WipeAtExit(const WipeAtExit&) = delete;
  WipeAtExit& operator=(const WipeAtExit&) = delete;

 private:
  T& m_object;
};

// Zero-filled pages for a secret. Move-only; the destructor wipes and unmaps.
class SecretBuffer {
 public:
  // At least size bytes, rounded up to whole pages. Throws std::bad_alloc as new does
  // when no memory can be mapped.
  explicit SecretBuffer(std::size_t size);
  ~SecretBuffer();
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  void* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }
  // Zeros every byte (the buffer stays usable).
  void Wipe();
  // Whether the kernel took the pages out of core dumps / locked them in memory.
  bool DumpExcluded() const { return m_dumpExcluded; }
  bool Locked() const { return m_locked; }

 private:
  void Release();

  void* m_data = nullptr;
  std::size_t m_size = 0;
  bool m_dumpExcluded = false;
  bool m_locked = false;
};

// One plain object (a Login_Pm) living in a SecretBuffer, value-initialised. The object
// stays at its address for the holder's life, so a reference to it may be kept.
template <class T>
requires std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>
class Secret {
 public:
  Secret() : m_buffer(sizeof(T)) { m_value = ::new (m_buffer.Data()) T{}; }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  T& operator*() const { return *m_value; }
  T* operator->() const { return m_value; }
  const SecretBuffer& Buffer() const { return m_buffer; }

 private:
  SecretBuffer m_buffer;
  T* m_value = nullptr;
};

}  // namespace Platform
