// The chain over loopback UDP: tracker and quorvane as processes, 100 beacons
// at 1000 frames per second for 60 s. Per frame, the time from the camera
// datagram's send to the ZelpoM packet's arrival and to the relay's packet's
// arrival, and the frames lost; in the same run the same traffic through bare
// forwarders (the same sockets, no processing). Run from a Release build.
#include "chain/harness/chain_load.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace chain;

void report(benchmark::State& state, const std::string& prefix, const PathFigures& f) {
    state.counters[prefix + "zelpom_p50_us"] = f.toZelpom.p50;
    state.counters[prefix + "zelpom_p99_us"] = f.toZelpom.p99;
    state.counters[prefix + "zelpom_max_us"] = f.toZelpom.max;
    state.counters[prefix + "relay_p50_us"] = f.toRelay.p50;
    state.counters[prefix + "relay_p99_us"] = f.toRelay.p99;
    state.counters[prefix + "relay_max_us"] = f.toRelay.max;
    state.counters[prefix + "zelpom_lost"] = static_cast<double>(f.zelpomLost);
    state.counters[prefix + "relay_lost"] = static_cast<double>(f.relayLost);
}

void printRow(const char* path, const char* hop, const LatencySummary& s, std::uint64_t lost) {
    std::printf("%-6s %-22s %9.0f %9.0f %9.0f %7llu\n", path, hop, s.p50, s.p99, s.max,
                static_cast<unsigned long long>(lost));
}

// Args: beacons, frames per second, seconds.
void BM_ChainLoopback(benchmark::State& state) {
    LoadOptions options;
    options.beacons = static_cast<int>(state.range(0));
    options.framesPerSecond = static_cast<int>(state.range(1));
    const double seconds = static_cast<double>(state.range(2));
    ChainLoad load({ST_TRACKER, ST_QUORVANE, ST_SORVINT}, options);
    std::string error;
    if (!load.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    LoadFigures f;
    for (auto _ : state)
        f = load.run(seconds);
    if (!load.stop(error))
        state.SkipWithError(error.c_str());
    state.counters["frames"] = static_cast<double>(f.framesSent);
    report(state, "chain_", f.chain);
    report(state, "bare_", f.bare);

    std::printf("\n%lld beacons, %lld frames/s, %.0f s: %llu frames\n", static_cast<long long>(state.range(0)),
                static_cast<long long>(state.range(1)), seconds, static_cast<unsigned long long>(f.framesSent));
    std::printf("%-6s %-22s %9s %9s %9s %7s\n", "path", "camera send ->", "p50 us", "p99 us", "max us", "lost");
    printRow("chain", "ZelpoM (tracker)", f.chain.toZelpom, f.chain.zelpomLost);
    printRow("chain", "relay (quorvane)", f.chain.toRelay, f.chain.relayLost);
    printRow("bare", "first forward", f.bare.toZelpom, f.bare.zelpomLost);
    printRow("bare", "second forward", f.bare.toRelay, f.bare.relayLost);
    const double addedP99 = f.chain.toRelay.p99 - f.bare.toRelay.p99;
    std::printf("added by tracker and relay: p50 %.0f us, p99 %.0f us (%.1f x the bare p99)\n\n",
                f.chain.toRelay.p50 - f.bare.toRelay.p50, addedP99,
                f.bare.toRelay.p99 > 0 ? addedP99 / f.bare.toRelay.p99 : 0.0);
    std::fflush(stdout);
}
BENCHMARK(BM_ChainLoopback)
    ->Args({100, 1000, 60})
    ->Args({100, 240, 60})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
