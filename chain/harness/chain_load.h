#pragma once
// The chain under a steady load, for the benchmark and the soak: tracker and
// quorvane (and sorvint beside them) as processes, a generator sending camera
// frames at a fixed rate, a probe on the tracker's ZelpoM output that passes
// every packet on to the relay, a probe on the relay's output, and in the
// same run the same traffic over bare forwarders in place of the programs.

#include "chain/harness/chain_harness.h"

#include <functional>
#include <memory>
#include <string>

namespace chain {

struct LoadOptions {
    int beacons = 100;
    int framesPerSecond = 1000;
    bool withSorvint = false;
    bool bare = true;
    int startBoundMs = 60000;
};

struct PathFigures {
    LatencySummary toZelpom;  // camera datagram sent -> ZelpoM packet (or its bare stand-in) received
    LatencySummary toRelay;   // camera datagram sent -> relay packet (or its stand-in) received
    std::uint64_t zelpomLost = 0, relayLost = 0;
};

struct LoadFigures {
    std::uint64_t framesSent = 0;
    PathFigures chain, bare;
    std::uint64_t sorvintDatagrams = 0;
};

class ChainLoad {
public:
    ChainLoad(ProgramPaths programs, LoadOptions options);
    ~ChainLoad();

    // Starts the programs and sends reports and frames until the relay puts
    // out every beacon. False with a reason when that fails.
    bool start(std::string& error);
    // Sends frames for `seconds`; `everySecond(elapsed)` runs between frames
    // once a second. Waits a bounded moment for the last packets.
    LoadFigures run(double seconds, const std::function<void(int elapsedSeconds)>& everySecond = {});
    // SIGTERM to all; true when all ended with 0 within the bound.
    bool stop(std::string& error);

    Process& tracker();
    Process& relay();
    Process* sorvint();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace chain
