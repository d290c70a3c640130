// How long NetLogOut takes with every session thread running (the command channel, the
// AV receiver, the segmenter and the HTTP server: each close wakes its thread's wait),
// how long ReStartHttpServer takes, and a whole login/logout cycle, against an
// in-process box on loopback.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Net/CQD_Net_Manager.h"
#include "Platform/Log.h"
#include "tests/support/NetTestPeers.h"
#include "tests/unit/net/AvTestFrames.h"

namespace {

Login_Pm DirectLogin(std::uint16_t rtspPort) {
  Login_Pm pm;
  CopyField(pm.SN, "qzG0012345");
  CopyField(pm.PW, "123456");
  CopyField(pm.PlayerType, "K100RZPlayer");
  pm.isDirect = 1;
  CopyField(pm.userIp, "127.0.0.1");
  pm.userPort = static_cast<std::int16_t>(rtspPort);
  CopyField(pm.lastIp, "127.0.0.1");
  CopyField(pm.dir, nettest::SessionDir());
  return pm;
}

// Logs in and waits for 0x2000 (not timed by the callers that pause around it).
bool LogIn(CQD_Net_Manager& manager, nettest::CodeRecorder& codes, std::uint16_t port) {
  codes.Clear();
  manager.NetLogin(DirectLogin(port));
  return codes.WaitFor(NET_LOGIN_OK, 5000);
}

// NetLogOut alone, the receive thread sitting in its default 2 s readiness wait.
void BM_NetLogOut(benchmark::State& state) {
  Platform::SetLogQuiet(true);
  nettest::FakeBox box;
  nettest::CodeRecorder codes;
  CQD_Net_Manager::Settings settings;  // default waits: a close that sat out the wait would show
  settings.httpPort = 0;
  CQD_Net_Manager manager(settings);
  double worstMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!LogIn(manager, codes, box.RtspPort())) {
      state.SkipWithError("login failed");
      break;
    }
    // Let the receive thread settle into its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(manager.NetLogOut());
    worstMs =
        std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_NetLogOut)->Unit(benchmark::kMillisecond)->Iterations(30);

// NetLogin until 0x2000, then NetLogOut.
void BM_LoginLogoutCycle(benchmark::State& state) {
  Platform::SetLogQuiet(true);
  nettest::FakeBox box;
  nettest::CodeRecorder codes;
  CQD_Net_Manager::Settings settings;
  settings.httpPort = 0;
  CQD_Net_Manager manager(settings);
  for (auto _ : state) {
    if (!LogIn(manager, codes, box.RtspPort())) {
      state.SkipWithError("login failed");
      break;
    }
    manager.NetLogOut();
  }
}
BENCHMARK(BM_LoginLogoutCycle)->Unit(benchmark::kMillisecond)->Iterations(100);

// ReStartHttpServer while the stream plays: the server, the segmenter and the queued
// frames go, and both start again (default waits: the accept wait is 1 s).
void BM_ReStartHttpServer(benchmark::State& state) {
  Platform::SetLogQuiet(true);
  nettest::FakeBox box;
  nettest::CodeRecorder codes;
  CQD_Net_Manager::Settings settings;
  settings.httpPort = 0;
  CQD_Net_Manager manager(settings);
  if (!LogIn(manager, codes, box.RtspPort()) || !box.WaitUntil([&] { return box.HasAvConnection(); })) {
    state.SkipWithError("login failed");
    return;
  }
  std::uint32_t ts = 100000;
  double worstMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    codes.Clear();
    box.SendAv(avtest::LiveStream(ts, 65, 2000));
    ts += 10000;
    if (!codes.WaitFor(NET_START_PLAY, 5000)) {
      state.SkipWithError("no stream");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(manager.ReStartHttpServer());
    worstMs =
        std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["worst_ms"] = worstMs;
  manager.NetLogOut();
}
BENCHMARK(BM_ReStartHttpServer)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
