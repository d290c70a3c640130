// The playlist service over loopback: the first request gets the segmenter's own file,
// every later one announces the next segment and takes its node off the list, waiting
// while none is finished; and the numbering after both resets of a run.
#include <future>
#include <string>

#include "ServerFixture.h"

namespace {

using namespace httptest;

class PlaylistTest : public ServerFixture {
 protected:
  // The playlist the segmenter writes at its start (file 10000, duration 2).
  std::string SegmenterPlaylist() const {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10000\n#EXTINF:2,\nhttp://127.0.0.1:" +
           std::to_string(port) + "/lumivexa10000.ts\n";
  }
  std::string Announcing(int sequence) const { return httpserver::FormatPlaylist(sequence, 2, port); }
  void WriteSegmenterFiles() {
    WriteFile(root / "index.m3u8", SegmenterPlaylist());
    for (int n = 10000; n <= 10006; ++n) WriteFile(root / ("lumivexa" + std::to_string(n) + ".ts"), "segment");
  }
  std::string Playlist() { return Get("GET /index.m3u8 HTTP/1.1\r\n\r\n").body; }
  static std::string Name(int sequence) { return "lumivexa" + std::to_string(sequence) + ".ts"; }
};

TEST_F(PlaylistTest, FirstTheSegmentersFileThenTheNextSegmentEachTime) {
  Start();
  http.SetSegmentDuration(2);  // the segmenter's reset: InitM3U8 (10003, 2, none, none, 1)
  EXPECT_TRUE(log.Contains("----InitM3U8 ---- TsSequence = 10003 TsSendFirst = 1\n"));
  WriteSegmenterFiles();
  CreateSegmentList();

  EXPECT_EQ(Playlist(), SegmenterPlaylist());
  EXPECT_TRUE(log.Contains("----------firsttime send index.m3u8\n"));
  EXPECT_EQ(ListLength(), 1) << "the first answer touches no node";

  AnnounceSegment(4, Name(10003));
  const Response second = Get("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(second.code, 200);
  EXPECT_EQ(second.body, Announcing(10003));
  EXPECT_EQ(second.body,
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10003\n#EXTINF:2,\nhttp://127.0.0.1:" +
                std::to_string(port) + "/lumivexa10003.ts\n");
  EXPECT_FALSE(second.HasHeader("Content-Type"));
  EXPECT_EQ(ListLength(), 1) << "only the sentinel is left";
  EXPECT_EQ(http.GetSequence(), 10004);
  EXPECT_EQ(ReadFile(root / "index.m3u8"), Announcing(10003));
  EXPECT_TRUE(log.Contains("m3u8 file txt :\n" + Announcing(10003) + " nWileCount = 0\n"));
  EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_NORMAL);
}

TEST_F(PlaylistTest, QueuedSegmentsAreAnnouncedInTurnWithoutWaiting) {
  Start(10003, 2, 0);
  CreateSegmentList();
  AnnounceSegment(4, Name(10003));
  AnnounceSegment(5, Name(10004));
  EXPECT_EQ(Playlist(), Announcing(10003));
  EXPECT_EQ(Playlist(), Announcing(10004));
  EXPECT_FALSE(log.Contains("nWileCount = 1")) << "neither request waited";
  EXPECT_EQ(ListLength(), 1);
}

TEST_F(PlaylistTest, ARequestWaitsWhileOnlyTheSentinelIsThere) {
  Start(10003, 2, 0);
  CreateSegmentList();
  Client player(port);
  player.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; }));
  EXPECT_FALSE(player.Readable(50)) << "no answer before a segment is finished";
  EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_PLAYLIST_WAITING);
  AnnounceSegment(4, Name(10003));
  const Response r = ParseResponse(player.ReadAll());
  EXPECT_EQ(r.body, Announcing(10003));
  EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_NORMAL);
}

TEST_F(PlaylistTest, AHeldNodeStaysAndAnUnknownNameStillAdvances) {
  Start(10003, 2, 0);
  CreateSegmentList();
  AnnounceSegment(4, Name(10003), /*hold=*/1);
  EXPECT_EQ(Playlist(), Announcing(10003));
  EXPECT_EQ(ListLength(), 2) << "a held node is not removed";
  // The list holds no node for 10004: it is announced all the same, nothing goes.
  EXPECT_EQ(Playlist(), Announcing(10004));
  EXPECT_EQ(ListLength(), 2);
  EXPECT_EQ(http.GetSequence(), 10005);
}

TEST_F(PlaylistTest, ASegmentRequestQueuedBehindAWaitingPlaylistIsServed) {
  Start(10003, 2, 0);
  CreateSegmentList();
  WriteFile(root / Name(10003), "segment 10003");
  Client reload(port);
  reload.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; }));
  // The player fetches the segment it already knows while its playlist reload waits.
  const Response segment = Get("GET /" + Name(10003) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(segment.code, 200);
  EXPECT_EQ(segment.body, "segment 10003");
  EXPECT_FALSE(reload.Readable(0));
  AnnounceSegment(4, Name(10003));
  EXPECT_EQ(ParseResponse(reload.ReadAll()).body, Announcing(10003));
}

TEST_F(PlaylistTest, AStopEndsAWaitingRequestWithoutAnswer) {
  settings.acceptWaitMs = 600000;
  Start(10003, 2, 0);
  CreateSegmentList();
  Client player(port);
  player.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; }));
  Stop();
  EXPECT_EQ(player.ReadAll(), "");
}

TEST_F(PlaylistTest, ANewSegmenterStartReArmsTheFirstAnswerOfAWaitingRequest) {
  Start(10003, 2, 0);
  WriteSegmenterFiles();
  CreateSegmentList();
  Client player(port);
  player.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; }));
  http.SetSegmentDuration(2);
  EXPECT_EQ(ParseResponse(player.ReadAll()).body, SegmenterPlaylist());
}

// Both resets of a run, in either order: the segmenter's start (SetSegmentDuration: 2,
// numbering from 10003) and the server's start (sequence 10001). Then the player asks.
class PlaylistNumberingTest : public PlaylistTest, public ::testing::WithParamInterface<bool> {
 protected:
  void StartRun(bool segmenterFirst) {
    if (segmenterFirst) {
      http.SetSegmentDuration(2);
      Start(10001, 2, 1);
    } else {
      Start(10001, 2, 1);  // returns once the server's reset is done and it listens
      http.SetSegmentDuration(2);
    }
    WriteSegmenterFiles();
    CreateSegmentList();
    for (int n = 4; n <= 6; ++n) AnnounceSegment(n, Name(9999 + n));
  }
  void ExpectTheFixedSequence() {
    EXPECT_EQ(Playlist(), SegmenterPlaylist()) << "the first request gets the file unchanged";
    EXPECT_EQ(Playlist(), Announcing(10003));
    EXPECT_EQ(Playlist(), Announcing(10004));
    EXPECT_EQ(Playlist(), Announcing(10005));
    EXPECT_EQ(ListLength(), 1) << "every announced node went";
  }
};

TEST_P(PlaylistNumberingTest, AtLoginAndAfterARestart) {
  StartRun(GetParam());
  ExpectTheFixedSequence();
  // A restart: the old server has stopped and the segmenter's list is gone.
  Stop();
  http.LockList();
  List* head = http.GetListHead();
  http.UnLockList();
  http.FreeList(head);
  http.SetListHead(nullptr);
  log.Clear();
  StartRun(!GetParam());
  ExpectTheFixedSequence();
}

INSTANTIATE_TEST_SUITE_P(Order, PlaylistNumberingTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "SegmenterFirst" : "ServerFirst"; });

TEST_F(PlaylistTest, WithoutASegmenterResetTheServerStartsItsOwnNumbering) {
  http.SetSegmentDuration(2);
  Start(10001, 2, 1);
  Stop();  // the segmenter's reset belonged to that run
  Start(10001, 2, 1);
  EXPECT_EQ(http.GetSequence(), 10001);
  EXPECT_TRUE(log.Contains("----InitM3U8 ---- TsSequence = 10001 TsSendFirst = 1\n"));
}

}  // namespace

// Fast zap: numbering from 10000 without the segmenter's file first, and a new channel
// that makes the playlist jump over the old channel's segments not yet handed out.
TEST_F(PlaylistTest, EverySegmentFromTheFirstAndASkipToANewChannel) {
  http.StartNumbering(1, 10000, 0);
  Start(10001, 2, 1);  // the server's start keeps the segmenter's numbering
  CreateSegmentList();
  const auto announcing = [this](int sequence) { return httpserver::FormatPlaylist(sequence, 1, port); };
  Client first(port);
  first.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; }))
      << "the first request waits for file 10000 like any other";
  AnnounceSegment(1, Name(10000));
  EXPECT_EQ(ParseResponse(first.ReadAll()).body, announcing(10000));
  AnnounceSegment(2, Name(10001));
  AnnounceSegment(3, Name(10002));

  // The new channel begins with file 10004: 10001 and 10002 (queued) and 10003 (the old
  // channel's tail, never announced) are skipped.
  std::vector<std::string> skipped;
  EXPECT_EQ(http.SkipToSequence(10004, &skipped), 3);
  EXPECT_EQ(skipped, (std::vector<std::string>{Name(10001), Name(10002), Name(10003)}));
  EXPECT_EQ(ListLength(), 1) << "the skipped nodes went";
  EXPECT_EQ(http.GetSequence(), 10004);
  EXPECT_EQ(http.SkipToSequence(10002, &skipped), 0) << "never backwards";
  EXPECT_EQ(http.GetSequence(), 10004);

  Client next(port);
  next.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; }));
  AnnounceSegment(5, Name(10004));
  EXPECT_EQ(ParseResponse(next.ReadAll()).body, announcing(10004));
  EXPECT_EQ(ListLength(), 1);

  // A confirmed change skips whatever is queued, up to the last node, not further.
  AnnounceSegment(6, Name(10005));
  AnnounceSegment(7, Name(10006));
  skipped.clear();
  EXPECT_EQ(http.SkipQueuedSegments(&skipped), 2);
  EXPECT_EQ(skipped, (std::vector<std::string>{Name(10005), Name(10006)}));
  EXPECT_EQ(http.GetSequence(), 10007);
  EXPECT_EQ(ListLength(), 1);
  EXPECT_EQ(http.SkipQueuedSegments(&skipped), 0) << "nothing queued";
  EXPECT_EQ(http.GetSequence(), 10007);
}

// A player that closed its connection while its playlist waited (a movie opened anew)
// takes no segment: the request behind it gets the next one, and the server runs on.
TEST_F(PlaylistTest, APlayerThatLeftWhileWaitingTakesNoSegment) {
  Start(10003, 2, 0);
  CreateSegmentList();
  {
    Client gone(port);
    gone.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING; }));
  }
  ASSERT_TRUE(WaitFor([&] { return log.Contains("----------the player left while its playlist waited\n"); }));
  Client next(port);
  next.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
  AnnounceSegment(4, Name(10003));
  EXPECT_EQ(ParseResponse(next.ReadAll()).body, Announcing(10003));
  EXPECT_EQ(http.GetHttpServerState(), HTTP_SERVER_NORMAL);
}
