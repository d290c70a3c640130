#pragma once
// A password in memory: its bytes live in pages of their own (Platform::SecretBuffer:
// left out of core dumps, locked against swapping where the limit allows) and are wiped
// whenever the text is replaced, cleared or destroyed. An empty text holds no pages.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Secret.h"

class SecretText {
 public:
  SecretText() = default;
  SecretText(std::string_view text) { assign(text); }  // NOLINT: a text is taken as it is
  SecretText(const char* text) : SecretText(std::string_view(text)) {}
  SecretText(const std::string& text) : SecretText(std::string_view(text)) {}
  SecretText(const SecretText& other) { assign(other.view()); }
  SecretText(SecretText&& other) noexcept
      : m_buffer(std::exchange(other.m_buffer, std::nullopt)), m_size(std::exchange(other.m_size, 0)) {}
  SecretText& operator=(const SecretText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      m_buffer = std::exchange(other.m_buffer, std::nullopt);  // the old pages are wiped as they go
      m_size = std::exchange(other.m_size, 0);
    }
    return *this;
  }
  SecretText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  SecretText& operator=(const char* text) { return *this = std::string_view(text); }
  SecretText& operator=(const std::string& text) { return *this = std::string_view(text); }

  // Replaces the text; the bytes it had are wiped first.
  void assign(std::string_view text) {
    if (text.empty()) {
      clear();
      return;
    }
    if (m_buffer) {
      const auto* base = static_cast<const char*>(m_buffer->Data());
      if (text.data() >= base && text.data() < base + m_buffer->Size()) {
        // A part of this very text: copied to pages of its own first.
        SecretText copy(text);
        *this = std::move(copy);
        return;
      }
    }
    if (!m_buffer || m_buffer->Size() < text.size() + 1) {
      m_buffer.reset();
      m_buffer.emplace(text.size() + 1);
    } else {
      m_buffer->Wipe();
    }
    std::memcpy(m_buffer->Data(), text.data(), text.size());
    m_size = text.size();
  }
  void clear() {
    if (m_buffer) m_buffer->Wipe();
    m_size = 0;
  }

  std::string_view view() const {
    return m_buffer ? std::string_view(static_cast<const char*>(m_buffer->Data()), m_size) : std::string_view();
  }
  operator std::string_view() const { return view(); }  // NOLINT: read where a text is read
  // NUL-terminated (the pages are zero beyond the text).
  const char* c_str() const { return m_buffer ? static_cast<const char*>(m_buffer->Data()) : ""; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }
  friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SecretText& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  std::optional<Platform::SecretBuffer> m_buffer;
  std::size_t m_size = 0;
};
