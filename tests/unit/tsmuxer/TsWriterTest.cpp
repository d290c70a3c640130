/*
 * Tests the transport stream writer by its output bytes. The fixture opens a file in a temporary
 * directory, a test writes through the facade or the lower functions, and Finish closes the file
 * and cuts it into packets to compare. Other tests call the header, time stamp and CRC functions
 * directly. The continuity counters are shared by the whole process, so the fixture resets them
 * before each of its tests, and within a test the order of the writes decides the expected bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TsMuxer/src/TsMuxerInterface.h"
#include "TsMuxer/src/TsWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Bytes are split at white space, so a literal continued on the next source line needs a blank at
// the break. Without it "bf" and "0f" would join to bf0f, and the cast would keep only 0f.
Bytes Hex(const char* text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

Bytes Fill(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The step of 7 is odd, so all 256 byte values occur before the pattern repeats. Data moved by one
// packet payload shows as well: 184 * 7 = 1288, which is 8 more modulo 256.
Bytes Counting(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

// The PID is 13 bits wide: the low five bits of byte 1, then byte 2. The mask drops the payload
// unit start flag, so 47 51 00 gives 0x1100.
std::uint32_t Pid(const Bytes& packet) { return ((packet[1] & 0x1Fu) << 8) | packet[2]; }
int Cc(const Bytes& packet) { return packet[3] & 0x0F; }

// The payload of a packet: what follows the header and any adaptation field.
Bytes Payload(const Bytes& packet) {
  // Bit 0x20 announces an adaptation field, whose length byte does not count itself, and bit 0x10
  // announces a payload. For 47 10 11 33 B6 the offset is 4 + 1 + 182 = 187, which leaves one
  // byte. A packet without payload, or with a field that runs past its end, gives an empty result.
  std::size_t offset = 4;
  if (packet[3] & 0x20) offset += 1 + packet[4];
  if (!(packet[3] & 0x10) || offset > packet.size()) return {};
  return Bytes(packet.begin() + static_cast<long>(offset), packet.end());
}

// A fresh output file per test, the counters as a new process has them, and the log captured.
class TsWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the first write, or the expected counters would depend on which tests ran
    // earlier in the process.
    tswrite_reset_continuity_counters_for_tests();
    ASSERT_TRUE(tmp_.Made());
    Open("out.ts");
  }
  // Closes the file of a test that stopped early. After Finish the handle is null, which makes
  // this close harmless.
  void TearDown() override { tswrite_close(writer_, 1); }

  // Overwrites the handle, so an earlier file has to be closed with Finish first. The 1 before the
  // handle keeps the writer from logging its progress lines, which would otherwise mix with the
  // ones a test looks for.
  void Open(const std::string& name) {
    path_ = (dir_ / name).string();
    ASSERT_EQ(tswrite_open(TS_W_FILE, path_.c_str(), nullptr, 0, 1, &writer_), 0);
  }

  // Closes the file and returns its packets.
  std::vector<Bytes> Finish() {
    // The close has to come before the read, since written packets may still sit in the output
    // buffer until then.
    EXPECT_EQ(tswrite_close(writer_, 1), 0);
    writer_ = nullptr;
    std::ifstream in(path_, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A partial packet at the end is reported here; the loop below leaves it out.
    EXPECT_EQ(all.size() % TS_PACKET_SIZE, 0u);
    std::vector<Bytes> packets;
    for (std::size_t i = 0; i + TS_PACKET_SIZE <= all.size(); i += TS_PACKET_SIZE) {
      packets.emplace_back(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i + TS_PACKET_SIZE));
    }
    return packets;
  }

  // Joins only the error stream, so a test can compare several messages as one text and progress
  // output does not disturb it.
  std::string Errors() {
    std::string out;
    for (const auto& line : log_.Lines()) {
      if (line.stream == Platform::LogStream::Err) out += line.text;
    }
    return out;
  }

  testsupport::LogCapture log_;
  testsupport::TempDir tmp_{"zarnex_tsw"};
  // Initialised from tmp_, so it has to stay declared after it.
  fs::path dir_ = tmp_.Path();
  std::string path_;
  TS_writer* writer_ = nullptr;
  TsMuxerInterface facade_;
};

// The worked examples, byte for byte: one audio frame, and video access units that just
// fill the first packet or spill one byte into a second.
TEST_F(TsWriterTest, PesPacketsMatchGoldenBytes) {
  // The first packet spends 4 bytes on its header and 8 on an adaptation field with the clock,
  // leaving 176. A video PES header with its delimiter takes 20 of them, so 156 data bytes fit
  // exactly and byte 157 needs a second packet. The audio header takes 14, so 100 data bytes leave
  // 176 - 14 - 100 = 62 bytes of stuffing. The clock value equals the PTS: 57120 / 2 = 28560, or
  // 0x6F90, with the lowest bit at the top of the next byte.
  const Bytes audio = Counting(100), video156 = Counting(156), video157 = Counting(157);
  struct Case {
    const char* label;
    const Bytes* data;
    std::uint32_t pid;
    bool video;
    int key;
    std::uint64_t pts;
    std::vector<Bytes> expected;
  } cases[] = {
      {"audio 100 bytes, PTS 57120",
       &audio,
       TS_AUDIO_PID,
       false,
       0,
       57120,
       {Cat({Hex("47 51 00 31 45 10 00 00 6F 90 7E 00"), Fill(62, 0xFF),
             Hex("00 00 01 C0 00 6C 84 80 05 21 00 03 BE 41"), audio})}},
      {"video 156 bytes, key frame",
       &video156,
       TS_VIDEO_PID,
       true,
       1,
       60001,
       {Cat({Hex("47 50 11 31 07 10 00 00 75 30 FE 00"),
             Hex("00 00 01 E0 00 AA 80 80 05 21 00 03 D4 C3 00 00 00 01 09 10"), video156})}},
      {"video 157 bytes, not a key frame",
       &video157,
       TS_VIDEO_PID,
       true,
       0,
       60001,
       {Cat({Hex("47 50 11 32 07 10 00 00 75 30 FE 00"),
             Hex("00 00 01 E0 00 AB 80 80 05 21 00 03 D4 C3 00 00 00 01 09 30"),
             Bytes(video157.begin(), video157.begin() + 156)}),
        Cat({Hex("47 10 11 33 B6 00"), Fill(181, 0xFF), Bytes{video157.back()}})}},
  };
  // All cases go into one file in this order. The video counters therefore run on from 1 to 2 and
  // 3 across the two video cases, and reordering them would change the expected bytes.
  for (const auto& c : cases) {
    if (c.video) {
      ASSERT_EQ(
          facade_.WriteTSPacketWithH264(c.data->data(), static_cast<int>(c.data->size()), c.key, writer_, c.pid, c.pts),
          0);
    } else {
      ASSERT_EQ(facade_.WriteTSPacketWithAAC(c.data->data(), static_cast<int>(c.data->size()), writer_, c.pid, c.pts),
                0);
    }
  }
  auto packets = Finish();
  // Runs on over the packets of all cases. The assertion stops the test before a missing packet is
  // read, and the comparison after the loop catches surplus ones.
  std::size_t at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& expected : c.expected) {
      ASSERT_LT(at, packets.size());
      EXPECT_EQ(packets[at++], expected);
    }
  }
  EXPECT_EQ(at, packets.size());
  EXPECT_EQ(Errors(), "");
}

// Every PES starts and ends a packet; continuation packets take 184 bytes, exactly 183
// get an empty adaptation field, fewer get stuffing in front of the data.
TEST_F(TsWriterTest, LongAccessUnitsAreCutIntoContinuationPackets) {
  // The sizes sit on both sides of each change in packing: nothing left over, then 1, 182, 183,
  // 184, 185 and 368 bytes for continuation packets. At 65522 bytes the PES length no longer fits
  // its 16 bits, and the last size needs thousands of packets.
  const int sizes[] = {156, 157, 156 + 182, 156 + 183, 156 + 184, 156 + 185, 156 + 368, 65522, 512 * 1024};
  // Kept outside the loop because the counters go on from one file to the next.
  int expected_cc = 0;
  for (int size : sizes) {
    SCOPED_TRACE("access unit of " + std::to_string(size) + " bytes");
    Bytes data = Counting(static_cast<std::size_t>(size));
    ASSERT_EQ(write_ES_as_TS_PES_packet_with_pts_dts(writer_, data.data(), size, TS_VIDEO_PID, PES_STREAM_ID_VIDEO, 1,
                                                     90000, 1, 90000, 0),
              0);
    auto packets = Finish();
    int rest = size - 156;
    // Rounds up: 185 remaining bytes give (185 + 183) / 184 = 2 continuation packets, and no
    // remaining bytes give none.
    ASSERT_EQ(packets.size(), 1u + static_cast<std::size_t>((rest + 183) / 184));
    Bytes pes;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const Bytes& p = packets[i];
      ASSERT_EQ(p[0], 0x47);
      ASSERT_EQ(Pid(p), TS_VIDEO_PID);
      ASSERT_EQ((p[1] & 0x40) != 0, i == 0) << "payload unit start only on the first packet, packet " << i;
      expected_cc = (expected_cc + 1) & 0x0F;
      ASSERT_EQ(Cc(p), expected_cc) << "packet " << i;
      if (i == 0) {
        ASSERT_EQ(p[3] & 0x30, 0x30);
        ASSERT_EQ(p[4], 7);
        ASSERT_EQ(p[5], 0x10);  // PCR
      } else {
        // Bytes still to send when this packet starts. For a remainder of 185 this is 185 in
        // packet 1, which takes 184 of them, and 1 in packet 2.
        int left = size - 156 - static_cast<int>(i - 1) * 184;
        if (left > 183) {
          ASSERT_EQ(p[3] & 0x30, 0x10);
        } else {
          ASSERT_EQ(p[3] & 0x30, 0x30);
          // The length byte itself takes one of the 184 bytes, so 1 data byte needs a field of 182
          // and 182 data bytes a field of 1. At 183 the length is 0 and no flags byte follows, so
          // p[5] is already data and is not checked as flags.
          ASSERT_EQ(p[4], 183 - left);
          if (left < 183) {
            ASSERT_EQ(p[5], 0x00);  // no PCR in continuation packets
          }
        }
      }
      Bytes payload = Payload(p);
      pes.insert(pes.end(), payload.begin(), payload.end());
    }
    // Put together again, the payloads must give the 20 header bytes and then the data without gap
    // or repeat.
    ASSERT_EQ(pes.size(), 20u + static_cast<std::size_t>(size));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), pes.begin() + 20));
    // Finish has closed the file, so it can be removed and opened anew for the next size. The
    // handle opened after the last size is closed by TearDown.
    std::remove(path_.c_str());
    Open("out.ts");
  }
}

TEST(TsPesHeader, HeadersForEachKindOfTimeStamp) {
  // A DTS equal to the PTS is left out, giving flags 0x80 and 5 time stamp bytes; a different one
  // gives 0xC0 and 10. The access unit delimiter appears only for video with a PTS alone, ending
  // in 0x10 for a key frame and 0x30 otherwise, and it counts towards the PES length: 156 + 8 + 6
  // = 170, or 0xAA.
  struct Case {
    const char* label;
    std::uint8_t stream_id;
    int data_len;
    int got_pts;
    std::uint64_t pts;
    int got_dts;
    std::uint64_t dts;
    int key;
    Bytes expected;
  } cases[] = {
      {"audio, PTS alone", 0xC0, 100, 1, 57120, 0, 0, 0, Hex("00 00 01 C0 00 6C 84 80 05 21 00 03 BE 41")},
      {"audio, PTS equal to DTS", 0xC0, 100, 1, 57120, 1, 57120, 0, Hex("00 00 01 C0 00 6C 84 80 05 21 00 03 BE 41")},
      {"private stream 1 is aligned like audio", 0xBD, 10, 1, 57120, 1, 57120, 0,
       Hex("00 00 01 BD 00 12 84 80 05 21 00 03 BE 41")},
      {"video key frame with its delimiter", 0xE0, 156, 1, 60001, 1, 60001, 1,
       Hex("00 00 01 E0 00 AA 80 80 05 21 00 03 D4 C3 00 00 00 01 09 10")},
      {"video, not a key frame", 0xE0, 156, 1, 60001, 1, 60001, 0,
       Hex("00 00 01 E0 00 AA 80 80 05 21 00 03 D4 C3 00 00 00 01 09 30")},
      {"video, PTS and DTS differ: both, no delimiter", 0xE0, 156, 1, 63002, 1, 60001, 1,
       Hex("00 00 01 E0 00 A9 80 C0 0A 31 00 03 EC 35 11 00 03 D4 C3")},
      {"no time stamps", 0xE0, 10, 0, 0, 0, 0, 1, Hex("00 00 01 E0 00 0D 80 00 00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::uint8_t hdr[PES_HEADER_MAX_LEN];
    int len = 0;
    ASSERT_EQ(PES_header(c.data_len, c.stream_id, c.got_pts, c.pts, c.got_dts, c.dts, hdr, &len, c.key), 0);
    // Only the first len bytes are compared, since the rest of the buffer is never initialised.
    EXPECT_EQ(Bytes(hdr, hdr + len), c.expected);
  }
}

// PES_packet_length counts the bytes after itself and is 0 (unbounded) once that no
// longer fits 16 bits.
TEST(TsPesHeader, PacketLengthBecomesUnboundedAt65536) {
  // With a PTS alone, 8 bytes follow the length field for audio and 14 for video with its
  // delimiter. So 65527 + 8 and 65521 + 14 both reach 65535, and one more data byte must give 0.
  // The larger sizes catch a length that is merely cut to 16 bits: audio of 0x10000 bytes would
  // then show 8.
  struct Case {
    std::uint8_t stream_id;
    int data_len;
    unsigned expected;
  } cases[] = {{0xE0, 65521, 0xFFFF}, {0xE0, 65522, 0}, {0xC0, 65527, 0xFFFF},
               {0xC0, 65528, 0},      {0xE0, 70000, 0}, {0xC0, 0x10000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stream_id) + " with " + std::to_string(c.data_len) + " bytes");
    std::uint8_t hdr[PES_HEADER_MAX_LEN];
    int len = 0;
    ASSERT_EQ(PES_header(c.data_len, c.stream_id, 1, 1000, 1, 1000, hdr, &len, 0), 0);
    EXPECT_EQ(unsigned{hdr[4]} << 8 | hdr[5], c.expected);
  }
}

TEST(TsPesHeader, TimeStampEncodingAndReductionAbove33Bits) {
  testsupport::LogCapture log;
  constexpr std::uint64_t k2p33 = std::uint64_t{1} << 33;
  // The 33 bits are split into 3, 15 and 15, each group followed by a marker bit of 1, with the
  // guard in the top four bits. For 57120 the groups are 0, 1 and 24352, so guard 2 gives 21, 00
  // 03 and BE 41. Larger values are reduced modulo 8589934591, so 2 to the power 33 becomes 1 and
  // twice that becomes 2.
  struct Case {
    int guard;
    std::uint64_t value;
    Bytes expected;
    const char* line;  // the reduction line, or empty
  } cases[] = {
      {2, 57120, Hex("21 00 03 BE 41"), ""},
      {3, 63002, Hex("31 00 03 EC 35"), ""},
      {1, 60001, Hex("11 00 03 D4 C3"), ""},
      {2, k2p33 - 1, Hex("2F FF FF FF FF"), ""},
      {2, k2p33, Hex("21 00 01 00 03"), "!!! value 8589934592 for PTS alone is more than 8589934591 - reduced to 1\n"},
      {3, k2p33 + 57119, Hex("31 00 03 BE 41"),
       "!!! value 8589991711 for PTS before DTS is more than 8589934591 - reduced to 57120\n"},
      {1, 2 * k2p33, Hex("11 00 01 00 05"),
       "!!! value 17179869184 for DTS after PTS is more than 8589934591 - reduced to 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    // Drops the line of the case before, so the count below covers this call alone.
    log.Clear();
    std::uint8_t out[5];
    encode_pts_dts(out, c.guard, c.value);
    EXPECT_EQ(Bytes(out, out + 5), c.expected);
    auto lines = log.Lines();
    if (*c.line) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, c.line);
      EXPECT_EQ(lines[0].stream, Platform::LogStream::Err);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// The fixed sections end with their CRC: computed over what comes before it, and 0 over
// the whole section.
TEST(TsTables, FixedSectionsCarrySelfCancellingCrcs) {
  struct Case {
    const char* label;
    Bytes section;
    std::uint32_t crc;
  } cases[] = {
      {"PAT", Hex("00 b0 11 00 01 c1 00 00 00 01 e1 00 00 00 e0 1f ee 94 04 65"), 0xEE940465},
      {"PMT audio and video",
       Hex("02 b0 29 00 01 c1 00 00 f0 01 f0 0c 05 04 48 44 4d 56 88 04 0f ff fc fc 1b f0 11 f0 06 28 04 42 e0 14 bf "
           "0f "
           "f1 00 f0 00 97 6e ba 70"),
       0x976EBA70},
      {"PMT audio",
       Hex("02 b0 1e 00 01 c1 00 00 f0 01 f0 0c 05 04 48 44 4d 56 88 04 0f ff fc fc 0f f1 00 f0 00 fd d0 a5 45"),
       0xFDD0A545},
      {"PMT video",
       Hex("02 b0 24 00 01 c1 00 00 f0 01 f0 0c 05 04 48 44 4d 56 88 04 0f ff fc fc 1b f0 11 f0 06 28 04 42 e0 14 bf "
           "af "
           "ce d3 3f"),
       0xAFCED33F},
      {"SIT", Hex("7f f0 19 ff ff c1 00 00 f0 0a 63 08 c1 5a ae ff ff ff ff ff 00 01 80 00 34 1e e7 4e"), 0x341EE74E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int n = static_cast<int>(c.section.size());
    // The section length is 12 bits wide and counts the bytes after itself, so the three bytes up
    // to it are added: 0x11 + 3 = 20 for the PAT.
    EXPECT_EQ(((c.section[1] & 0x0F) << 8 | c.section[2]) + 3, n);
    EXPECT_EQ(crc32_block(0xFFFFFFFFu, c.section.data(), n - 4), c.crc);
    // Running the CRC on over its own four stored bytes cancels it to 0, which is how a receiver
    // can check a section without locating the CRC.
    EXPECT_EQ(crc32_block(0xFFFFFFFFu, c.section.data(), n), 0u);
  }
}

// Each call writes PAT, PMT of the variant and SIT, each section alone in a packet that
// it ends; the first table packet of a new process counts 1, the next call 2, and so on.
TEST_F(TsWriterTest, ProgramTablesOfEachVariant) {
  const Bytes pat = Hex("00 b0 11 00 01 c1 00 00 00 01 e1 00 00 00 e0 1f ee 94 04 65");
  const Bytes sit = Hex("7f f0 19 ff ff c1 00 00 f0 0a 63 08 c1 5a ae ff ff ff ff ff 00 01 80 00 34 1e e7 4e");
  const Bytes pmt_av = Hex(
      "02 b0 29 00 01 c1 00 00 f0 01 f0 0c 05 04 48 44 4d 56 88 04 0f ff fc fc 1b f0 11 f0 06 28 04 42 e0 14 bf 0f f1 "
      "00 f0 00 97 6e ba 70");
  const Bytes pmt_a =
      Hex("02 b0 1e 00 01 c1 00 00 f0 01 f0 0c 05 04 48 44 4d 56 88 04 0f ff fc fc 0f f1 00 f0 00 fd d0 a5 45");
  const Bytes pmt_v = Hex(
      "02 b0 24 00 01 c1 00 00 f0 01 f0 0c 05 04 48 44 4d 56 88 04 0f ff fc fc 1b f0 11 f0 06 28 04 42 e0 14 bf af ce "
      "d3 3f");
  // Builds the expected packet independently of the writer. The byte after the 4 header bytes
  // tells how many filler bytes to skip before the section starts, so the section ends flush with
  // the packet: for the 20-byte PAT, 4 + 1 + 163 + 20 = 188.
  auto section_packet = [](std::uint32_t pid, int cc, const Bytes& section) {
    std::size_t filler = 183 - section.size();
    return Cat({Bytes{0x47, static_cast<std::uint8_t>(0x40 | (pid >> 8)), static_cast<std::uint8_t>(pid & 0xFF),
                      static_cast<std::uint8_t>(0x10 | cc), static_cast<std::uint8_t>(filler)},
                Fill(filler, 0xFF), section});
  };
  struct Case {
    int variant;
    const Bytes* pmt;
  } cases[] = {{0, &pmt_av}, {1, &pmt_a}, {2, &pmt_v}, {7, &pmt_v}};
  // Every variant gets both streams; the variant number alone decides which of them the PMT lists.
  // Variant 7 must give the same table as 2.
  const std::uint32_t pids[] = {TS_VIDEO_PID, TS_AUDIO_PID};
  const std::uint8_t types[] = {TS_STREAM_TYPE_H264, TS_STREAM_TYPE_AAC_ADTS};
  for (const auto& c : cases) {
    ASSERT_EQ(write_TS_program_data2(writer_, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, c.variant), 0);
  }
  auto packets = Finish();
  ASSERT_EQ(packets.size(), 12u);
  int cc = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("variant " + std::to_string(c.variant));
    // The three PIDs have separate counters, but each call moves each of them once, so one number
    // serves all three packets. Call number cc starts at packet (cc - 1) * 3.
    ++cc;
    std::size_t at = static_cast<std::size_t>(cc - 1) * 3;
    EXPECT_EQ(packets[at], section_packet(TS_PAT_PID, cc, pat));
    EXPECT_EQ(packets[at + 1], section_packet(TS_PMT_PID, cc, *c.pmt));
    EXPECT_EQ(packets[at + 2], section_packet(TS_SIT_PID, cc, sit));
  }
  // Checks the first header against literal bytes too, so that a mistake in section_packet cannot
  // hide one in the writer.
  EXPECT_EQ(Hex("47 40 00 11"), Bytes(packets[0].begin(), packets[0].begin() + 4));
  EXPECT_EQ(Errors(), "");
}

// Counters belong to the process: a new file goes on where the last one stopped, and the
// clock reference packets neither carry nor move their PID's counter.
TEST_F(TsWriterTest, ContinuityCountersGoOnAcrossFilesAndSkipClockPackets) {
  const std::uint32_t pids[] = {TS_VIDEO_PID, TS_AUDIO_PID};
  const std::uint8_t types[] = {TS_STREAM_TYPE_H264, TS_STREAM_TYPE_AAC_ADTS};
  // The counter has four bits, so 16 calls take it once round to 0. With three packets per call,
  // the 16th PAT is packet 15 * 3 = 45.
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(facade_.WriteTSProgramData(writer_, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, 0), 0);
  }
  ASSERT_EQ(facade_.WriteTSPacketWithPcr(writer_, TS_PCR_PID, 0x20, 1, 55000, 0), 0);
  auto first = Finish();
  EXPECT_EQ(Cc(first[45]), 0);  // the 16th PAT wrapped to 0
  Open("next.ts");
  ASSERT_EQ(facade_.WriteTSProgramData(writer_, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, 0), 0);
  ASSERT_EQ(facade_.WriteTSPacketWithPcr(writer_, TS_PCR_PID, 0x20, 1, 58000, 0), 0);
  // Sends real payload on the clock PID. Its counter must be 1 although two clock packets went out
  // on that PID before, one in each file.
  Bytes data = Counting(10);
  ASSERT_EQ(
      write_ES_as_TS_PES_packet_with_pts_dts(writer_, data.data(), 10, TS_PCR_PID, PES_STREAM_ID_AUDIO, 1, 1, 1, 1, 0),
      0);
  auto next = Finish();
  ASSERT_EQ(next.size(), 5u);
  EXPECT_EQ(Cc(next[0]), 1);  // PAT: 17th table packet on PID 0
  EXPECT_EQ(Cc(next[3]), 0);  // clock reference: counter 0
  EXPECT_EQ(Cc(next[4]), 1);  // first payload packet on PID 0x1001
}

TEST_F(TsWriterTest, ClockReferencePackets) {
  // These packets consist of an adaptation field alone, 183 bytes long: one flags byte, 6 clock
  // bytes and 176 of stuffing, or 182 of stuffing without a clock. The second case takes both
  // parts to their highest value; the extension 299 is 0x12B, whose top bit falls into the fifth
  // clock byte and whose rest is the final 2B.
  struct Case {
    int got_pcr;
    std::uint64_t base;
    std::uint32_t extn;
    Bytes expected;
  } cases[] = {
      {1, 55000, 0, Cat({Hex("47 10 01 20 B7 10 00 00 6B 6C 7E 00"), Fill(176, 0xFF)})},
      {1, (std::uint64_t{1} << 33) - 1, 299, Cat({Hex("47 10 01 20 B7 10 FF FF FF FF FF 2B"), Fill(176, 0xFF)})},
      {0, 55000, 0, Cat({Hex("47 10 01 20 B7 00"), Fill(182, 0xFF)})},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(write_TS_packet_with_pcr(writer_, TS_PCR_PID, 0x20, c.got_pcr, c.base, c.extn), 0);
  }
  auto packets = Finish();
  ASSERT_EQ(packets.size(), std::size(cases));
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i], cases[i].expected);
  }
}

// PIDs outside 16..8190 are refused with their line; 16 and 8190 pass.
TEST_F(TsWriterTest, PidRangeErrors) {
  const std::uint8_t types[] = {TS_STREAM_TYPE_H264, TS_STREAM_TYPE_AAC_ADTS};
  Bytes data = Counting(10);
  // The audio PID stays fixed, so a case can vary the other PIDs or make the PMT PID collide with
  // it.
  auto tables = [&](std::uint32_t pmt_pid, std::uint32_t pcr_pid, std::uint32_t video_pid) {
    const std::uint32_t pids[] = {video_pid, TS_AUDIO_PID};
    return write_TS_program_data2(writer_, 1, 1, pmt_pid, pcr_pid, 2, pids, types, 0);
  };
  auto pes = [&](std::uint32_t pid) {
    return write_ES_as_TS_PES_packet_with_pts_dts(writer_, data.data(), 10, pid, PES_STREAM_ID_AUDIO, 1, 9, 1, 9, 0);
  };
  struct Case {
    const char* label;
    std::function<int()> call;
    const char* line;  // empty: must succeed
  } cases[] = {
      {"clock packet PID 15", [&] { return write_TS_packet_with_pcr(writer_, 15, 0x20, 1, 0, 0); },
       "### PID 00f is outside legal program stream range"},
      {"clock packet PID 8191", [&] { return write_TS_packet_with_pcr(writer_, 8191, 0x20, 1, 0, 0); },
       "### PID 1fff is outside legal program stream range"},
      {"PES PID 15", [&] { return pes(15); }, "### PID 00f is outside legal program stream range"},
      {"PES PID 8191", [&] { return pes(8191); }, "### PID 1fff is outside legal program stream range"},
      {"PCR PID 15", [&] { return tables(TS_PMT_PID, 15, TS_VIDEO_PID); },
       "### Error building PMT datastructure\n    PCR PID 000f is outside legal program stream range\n"},
      {"elementary PID 8191", [&] { return tables(TS_PMT_PID, TS_PCR_PID, 8191); },
       "### Error adding stream to PMT\n    Elementary PID 1fff is outside legal program stream range\n"},
      {"PMT PID 15", [&] { return tables(15, TS_PCR_PID, TS_VIDEO_PID); }, "### PMT PID 00f is outside legal range\n"},
      {"PMT PID 8191", [&] { return tables(8191, TS_PCR_PID, TS_VIDEO_PID); },
       "### PMT PID 1fff is outside legal range\n"},
      {"PMT PID equal to the audio PID", [&] { return tables(TS_AUDIO_PID, TS_PCR_PID, TS_VIDEO_PID); },
       "### PMT PID and program 1 PID are both 1100\n"},
      {"the facade uses its own PMT and PCR PIDs",
       [&] {
         // The value 9 lies below the legal range, so the call can succeed only if the facade does
         // not pass it on as the PMT or PCR PID.
         const std::uint32_t pids[] = {TS_VIDEO_PID, TS_AUDIO_PID};
         return facade_.WriteTSProgramData(writer_, 9, 9, 9, 9, 2, pids, types, 0);
       },
       ""},
      {"clock packet PID 16", [&] { return write_TS_packet_with_pcr(writer_, 16, 0x20, 1, 0, 0); }, ""},
      {"PES PID 8190", [&] { return pes(8190); }, ""},
      {"tables at the range ends", [&] { return tables(16, 8190, 8189); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each message is compared as a whole, so the lines of the case before must be gone.
    log_.Clear();
    if (*c.line) {
      EXPECT_EQ(c.call(), 1);
      EXPECT_EQ(Errors(), c.line);
    } else {
      EXPECT_EQ(c.call(), 0);
      EXPECT_EQ(Errors(), "");
    }
  }
  // The cases that pass wrote their packets (3 + 1 + 1 + 3); a bad PMT PID is found after
  // the association table went out, which points at that PMT PID.
  auto packets = Finish();
  // A bad PCR or elementary PID fails while the PMT is still being built and leaves no packet at
  // all, so only the three PMT PID cases add a lone PAT. They run before the cases that pass,
  // which puts their packets at the front of the file.
  ASSERT_EQ(packets.size(), 3u + 8);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Pid(packets[i]), TS_PAT_PID);
}

// Lengths that do not make a packet are refused before anything is copied.
TEST_F(TsWriterTest, BadLengthsAreRefusedWithoutWriting) {
  // In the negative case the parts add up to 200 - 12 = 188, so a check of the sum alone would let
  // it through. A section may have 183 bytes because the header takes 4 and the pointer byte 1.
  // The PES header limit is 176, the room beside the clock field in the first packet.
  std::uint8_t buffer[400] = {};
  struct Case {
    const char* label;
    std::function<int()> call;
    const char* line;
  } cases[] = {
      {"parts short of a packet",
       [&] { return write_TS_packet_parts(writer_, buffer, 4, buffer, 183, nullptr, 0, 0x100, 0, 0); },
       "### TS packet length is 187, not 188 (composed of 4 + 183 + 0)\n"},
      {"a negative part",
       [&] { return write_TS_packet_parts(writer_, buffer, 200, buffer, -12, nullptr, 0, 0x100, 0, 0); },
       "### TS packet parts of 200 + -12 + 0 bytes are not valid\n"},
      {"a section too long for one packet",
       [&] {
         std::uint8_t hdr[TS_PACKET_SIZE];
         int len = 0;
         return TS_program_packet_hdr(0, 184, hdr, &len);
       },
       "### PMT/PAT data for PID 00 is too long (184 > 183)"},
      {"a PES header longer than the first packet's room",
       [&] { return write_some_TS_PES_packet(writer_, buffer, 177, buffer, 10, 1, 1, TS_AUDIO_PID, 0xC0, 1, 0, 0); },
       "### PES header of 177 bytes and data of 10 bytes cannot be packetised\n"},
      {"a negative frame length", [&] { return facade_.WriteTSPacketWithAAC(buffer, -3, writer_, TS_AUDIO_PID, 1); },
       "### PES data length -3 is negative\n"},
      {"more streams than PIDs",
       [&] {
         const std::uint32_t pids[] = {TS_VIDEO_PID};
         const std::uint8_t types[] = {TS_STREAM_TYPE_H264};
         // The facade reports this failure as -1 where the other calls return 1, so the value is
         // mapped to fit the common check below.
         return facade_.WriteTSProgramData(writer_, 1, 1, TS_PMT_PID, TS_PCR_PID, 2, pids, types, 0) == -1 ? 1 : 0;
       },
       "### Error adding stream to PMT\n    2 streams given, 1 PIDs and 1 types\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log_.Clear();
    EXPECT_EQ(c.call(), 1);
    EXPECT_EQ(Errors(), c.line);
  }
  // The file must still be empty, which shows that no refused call wrote part of a packet.
  EXPECT_TRUE(Finish().empty());
}

TEST_F(TsWriterTest, OpenAndCloseReportProgressAndFailures) {
  // This test uses handles of its own. Setting the fixture's handle to null keeps TearDown from
  // closing it a second time.
  ASSERT_EQ(tswrite_close(writer_, 1), 0);
  writer_ = nullptr;

  // Progress lines on standard output (the facade is never silent).
  TS_writer* w = nullptr;
  std::string path = (dir_ / "progress.ts").string();
  ASSERT_EQ(facade_.TSWriterInit(&w, path.c_str()), 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(facade_.WriteTSPacketWithPcr(w, TS_PCR_PID, 0x20, 1, 55000, 0), 0);
  ASSERT_EQ(facade_.WriteTSPacketWithPcr(w, TS_PCR_PID, 0x20, 1, 55000, 0), 0);
  EXPECT_EQ(w->packets_written, 2);
  ASSERT_EQ(facade_.TSWriterUninit(w), 0);
  auto lines = log_.Lines();
  // Exactly two lines also means that the fixture's own open and close logged nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Writing to file " + path + "\n");
  EXPECT_EQ(lines[0].stream, Platform::LogStream::Out);
  EXPECT_EQ(lines[1].text, "Output 2 TS packets\n");
  EXPECT_EQ(lines[1].stream, Platform::LogStream::Out);
  EXPECT_EQ(fs::file_size(path), 2u * TS_PACKET_SIZE);

  // A path that cannot be opened: no handle.
  log_.Clear();
  std::string missing = (dir_ / "no-such-dir" / "x.ts").string();
  // A real object gives w a non-null value, so the null afterwards must come from the failed call.
  TS_writer stale;
  w = &stale;  // must be overwritten with null
  EXPECT_EQ(facade_.TSWriterInit(&w, missing.c_str()), -1);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(Errors(), "### Unable to open output file " + missing + ": No such file or directory\n");

  // No handle: closing is a success, writing a failure.
  log_.Clear();
  EXPECT_EQ(facade_.TSWriterUninit(nullptr), 0);
  std::uint8_t frame[10] = {};
  EXPECT_EQ(facade_.WriteTSPacketWithAAC(frame, 10, nullptr, TS_AUDIO_PID, 1), 1);
  // The failure is reported twice, first by the function that writes the bytes and then by its
  // caller, so both lines belong to one call.
  EXPECT_EQ(Errors(),
            "### Error writing out TS packet data: Bad file descriptor\n"
            "### Error writing out TS packet: Bad file descriptor\n");
}

// A full disk: the failed write and the failed close are reported, and the handle is
// still freed (the sanitizer build would see a leak).
TEST_F(TsWriterTest, WriteAndCloseFailuresOnAFullDevice) {
  // This Linux device can be opened like a file, but what is written to it fails with "No space
  // left on device".
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TS_writer* w = nullptr;
  ASSERT_EQ(tswrite_open(TS_W_FILE, "/dev/full", nullptr, 0, 1, &w), 0);
  int failures = 0;
  // The first packets only fill the buffer and succeed. The error appears when the buffer is
  // flushed, and the loop ends there, so the log holds the messages of a single failed write. The
  // bound of 2000 packets, 376000 bytes, keeps the loop finite if no write fails.
  for (int i = 0; i < 2000 && failures == 0; ++i) {  // beyond the stdio buffer
    if (write_TS_packet_with_pcr(w, TS_PCR_PID, 0x20, 1, 55000, 0)) ++failures;
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(Errors(),
            "### Error writing out TS packet data: No space left on device\n"
            "### Error writing out TS packet: No space left on device\n");
  // The result is not checked, because the failure was already reported by the write; the call is
  // needed to free the handle.
  tswrite_close(w, 1);

  // A packet still buffered when the file is closed fails there.
  log_.Clear();
  // The 0 before the handle turns progress lines on, so the check at the end can tell that the
  // packet summary is missing after a failed close.
  ASSERT_EQ(tswrite_open(TS_W_FILE, "/dev/full", nullptr, 0, 0, &w), 0);
  // A single packet of 188 bytes stays in the buffer, so this write still succeeds and the error
  // is left for the close.
  ASSERT_EQ(write_TS_packet_with_pcr(w, TS_PCR_PID, 0x20, 1, 55000, 0), 0);
  log_.Clear();
  EXPECT_EQ(tswrite_close(w, 0), 1);
  EXPECT_EQ(Errors(), "### Error closing output: No space left on device\n### Error closing output\n");
  EXPECT_FALSE(log_.Contains("Output"));
}

}  // namespace
