// The server's threads under load, also run under ThreadSanitizer: a segmenter thread
// publishing segments as fast as it can, a player taking playlists and segments on two
// connections at once, readers of the server state, and stops racing starts.
#include <string>

#include "ServerFixture.h"

namespace {

using namespace httptest;

class StressTest : public ServerFixture {};

TEST_F(StressTest, SegmenterAndPlayerShareTheListWithoutLosingASegment) {
  constexpr int kSegments = 150;
  Start(10003, 2, 0);
  CreateSegmentList();
  std::atomic<bool> reading{true};
  std::thread stateReader([&] {
    while (reading) (void)http.GetHttpServerState();
  });
  std::thread segmenter([&] {
    for (int i = 0; i < kSegments; ++i) {
      const int sequence = 10003 + i;
      WriteFile(root / ("lumivexa" + std::to_string(sequence) + ".ts"), "segment " + std::to_string(sequence));
      AnnounceSegment(4 + i, "lumivexa" + std::to_string(sequence) + ".ts");
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The player's reload runs ahead of its segment fetch: the segment request goes out
  // on a second connection while the reload may be waiting for the next segment.
  auto announcedIn = [](const Response& r) {
    const std::size_t at = r.body.find("/lumivexa");
    return at == std::string::npos ? -1 : std::atoi(r.body.c_str() + at + 9);
  };
  int sequence = announcedIn(Get("GET /index.m3u8 HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(sequence, 10003);
  int fetched = 0;
  for (int i = 0; i < kSegments; ++i) {
    Client segment(port);
    segment.Send("GET /lumivexa" + std::to_string(sequence) + ".ts HTTP/1.1\r\n\r\n");
    const bool more = i + 1 < kSegments;
    Client reload(port);
    if (more) reload.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
    if (ParseResponse(segment.ReadAll()).body == "segment " + std::to_string(sequence)) ++fetched;
    if (!more) break;
    const int next = announcedIn(ParseResponse(reload.ReadAll()));
    ASSERT_EQ(next, sequence + 1);
    sequence = next;
  }
  segmenter.join();
  reading = false;
  stateReader.join();
  EXPECT_EQ(fetched, kSegments);
  EXPECT_EQ(ListLength(), 1);
}

TEST_F(StressTest, StopsRaceStartsAndWaitingRequests) {
  settings.acceptWaitMs = 600000;
  http.SetHttpServerSettings(settings);
  for (int round = 0; round < 60; ++round) {
    CreateSegmentList();
    int socket = -1;
    ASSERT_EQ(http.CreateHttpServer(0, &socket), 1);
    const int serverPort = http.GetSocketPort(socket);
    std::atomic<bool> finished{false};
    std::thread server([&] {
      http.startHttpServer(root.c_str(), serverPort, socket, 2, 10003, round % 2);
      finished = true;
    });
    // Sometimes a player waits for a playlist when the stop comes, sometimes the stop
    // comes before the server has begun (and is repeated, as the session does).
    Client player(serverPort);
    if (round % 2 == 0) {
      player.Send("GET /index.m3u8 HTTP/1.1\r\n\r\n");
      WaitFor([&] { return http.GetHttpServerState() == HTTP_SERVER_PLAYLIST_WAITING || finished; },
              std::chrono::milliseconds(round % 4 == 0 ? 100 : 0));
    }
    if (round % 3 == 0) http.SetSegmentDuration(2);
    while (!finished) {
      http.stopHttpServer();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    server.join();
    http.LockList();
    List* head = http.GetListHead();
    http.UnLockList();
    http.FreeList(head);
  }
}

}  // namespace
