/*
 * Hands out anonymous private mappings for secrets and zeroes them before unmapping. The
 * constructor maps, then asks for dump exclusion and locking and records which of the two worked;
 * Release undoes this, and the destructor and move assignment both go through it. A null m_data
 * marks a buffer that owns nothing.
 */
#include "Platform/Secret.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace Platform {
namespace {

// Rounds up to whole pages: with 4096-byte pages, 1 gives 4096 and 4097 gives 8192. Zero still
// gives one page, because mmap rejects a length of 0.
std::size_t PageRounded(std::size_t size) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
  return size == 0 ? p : (size + p - 1) / p * p;
}

}  // namespace

void WipeSecret(void* p, std::size_t n) {
  if (p && n) explicit_bzero(p, n);
}

SecretBuffer::SecretBuffer(std::size_t size) : m_size(PageRounded(size)) {
  void* data = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  m_data = data;
  m_dumpExcluded = madvise(m_data, m_size, MADV_DONTDUMP) == 0;
  // A page or two: cheap, and it keeps the secret off the swap device. Beyond the
  // process's locked-memory limit the pages simply stay unlocked.
  m_locked = mlock(m_data, m_size) == 0;
}

SecretBuffer::~SecretBuffer() { Release(); }

// The source is left with a null pointer, so its destructor returns early and the pages are
// unmapped once.
SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_dumpExcluded(std::exchange(other.m_dumpExcluded, false)),
      m_locked(std::exchange(other.m_locked, false)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_dumpExcluded = std::exchange(other.m_dumpExcluded, false);
    m_locked = std::exchange(other.m_locked, false);
  }
  return *this;
}

void SecretBuffer::Wipe() { WipeSecret(m_data, m_size); }

void SecretBuffer::Release() {
  if (!m_data) return;
  // Wiping comes before munlock, so the pages cannot be swapped out while they still hold the
  // secret.
  Wipe();
  if (m_locked) munlock(m_data, m_size);
  munmap(m_data, m_size);
  m_data = nullptr;
  m_size = 0;
  m_dumpExcluded = m_locked = false;
}

}  // namespace Platform
