// Soak: sorvint, tracker and quorvane for a long run (default 600 s) at 1000
// frames per second with 100 beacons; resident memory sampled every 10 s.
// Passes when no program grew by more than 1 MiB after the first minute, no
// frame was lost and all three were alive to the end. Usage: chain_soak [seconds]
#include "chain/harness/chain_load.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

int main(int argc, char** argv) {
    using namespace chain;
    // atoi yields 0 for text that is not a number, and the check below then rejects it.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    constexpr int kSampleSeconds = 10;
    constexpr int kSettledSeconds = 60;
    constexpr long kGrowthLimitKb = 1024;
    // The baseline sample is taken at 60 s, and at least one later sample (at 70 s) is needed to
    // measure any growth.
    if (seconds < kSettledSeconds + kSampleSeconds) {
        std::fprintf(stderr, "soak: run for at least %d s\n", kSettledSeconds + kSampleSeconds);
        return 2;
    }

    LoadOptions options;
    options.withSorvint = true;
    options.bare = false;
    // bare is off, so only the chain path is driven and the bare figures are never judged.
    ChainLoad load({ST_TRACKER, ST_QUORVANE, ST_SORVINT}, options);
    std::string error;
    if (!load.start(error)) {
        std::printf("soak: FAIL start: %s\n", error.c_str());
        return 1;
    }
    struct Program {
        const char* name;
        Process* process;
        long settledKb = 0, lastKb = 0, peakKb = 0;
    };
    std::vector<Program> programs{
        {"tracker", &load.tracker()}, {"quorvane", &load.relay()}, {"sorvint", load.sorvint()}};
    bool alive = true;
    // The callback fires once a second, but only every tenth second samples. alive is ANDed, so
    // once a program is seen down it stays false.
    const auto figures = load.run(seconds, [&](int elapsed) {
        if (elapsed % kSampleSeconds != 0)
            return;
        std::string line = "soak: " + std::to_string(elapsed) + " s";
        for (auto& p : programs) {
            alive = alive && p.process->running();
            p.lastKb = p.process->residentKb();
            p.peakKb = std::max(p.peakKb, p.lastKb);
            // The baseline is taken only at exactly 60 s. If the sample there is missed, settledKb
            // stays 0 and the growth check measures against zero.
            if (elapsed == kSettledSeconds)
                p.settledKb = p.lastKb;
            line += std::string("  ") + p.name + " " + std::to_string(p.lastKb) + " KiB";
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    // Checked again after the run, because the last sample can be up to nine seconds before the
    // end.
    for (auto& p : programs)
        alive = alive && p.process->running();
    // Stopping comes after the alive check so that the SIGTERM exits are not counted as deaths.
    const bool stopped = load.stop(error);

    bool memoryOk = true;
    std::string growth;
    for (const auto& p : programs) {
        // For example, 20480 KiB at 60 s and 21600 KiB at the last sample gives +1120, which
        // exceeds 1024 and fails.
        const long grew = p.lastKb - p.settledKb;
        memoryOk = memoryOk && grew <= kGrowthLimitKb;
        growth += std::string(growth.empty() ? "" : ", ") + p.name + " " + std::to_string(p.settledKb) + "->" +
                  std::to_string(p.lastKb) + " KiB (" + (grew >= 0 ? "+" : "") + std::to_string(grew) + ")";
    }
    const bool lossless = figures.chain.zelpomLost == 0 && figures.chain.relayLost == 0;
    const bool pass = alive && stopped && memoryOk && lossless;
    std::printf(
        "soak: %s %d s, %llu frames, lost %llu at ZelpoM / %llu at relay, latency to relay p50 %.0f p99 %.0f max "
        "%.0f us, memory after %d s: %s, all alive: %s, SIGTERM stop: %s%s\n",
        pass ? "PASS" : "FAIL", seconds, static_cast<unsigned long long>(figures.framesSent),
        static_cast<unsigned long long>(figures.chain.zelpomLost),
        static_cast<unsigned long long>(figures.chain.relayLost), figures.chain.toRelay.p50, figures.chain.toRelay.p99,
        figures.chain.toRelay.max, kSettledSeconds, growth.c_str(), alive ? "yes" : "no", stopped ? "clean" : "no",
        stopped ? "" : (" (" + error + ")").c_str());
    // 0 on pass, 1 on failure, 2 for too short a run.
    return pass ? 0 : 1;
}
