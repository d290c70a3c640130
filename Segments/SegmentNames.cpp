/*
 * Builds and recognises the stream's file names, so that naming a segment and checking a request
 * follow one pattern. IsStreamFile compares whole names and leaves segments to SegmentNumber.
 */
#include "Segments/SegmentNames.h"

namespace segments {
namespace {
constexpr std::string_view kPrefix = "lumivexa";
constexpr std::string_view kSuffix = ".ts";
}  // namespace

std::string SegmentName(int number) { return std::string(kPrefix) + std::to_string(number) + std::string(kSuffix); }

std::string LoopbackUrl(int port, const char* playlist) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + playlist;
}

std::optional<int> SegmentNumber(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool IsStreamFile(std::string_view requestPath) {
  while (requestPath.starts_with('/')) requestPath.remove_prefix(1);
  // Leading slashes are already gone, so "//live.m3u8" passes while "/a/live.m3u8" is refused
  // here.
  if (requestPath.find('/') != std::string_view::npos) return false;
  return requestPath == kEntryPlaylist || requestPath == kMasterPlaylist || requestPath == kLivePlaylist ||
         requestPath == kTimeshiftPlaylist || SegmentNumber(requestPath).has_value();
}

}  // namespace segments
