// The CLI's snapshot from the segment files: the newest whole key frame of a segment as a
// PNG of the stream's size; a key frame that nothing follows yet, a file that is not a
// stream, an empty or missing one give a reason instead; the newest segment that holds
// a whole key frame is the one taken, into a new file that never replaces another.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Log.h"
#include "TsMuxer/src/TsMuxerInterface.h"
#include "TsMuxer/src/TsWriter.h"
#include "cli/CliSnapshot.h"
#include "tools/media/MediaSplitter.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A segment as the segmenter writes it: the tables, then these frames of the clip.
void WriteSegment(const fs::path& file, const std::vector<media::AccessUnit>& frames) {
  TsMuxerInterface muxer;
  TS_writer* writer = nullptr;
  ASSERT_EQ(muxer.TSWriterInit(&writer, file.c_str()), 0);
  const std::uint32_t pids[] = {TS_VIDEO_PID};
  const std::uint8_t types[] = {TS_STREAM_TYPE_H264};
  ASSERT_EQ(muxer.WriteTSProgramData(writer, 1, 1, TS_PMT_PID, TS_VIDEO_PID, 1, pids, types, 0), 0);
  std::uint64_t pts = 57000;
  for (const auto& f : frames) {
    pts += 3003;
    ASSERT_EQ(muxer.WriteTSPacketWithH264(f.bytes.data(), static_cast<int>(f.bytes.size()), f.key ? 1 : 0, writer,
                                          TS_VIDEO_PID, pts),
              0);
  }
  ASSERT_EQ(muxer.TSWriterUninit(writer), 0);
}

std::string Text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetLogQuiet(true);
    std::string pattern = std::string(::testing::TempDir()) + "/zarnex-cli-snapshot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    clip = media::LoadAccessUnits(media::MediaDir() / "ch2_30.h264");
    if (clip.size() < 3 || !clip[0].key) GTEST_SKIP() << "no test media (scripts/make-media)";
  }
  void TearDown() override { fs::remove_all(dir); }
  // The key frame the clip starts with and the count frames after it.
  std::vector<media::AccessUnit> KeyAnd(std::size_t count) {
    return std::vector<media::AccessUnit>(clip.begin(), clip.begin() + static_cast<long>(count) + 1);
  }

  fs::path dir;
  std::vector<media::AccessUnit> clip;
};

TEST_F(CliSnapshotTest, AWholeKeyFrameGivesAPngOfTheStreamsSizeAndAnythingElseAReason) {
  const Bytes pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const struct {
    const char* name;
    std::vector<media::AccessUnit> frames;  // written as a segment, unless text is set
    const char* text;                       // the file's bytes instead
    bool picture;
    const char* reason;
  } cases[] = {
      {"key frame and more", KeyAnd(2), nullptr, true, ""},
      {"key frame alone", KeyAnd(0), nullptr, false, "holds no whole key frame"},
      {"not a stream", {}, "these are not transport stream packets at all, just text", false, "holds no video"},
      {"empty", {}, "", false, "holds no video"},
      {"missing", {}, nullptr, false, "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / (std::string(c.name) + ".ts");
    if (c.text) {
      std::ofstream(file, std::ios::binary) << c.text;
    } else if (!c.frames.empty()) {
      ASSERT_NO_FATAL_FAILURE(WriteSegment(file, c.frames));
    }
    StreamPicture picture;
    std::string error;
    EXPECT_EQ(NewestKeyFramePicture(file.string(), picture, error), c.picture) << error;
    if (c.picture) {
      EXPECT_EQ(picture.width, 352);
      EXPECT_EQ(picture.height, 288);
      ASSERT_GE(picture.png.size(), pngSignature.size());
      EXPECT_EQ(Bytes(picture.png.begin(), picture.png.begin() + 8), pngSignature);
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

TEST_F(CliSnapshotTest, TheNewestSegmentWithAWholeKeyFrameGoesIntoANewFileOnly) {
  SegmentSnapshots snapshots(dir.string(), &NewestKeyFramePicture);
  std::string error;
  EXPECT_FALSE(snapshots.snapshot((dir / "none.png").string(), error));
  EXPECT_EQ(error, "no segment of the stream yet");
  EXPECT_EQ(snapshots.lastError(), error);

  // The newest segment is still being written: its only key frame has nothing after it.
  ASSERT_NO_FATAL_FAILURE(WriteSegment(dir / "lumivexa10001.ts", KeyAnd(2)));
  ASSERT_NO_FATAL_FAILURE(WriteSegment(dir / "lumivexa10002.ts", KeyAnd(0)));
  const auto now = fs::last_write_time(dir / "lumivexa10002.ts");
  fs::last_write_time(dir / "lumivexa10001.ts", now - std::chrono::seconds(2));
  EXPECT_EQ(SegmentsNewestFirst(dir.string()),
            (std::vector<std::string>{(dir / "lumivexa10002.ts").string(), (dir / "lumivexa10001.ts").string()}));

  const fs::path shot = dir / "pictures" / "shot.png";
  ASSERT_TRUE(snapshots.snapshot(shot.string(), error)) << error;
  EXPECT_EQ(snapshots.width(), 352);
  EXPECT_EQ(snapshots.height(), 288);
  EXPECT_TRUE(snapshots.lastError().empty());
  const std::string first = Text(shot);
  EXPECT_EQ(first.substr(1, 3), "PNG");

  // An existing file stays as it is.
  std::ofstream(dir / "taken.png") << "mine";
  EXPECT_FALSE(snapshots.snapshot((dir / "taken.png").string(), error));
  EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
  EXPECT_EQ(Text(dir / "taken.png"), "mine");
  EXPECT_FALSE(snapshots.snapshot(shot.string(), error));
  EXPECT_EQ(Text(shot), first);
}

// Without a decoder of its own the snapshot loads the module beside the program; a test
// program has none beside it, and the snapshot says so instead of writing anything.
TEST_F(CliSnapshotTest, AMissingDecoderModuleIsToldAndNothingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(WriteSegment(dir / "lumivexa10001.ts", KeyAnd(2)));
  SegmentSnapshots snapshots(dir.string());
  std::string error;
  EXPECT_FALSE(snapshots.snapshot((dir / "shot.png").string(), error));
  EXPECT_NE(error.find(std::string("cannot load ") + ZARNEX_BINARY_DIR + "/tests/unit/cli/zarnex-cli-snapshot.so"),
            std::string::npos)
      << error;
  EXPECT_FALSE(fs::exists(dir / "shot.png"));
}

}  // namespace
}  // namespace cli
