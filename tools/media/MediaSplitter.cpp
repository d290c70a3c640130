/*
 * Cuts H.264 and AAC streams into pieces that own copies of their bytes. For H.264, FindNals marks
 * the NAL units and SplitAnnexB groups them by type; for AAC, SplitAdts hops from header to header
 * by the coded length. The loaders return an empty list for an unreadable file as well as for one
 * without units.
 */
#include "tools/media/MediaSplitter.h"

#include <cstdlib>

#include "Platform/Files.h"

namespace media {
namespace {

struct Nal {
  size_t begin;  // first byte after the start code
  size_t end;    // one past the last byte
};

// Bytes before the first start code are dropped. 00 00 01 67 AA 00 00 00 01 68 gives {3, 5} and
// {9, 10}: the zero at 5 belongs to the longer start code.
std::vector<Nal> FindNals(std::span<const std::uint8_t> s) {
  std::vector<Nal> nals;
  size_t i = 0;
  size_t start = SIZE_MAX;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;  // trailing zero bytes belong to the next start code
        nals.push_back({start, end});
      }
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  if (start != SIZE_MAX && start < s.size()) nals.push_back({start, s.size()});
  return nals;
}

bool IsSlice(int type) { return type == 1 || type == 5; }

}  // namespace

std::vector<AccessUnit> SplitAnnexB(std::span<const std::uint8_t> stream) {
  std::vector<AccessUnit> units;
  AccessUnit current;
  bool sawSlice = false;
  for (const Nal& nal : FindNals(stream)) {
    if (nal.end <= nal.begin) continue;
    int type = stream[nal.begin] & 0x1F;
    bool firstMb = nal.end > nal.begin + 1 && (stream[nal.begin + 1] & 0x80) != 0;  // ue(v) == 0
    // Parameter sets and SEI precede the slices they serve, so they open a unit only once a slice
    // was seen: types 7 8 5 7 8 5 give two units.
    bool startsUnit =
        type == 9 || (type == 7 && sawSlice) || (IsSlice(type) && firstMb && sawSlice) || (type == 6 && sawSlice);
    if (startsUnit && !current.bytes.empty()) {
      units.push_back(std::move(current));
      current = AccessUnit{};
      sawSlice = false;
    }
    static constexpr std::uint8_t kStart[4] = {0, 0, 0, 1};
    current.bytes.insert(current.bytes.end(), kStart, kStart + 4);
    current.bytes.insert(current.bytes.end(), stream.begin() + static_cast<std::ptrdiff_t>(nal.begin),
                         stream.begin() + static_cast<std::ptrdiff_t>(nal.end));
    if (type == 5) current.key = true;
    if (IsSlice(type)) sawSlice = true;
  }
  if (!current.bytes.empty()) units.push_back(std::move(current));
  return units;
}

std::vector<std::vector<std::uint8_t>> SplitAdts(std::span<const std::uint8_t> stream) {
  std::vector<std::vector<std::uint8_t>> frames;
  size_t pos = 0;
  while (pos + 7 <= stream.size()) {
    const std::uint8_t* h = stream.data() + pos;
    // The mask skips the MPEG version and CRC bits, so F0, F1, F8 and F9 all pass.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;
    // 13 bits over three bytes, header included: 00 2E 7F gives 368 + 3 = 371.
    size_t len = (static_cast<size_t>(h[3] & 0x03) << 11) | (static_cast<size_t>(h[4]) << 3) | (h[5] >> 5);
    // A length of 0 would otherwise keep pos in place forever.
    if (len < 7 || pos + len > stream.size()) break;
    frames.emplace_back(h, h + len);
    pos += len;
  }
  return frames;
}

std::vector<AccessUnit> LoadAccessUnits(const std::filesystem::path& path) {
  auto bytes = Platform::ReadFileBytes(path);
  if (!bytes) return {};
  return SplitAnnexB(*bytes);
}

std::vector<std::vector<std::uint8_t>> LoadAdtsFrames(const std::filesystem::path& path) {
  auto bytes = Platform::ReadFileBytes(path);
  if (!bytes) return {};
  return SplitAdts(*bytes);
}

std::filesystem::path MediaDir() {
  // A variable set to empty counts as unset.
  if (const char* env = std::getenv("ZARNEX_MEDIA_DIR"); env && *env) return env;
#ifdef ZARNEX_DEFAULT_MEDIA_DIR
  return ZARNEX_DEFAULT_MEDIA_DIR;
#else
  return "build/media";
#endif
}

}  // namespace media
