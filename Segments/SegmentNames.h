#pragma once
// The names of the live stream's files: the segment files "lumivexa<number>.ts" and the
// playlists beside them. The one place that knows the rule.
#include <optional>
#include <string>
#include <string_view>

namespace segments {

inline constexpr const char* kEntryPlaylist = "index.m3u8";    // the window's one-entry playlist
inline constexpr const char* kMasterPlaylist = "index2.m3u8";  // the variant playlist naming it
inline constexpr const char* kLivePlaylist = "live.m3u8";      // the standard sliding-window playlist
// What a pause of the window's picture keeps, from the paused point on (it grows while
// the pause lasts and while the window plays behind the live edge).
inline constexpr const char* kTimeshiftPlaylist = "timeshift.m3u8";

// "lumivexa10000.ts" for 10000.
std::string SegmentName(int number);
// The address a player opens a playlist of the loopback server at
// ("http://127.0.0.1:PORT/index2.m3u8" for kMasterPlaylist).
std::string LoopbackUrl(int port, const char* playlist);
// The number of a segment file name, or nullopt for any other name (the prefix and
// suffix as written, one to nine digits between them).
std::optional<int> SegmentNumber(std::string_view name);
// Whether a request path ("/index.m3u8", "/lumivexa10003.ts") names one of the stream's
// files: a playlist or a segment, directly under the root.
bool IsStreamFile(std::string_view requestPath);

}  // namespace segments
