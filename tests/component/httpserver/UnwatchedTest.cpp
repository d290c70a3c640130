// A stream nobody watches: the segments that wait unserved stay bounded (the older ones
// go, files and nodes), and a player that comes later starts at the newest segment.
#include <string>

#include "Net/CQD_Net_HttpPlaylist.h"
#include "ServerFixture.h"

namespace {

using namespace httptest;

class UnwatchedTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    Start();
    http.SetSegmentDuration(2);  // the segmenter's reset: announcements from 10003, first answer armed
    WriteFile(root / "index.m3u8", FirstPlaylist());
    for (int n = 10000; n < 10003; ++n) WriteFile(root / Name(n), "segment");
    playlist.SetUnservedLimit(6, root.string());  // three segments of 2 s
    ASSERT_TRUE(playlist.CreateSegmentList());
  }

  static std::string Name(int file) { return "lumivexa" + std::to_string(file) + ".ts"; }
  std::string FirstPlaylist() const {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10000\n#EXTINF:2,\nhttp://127.0.0.1:" +
           std::to_string(port) + "/lumivexa10000.ts\n";
  }
  std::string Announcing(int file) const { return httpserver::FormatPlaylist(file, 2, port); }
  std::string Playlist() { return Get("GET /index.m3u8 HTTP/1.1\r\n\r\n").body; }

  // The segmenter finishing file number file (announced as node file - 9999).
  void Finish(int file) {
    WriteFile(root / Name(file), "segment " + std::to_string(file));
    playlist.AnnounceSegment(file - 9999, 0, 2, Name(file).c_str());
  }
  std::size_t SegmentFiles() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(root)) n += entry.path().extension() == ".ts";
    return n;
  }

  CQD_Net_HttpPlaylist playlist;
};

TEST_F(UnwatchedTest, UpToTheLimitEverySegmentWaits) {
  for (int file = 10003; file < 10006; ++file) Finish(file);  // 6 s: the limit, not beyond
  EXPECT_EQ(ListLength(), 4);
  EXPECT_EQ(SegmentFiles(), 6u);
  EXPECT_EQ(Playlist(), FirstPlaylist());
  EXPECT_EQ(Playlist(), Announcing(10003)) << "a player with a backlog within the limit loses nothing";
}

TEST_F(UnwatchedTest, TheDirectoryStaysBoundedAndALatePlayerStartsAtTheNewest) {
  std::size_t most = 0;
  for (int file = 10003; file < 10063; ++file) {
    Finish(file);
    most = std::max(most, SegmentFiles());
  }
  // The three start files are never announced; beyond them at most the limit and the
  // segment just finished.
  EXPECT_LE(most, 3u + 4u);
  EXPECT_EQ(ListLength(), 2) << "only the newest and the sentinel wait";
  EXPECT_TRUE(fs::exists(root / Name(10062)));
  EXPECT_FALSE(fs::exists(root / Name(10061)));

  // A player now: the segmenter's first answer, then the live edge.
  EXPECT_EQ(Playlist(), FirstPlaylist());
  EXPECT_EQ(Playlist(), Announcing(10062));
  const Response segment = Get("GET /" + Name(10062) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(segment.code, 200);
  EXPECT_EQ(segment.body, "segment 10062");

  // It keeps pace, one behind the segmenter at times: nothing more is dropped.
  Finish(10063);
  Finish(10064);
  EXPECT_EQ(Playlist(), Announcing(10063));
  EXPECT_EQ(Playlist(), Announcing(10064));
  Finish(10065);
  Finish(10066);
  EXPECT_EQ(Playlist(), Announcing(10065));
  EXPECT_TRUE(fs::exists(root / Name(10066)));
  EXPECT_EQ(Playlist(), Announcing(10066));
}

}  // namespace
