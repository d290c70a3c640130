// A request head as the server reads it: received in chunks, cut into lines, the request
// line and the header lines parsed, the transfer planned. No crash, no overrun, and the
// plan never names bytes outside the file.
// Input: byte 0 picks the receive size, byte 1 the line capacity; the rest is the peer's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "HttpServer/HttpParse.h"

using namespace httpserver;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckPlan(std::int64_t length, const RequestHeaders& headers, bool notModified) {
  const TransferPlan plan = PlanTransfer(length, headers, notModified);
  switch (plan.code) {
    case 206:
      Check(plan.first >= 0 && plan.count >= 1 && plan.first < length && plan.count <= length - plan.first);
      break;
    case 416:
      Check(plan.count == 0);
      break;
    case 200:
    case 304:
      Check(plan.first == 0 && plan.count == length);
      break;
    default:
      Check(false);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = data[0] == 0 ? kRecvBufferSize : data[0] % 64 + 1;
  const std::size_t capacity = data[1] < 128 ? kLineCapacity : data[1] % 16 + 2;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const std::size_t count = size - 2;

  std::vector<char> line(capacity);
  std::size_t len = 0;
  int lines = 0;
  RequestHeaders headers;
  for (std::size_t at = 0; at < count; at += chunk) {
    const std::size_t n = count - at < chunk ? count - at : chunk;
    std::uint32_t pos = 0;
    for (;;) {
      const LineStep step = TakeLine(bytes + at, &pos, static_cast<std::int64_t>(n), line.data(), capacity, &len);
      Check(pos <= n && len < capacity);
      if (step == LineStep::NeedMore) break;
      const std::string_view text(line.data(), len);
      Check(text.find('\n') == std::string_view::npos);
      if (lines++ == 0) {
        const RequestLine request = ParseRequestLine(text);
        if (request.method == HttpMethod::Get || request.method == HttpMethod::Head) {
          Check(request.urlOffset <= text.size());
          char path[kPathCapacity] = "./";
          const std::size_t decoded = urldecode(text.substr(request.urlOffset), path + 2, kPathCapacity - 2);
          Check(decoded <= kPathCapacity - 3 && path[2 + decoded] == '\0');
          (void)ContentTypeFor(path);
          (void)PathHasDotDot(path);
        }
      } else {
        ParseHeaderLine(text, headers);
        Check(headers.ifModifiedSince.size() <= kIfModifiedSinceMax);
      }
      len = 0;
    }
  }
  for (std::int64_t length : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1000}, INT64_MAX}) {
    CheckPlan(length, headers, false);
    CheckPlan(length, headers, true);
  }
  return 0;
}
