// The AV receiver on a socket pair: the stream cut into any receives ends up in the two
// queues whole and in order; a full queue holds the stream back instead of losing it;
// the bandwidth window; and the ways the stream ends: an oversize frame, the box closing
// the connection, a silent stream, and the receiver's own close.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <random>
#include <thread>

#include "Net/CQD_Net_AVLive.h"
#include "Net/NetCodes.h"
#include "Platform/Clock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestPeers.h"
#include "tests/unit/net/AvTestFrames.h"

namespace {

using avtest::Bytes;

// Feeds bytes into one end of a socket pair and compares what a receiver on the other end puts in
// its video and audio queues. Tests write to fds[0]; the receiver is given fds[1], and its records
// are polled out and checked against records built from the very frames sent. How a stream ended
// comes back as a code through the report callback, which stores it here under a mutex because the
// test waits for it while the receiver runs. Settings have to be complete before Start, and the
// receiver has to go before the sockets do.
class CodeLog {
 public:
  void Add(int code) {
    std::lock_guard lock(m_mutex);
    m_codes.push_back(code);
    m_cond.notify_all();
  }
  // Looks at the whole history and removes nothing, so a code that came before the call counts
  // too. A timeout of 0 makes it a plain check.
  bool WaitFor(int code, int timeoutMs = 5000) {
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return std::count(m_codes.begin(), m_codes.end(), code) > 0; });
  }
  std::vector<int> Codes() {
    std::lock_guard lock(m_mutex);
    return m_codes;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_codes.clear();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<int> m_codes;
};

class AVLive : public ::testing::Test {
 public:  // the cases of HowTheStreamEnds act on the fixture
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  // The receiver goes first, so that the socket is not closed under a receive still running. The
  // loop over the end cases also calls this by hand, followed by SetUp, which fills fds with a new
  // pair.
  void TearDown() override {
    receiver.reset();
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // Takes the settings by value and overwrites report, so a callback set by a test would be lost.
  void Start(CQD_Net_AVLive::Settings settings = {}) {
    settings.report = [this](int code) { codes.Add(code); };
    receiver = std::make_unique<CQD_Net_AVLive>(settings);
    receiver->NetAVLivePlay(fds[1]);
  }
  void Send(const Bytes& bytes) { nettest::WriteAll(fds[0], bytes); }

  // Takes one record from a queue, waiting for it up to timeoutMs.
  std::optional<Bytes> TakeVideo(int timeoutMs = 3000, int* ts = nullptr, char* nal = nullptr) {
    return Take(timeoutMs, [&](std::uint8_t* dst, std::uint32_t* len) {
      int t = 0;
      char n = 0;
      bool ok = receiver->GetVideoFrame(dst, len, &t, &n);
      // Written only on success, so polls that find the queue empty leave the caller's values
      // alone.
      if (ok && ts) *ts = t;
      if (ok && nal) *nal = n;
      return ok;
    });
  }
  std::optional<Bytes> TakeAudio(int timeoutMs = 3000, int* ts = nullptr) {
    return Take(timeoutMs, [&](std::uint8_t* dst, std::uint32_t* len) {
      int t = 0;
      bool ok = receiver->GetAudioFrame(dst, len, &t);
      if (ok && ts) *ts = t;
      return ok;
    });
  }
  // Tries get at least once, even with a timeout of 0. The getters are told no capacity, hence the
  // buffer of kFrameBufferSize; only the len bytes they report are copied out.
  template <typename Fn>
  std::optional<Bytes> Take(int timeoutMs, Fn&& get) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> buffer(CQD_Net_FrameSource::kFrameBufferSize);
    do {
      std::uint32_t len = 0;
      if (get(buffer.data(), &len)) return Bytes(buffer.begin(), buffer.begin() + len);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

  testsupport::LogCapture log;
  CodeLog codes;
  int fds[2] = {-1, -1};
  // Declared after log and codes, so it is destroyed before them: its callback writes to codes.
  std::unique_ptr<CQD_Net_AVLive> receiver;
};

TEST_F(AVLive, TheStreamCutIntoAnyPiecesReachesTheQueuesWholeAndInOrder) {
  Start();
  Bytes stream;
  std::vector<Bytes> video, audio;
  // The fixed seed repeats the same frame sizes in each run. Once the sender thread starts, it
  // alone draws from this generator.
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    Bytes v = avtest::VideoFrame(1000 + 33 * i, i % 30 == 0, 10 + random() % 30000, i % 5, 6, 2);
    Bytes a = avtest::AudioFrame(1000 + 32 * i, 50 + random() % 400);
    avtest::Append(stream, v);
    avtest::Append(stream, a);
    // Neither kind of dropped frame enters the expected lists, so one that slipped into a queue
    // would shift the comparison and fail it.
    if (i % 7 == 0) avtest::Append(stream, avtest::RawFrame(40, 0xD4));             // of no use: dropped
    if (i % 11 == 0) avtest::Append(stream, avtest::RawFrame(20, av::kVideoType));  // too short: dropped
    video.push_back(avtest::VideoRecordOf(v));
    audio.push_back(avtest::AudioRecordOf(a));
  }
  // Sending needs its own thread: some 3 MB go out, and a sender held back by full queues could
  // not also empty them.
  std::thread sender([&] {
    std::size_t at = 0;
    while (at < stream.size()) {
      // Pieces of 1 to 20000 bytes, the last one clipped to what is left, so cuts fall inside
      // frames and may fall inside their heads.
      std::size_t n = std::min<std::size_t>(1 + random() % 20000, stream.size() - at);
      nettest::WriteAll(fds[0],
                        Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n)));
      at += n;
    }
  });
  for (std::size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    int ts = 0;
    char nal = 0;
    auto v = TakeVideo(3000, &ts, &nal);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, video[i]);
    EXPECT_EQ(ts, static_cast<int>(1000 + 33 * i));
    EXPECT_EQ(nal, i % 30 == 0 ? 0x67 : 0x41);
    auto a = TakeAudio(3000, &ts);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, audio[i]);
    EXPECT_EQ(ts, static_cast<int>(1000 + 32 * i));
  }
  sender.join();
  // The values are those of the last video frame, i = 199, so the channel is 199 % 5 = 4.
  int channel = 0, format = 0, source = 0;
  receiver->GetVideoInfor(&channel, &format, &source);
  EXPECT_EQ(channel, 199 % 5);
  EXPECT_EQ(format, 6);
  EXPECT_EQ(source, 2);
  EXPECT_TRUE(log.Contains("too short for its fields, dropped"));
  EXPECT_TRUE(codes.Codes().empty());
}

TEST_F(AVLive, AFullQueueHoldsTheStreamBackAndLosesNothing) {
  CQD_Net_AVLive::Settings settings;
  // Sixty frames of size 1500 make about 90 000 bytes, far more than the 8192 of this queue.
  settings.videoBufferSize = 8192;
  settings.queueRetryMs = 1;
  Start(settings);
  std::vector<Bytes> frames;
  Bytes stream;
  for (int i = 0; i < 60; ++i) {
    frames.push_back(avtest::VideoFrame(i, false, 1500));
    avtest::Append(stream, frames.back());
  }
  Send(stream);
  // Taking starts only after the queue was reported full; otherwise a quick reader could pass the
  // test without ever filling it.
  ASSERT_TRUE(nettest::WaitFor([&] { return log.Contains("-------Can't write Video RingBuffer any more---\n"); }));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto v = TakeVideo();
    ASSERT_TRUE(v) << i;
    EXPECT_EQ(*v, avtest::VideoRecordOf(frames[i])) << i;
  }
}

TEST_F(AVLive, BandwidthOfAWindow) {
  // Time stands still until the test moves it, so the window cannot close early. Atomic, since the
  // receiver may read it from its own thread.
  std::atomic<std::uint64_t> nowUs{5'000'000'000};
  Platform::SetMonotonicSource([&] { return nowUs.load(); });
  CQD_Net_AVLive::Settings settings;
  settings.recvWaitMs = 10;
  Start(settings);
  // 384 000 bytes in one window: 1000 kbit/s.
  Bytes stream;
  // 1000 * 384 bytes * 8 = 3 072 000 bits; over 3 s that is 1 024 000 bit/s, or 1000 with 1024
  // bits to the kbit.
  for (int i = 0; i < 1000; ++i) avtest::Append(stream, avtest::RawFrame(384, av::kVideoType));
  Send(stream);
  // Every frame is taken before the clock moves, so all the bytes count in the same window.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(TakeVideo()) << i;
  nowUs += 3'000'000;
  bool seen = nettest::WaitFor([&] { return log.Contains("---bandwidth = 1000\n"); });
  // The source refers to the local nowUs and is taken out before that goes out of scope.
  Platform::SetMonotonicSource({});
  EXPECT_TRUE(seen);
  EXPECT_EQ(receiver->GetBandWidth(), 1000);
}

TEST_F(AVLive, HowTheStreamEnds) {
  struct Case {
    const char* name;
    std::function<void(AVLive&)> act;
    int code;
    const char* line;
  } cases[] = {
      {"a frame over the limit",
       [](AVLive& t) {
         // The limit itself still passes: the logged 524289 is kMaxFrameSize + 1.
         t.Send(avtest::RawFrame(av::kMaxFrameSize, av::kVideoType));  // the largest is taken
         ASSERT_TRUE(t.TakeVideo());
         // Its head is enough: the receiver never waits for the rest.
         Bytes over = avtest::RawFrame(av::kMaxFrameSize + 1, av::kVideoType);
         over.resize(64);
         t.Send(over);
       },
       NET_AV_DATA_ERROR, "------Read AV data from AVRingBuffer len = 524289 error,so Send Message to UI to reLogin\n"},
      {"the box closes the connection",
       [](AVLive& t) {
         // A frame taken first means the stream has begun; the same shutdown without it ends in
         // the next case's log line instead.
         t.Send(avtest::AudioFrame(1));
         ASSERT_TRUE(t.TakeAudio());
         shutdown(t.fds[0], SHUT_WR);
       },
       NET_AV_NO_DATA, "Recv AV Data len = 0 <= 0 || len > 8k ,so send message to ui\n"},
      {"the box closes the connection before the stream begins: the silent-stream wait",
       [](AVLive& t) { shutdown(t.fds[0], SHUT_WR); }, NET_AV_NO_DATA,
       "---------30 s no recv any av data, so send message to ui logout\n"},
      {"a silent stream", [](AVLive&) {}, NET_AV_NO_DATA,
       "---------30 s no recv any av data, so send message to ui logout\n"},
      {"a stream that trickles in bytes and never completes a frame",
       [](AVLive& t) {
         t.Send(avtest::AudioFrame(1));
         ASSERT_TRUE(t.TakeAudio());
         // Bytes in every window, a frame in none: the wait counts from the last frame.
         const Bytes big = avtest::RawFrame(av::kMaxFrameSize, av::kVideoType);
         // Some 4 s of trickle: twenty times the ten silent windows.
         for (std::size_t i = 0; i < 2000 && !t.codes.WaitFor(NET_AV_NO_DATA, 2); ++i) {
           // The WaitFor in the loop condition is also the 2 ms pause between bytes. At most 2000
           // bytes of a 524288-byte frame go out, so it never completes.
           t.Send(Bytes{big[i]});
         }
         EXPECT_TRUE(t.codes.WaitFor(NET_AV_NO_DATA, 0)) << "reported while the bytes still came";
       },
       NET_AV_NO_DATA, "---------30 s no recv any av data, so send message to ui logout\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Cleared only once the old receiver is gone, so that none of its lines or codes can count for
    // this case.
    log.Clear();
    codes.Clear();
    CQD_Net_AVLive::Settings settings;
    settings.windowMs = 20;  // ten silent windows: 200 ms
    settings.recvWaitMs = 5;
    Start(settings);
    c.act(*this);
    ASSERT_TRUE(codes.WaitFor(c.code));
    // Waiting for the thread's exit before comparing the codes lets a second, unwanted report show
    // up.
    ASSERT_TRUE(nettest::WaitFor([&] { return log.Contains("------AV Recv Thread exit\n"); }));
    EXPECT_EQ(codes.Codes(), std::vector<int>{c.code});
    EXPECT_TRUE(log.Contains(c.line));
    // A receiver that ended itself still closes cleanly.
    EXPECT_EQ(receiver->CloseAVThread(), 0);
  }
}

TEST_F(AVLive, CloseWakesTheReceiveWait) {
  CQD_Net_AVLive::Settings settings;
  settings.recvWaitMs = 3'600'000;  // a close that sat out this wait would never end the test
  // The silent-stream wait is counted in windows, so a long window keeps it from ending the thread
  // before the close does.
  settings.windowMs = 3'600'000;
  Start(settings);
  Send(avtest::VideoFrame(5, true));
  // A frame taken shows that the receiver is running before it is closed.
  ASSERT_TRUE(TakeVideo());
  EXPECT_EQ(receiver->CloseAVThread(), 0);
  EXPECT_TRUE(log.Contains("------AV Recv Thread exit\n"));
  EXPECT_TRUE(log.Contains("----CloseAVThread after--\n"));
  std::vector<std::uint8_t> buffer(CQD_Net_FrameSource::kFrameBufferSize);
  std::uint32_t len = 0;
  int ts = 0;
  char nal = 0;
  EXPECT_FALSE(receiver->GetVideoFrame(buffer.data(), &len, &ts, &nal));  // nothing after the close
  // A close asked for by the owner is not reported as an end of the stream.
  EXPECT_TRUE(codes.Codes().empty());
}

}  // namespace
