// How long NetLogOut takes (the command channel's close wakes its receive wait), and a
// whole login/logout cycle, against an in-process box on loopback.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Net/CQD_Net_Manager.h"
#include "Platform/Log.h"
#include "tests/component/net/NetTestPeers.h"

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
  CQD_Net_Manager manager;  // default waits: a close that sat out the wait would show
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
  CQD_Net_Manager manager;
  for (auto _ : state) {
    if (!LogIn(manager, codes, box.RtspPort())) {
      state.SkipWithError("login failed");
      break;
    }
    manager.NetLogOut();
  }
}
BENCHMARK(BM_LoginLogoutCycle)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
