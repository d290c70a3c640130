// URL decoding over any bytes and capacities: always terminated, never past capacity,
// never longer than its source, and stopped at a blank or "?" of the source.
// Input: byte 0 picks the capacity; the rest is the URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "HttpServer/HttpParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t capacity = data[0] < 200 ? data[0] : 1022;
  const std::string_view src(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char> dst(capacity + 1, '\x7f');
  const std::size_t n = httpserver::urldecode(src, dst.data(), capacity);
  if (capacity == 0) {
    if (n != 0 || dst[0] != '\x7f') std::abort();
    return 0;
  }
  if (n > capacity - 1 || n > src.size() || dst[n] != '\0' || dst[capacity] != '\x7f') std::abort();
  // Nothing of the source after a blank, a "?" or a NUL is ever decoded.
  const std::size_t stop = src.find_first_of(std::string_view(" ?\0", 3));
  if (stop != std::string_view::npos && n > stop) std::abort();
  return 0;
}
