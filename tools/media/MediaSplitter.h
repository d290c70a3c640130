#pragma once
// Splits an H.264 Annex B elementary stream into access units and an AAC ADTS stream
// into frames. Every NAL unit of an access unit is given a 4-byte start code, so that a
// key frame reads 00 00 00 01 67 ... (SPS first) the way the box sends it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace media {

struct AccessUnit {
  std::vector<std::uint8_t> bytes;  // NAL units, each behind 00 00 00 01
  bool key = false;                 // holds an IDR slice (NAL type 5)
};

// Splits at each SPS, AUD, or slice whose first_mb_in_slice is 0 after another slice.
std::vector<AccessUnit> SplitAnnexB(std::span<const std::uint8_t> stream);

// Splits an ADTS stream into whole frames (header included); stops at the first byte
// that is not a valid ADTS header or a frame cut short.
std::vector<std::vector<std::uint8_t>> SplitAdts(std::span<const std::uint8_t> stream);

// Loads and splits a file; empty when it cannot be read.
std::vector<AccessUnit> LoadAccessUnits(const std::filesystem::path& path);
std::vector<std::vector<std::uint8_t>> LoadAdtsFrames(const std::filesystem::path& path);

// Where the generated test media live: $ZARNEX_MEDIA_DIR, else <build>/media.
std::filesystem::path MediaDir();

}  // namespace media
