#pragma once
// What the whole-chain tests, the chain benchmark and the soak share: private
// working folders with the programs' own settings files, the programs as
// processes, plain loopback UDP sockets, the camera frames and hub reports of
// a set of beacons, and a bare forwarder to compare the chain against.

#include <Eigen/Core>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace chain {

std::int64_t steadyNanoseconds();

enum class Transport { Udp, Tcp };
// Only for programs run as processes: they report no port they bound, so one is picked (bound, read back, freed).
std::uint16_t freePort(Transport transport = Transport::Udp);

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "chain");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A UDP socket bound to 127.0.0.1 (port 0: the system picks).
class UdpSocket {
public:
    explicit UdpSocket(std::uint16_t port = 0, int receiveBufferBytes = 0);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool valid() const { return fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    bool sendTo(std::uint16_t port, std::span<const std::uint8_t> datagram) const;
    // The next datagram, or nothing when none came within `timeoutMs`.
    std::optional<std::vector<std::uint8_t>> receive(int timeoutMs) const;
    // Into `buffer`; its size, or -1 when none came within `timeoutMs`.
    long receiveInto(std::vector<std::uint8_t>& buffer, int timeoutMs) const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Receives on its own thread and hands every datagram with its arrival time
// (steady clock) to `handler`, until destroyed.
class Listener {
public:
    using Handler = std::function<void(std::span<const std::uint8_t>, std::int64_t arrivalNs)>;
    explicit Listener(Handler handler, int receiveBufferBytes = 8 << 20);
    ~Listener();
    std::uint16_t port() const { return socket_.port(); }
    const UdpSocket& socket() const { return socket_; }

private:
    UdpSocket socket_;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The same sockets as a program in the chain, with no processing: every
// datagram received is sent on unchanged to `destination`.
class BareForwarder {
public:
    explicit BareForwarder(std::uint16_t destination);
    std::uint16_t port() const { return listener_.port(); }

private:
    UdpSocket out_;
    std::uint16_t destination_;
    Listener listener_;
};

// One test beacon: its id and the 12-bit set's LEDs it carries.
struct TestBeacon {
    std::uint16_t id = 0;
    std::array<int, 3> ledIds{};  // the third may repeat the second: a beacon of two LEDs
};

// Camera frames and hub status reports for a set of beacons, built with the
// emulator's own builders. Every beacon moves on a circle of its own.
class BeaconTraffic {
public:
    explicit BeaconTraffic(std::vector<TestBeacon> beacons);
    // `count` beacons 1..count, three distinct LEDs each while the set has
    // enough (256 codes), else two.
    static BeaconTraffic numbered(int count);

    const std::vector<TestBeacon>& beacons() const { return beacons_; }
    int markersPerFrame() const;
    // The 0x35 status report of beacon `index`.
    std::vector<std::uint8_t> report(std::size_t index) const;
    // Tracker-axes position of beacon `index` in frame `frame`.
    static Eigen::Vector3d position(std::size_t index, std::uint32_t frame);
    // The frame: every beacon's LEDs at its position (LED offsets 0).
    std::vector<std::uint8_t> frame(std::uint32_t frameNumber) const;

private:
    std::vector<TestBeacon> beacons_;
    std::vector<std::array<int, 3>> codes_;
    std::vector<std::array<std::uint8_t, 3>> shortCodes_;
};

// A trackable module as read back from a ZelpoM packet.
struct Trackable {
    std::string name;
    std::optional<std::uint32_t> timeStamp;
    std::optional<Eigen::Vector3d> centroid;
};
// The trackables of a ZelpoM packet; nothing when it is not one.
std::optional<std::vector<Trackable>> readTrackables(std::span<const std::uint8_t> datagram);

// ---- The programs ----

struct TrackerPorts {
    std::uint16_t camera = 0, hub = 0, internal = 0, zelpom = 0, hubCommand = 0, controller = 0;
};
struct RelayPorts {
    std::uint16_t input = 0, output = 0;
};
struct SorvintPorts {
    std::uint16_t camera = 0, hub = 0, hubListener = 0;
};

// Settings files written with the programs' own writers; hosts 127.0.0.1,
// no groups, "For Adapter" on (what the relay takes), log to file as asked.
bool writeTrackerSettings(const std::filesystem::path& folder, const TrackerPorts& ports, bool logToFile);
bool writeRelayConfig(const std::filesystem::path& folder, const RelayPorts& ports, bool rawPosition, bool logToFile);
bool writeSorvintConfig(const std::filesystem::path& folder, const SorvintPorts& ports);

// The built programs, next to each other in the build tree.
struct ProgramPaths {
    std::filesystem::path tracker, quorvane, sorvint;
};

// A program's own working folder and HOME, so nothing of another run (its
// one-copy lock, its run-time folder HOME/vx_run_time) is shared.
class ProgramFolders {
public:
    explicit ProgramFolders(const std::string& prefix) : work_(prefix), home_(prefix + "_home") {}
    const std::filesystem::path& work() const { return work_.path(); }
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path runTimeFolder() const { return home() / "vx_run_time"; }

private:
    TempFolder work_, home_;
};

// A program started in its working folder with its own HOME, offscreen.
class Process {
public:
    Process(const std::filesystem::path& program, const ProgramFolders& folders);
    ~Process();  // SIGKILL if still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then waits up to `timeoutMs`; the exit code (-signal when
    // killed by one), nothing when it is still running.
    std::optional<int> terminate(int timeoutMs);
    // Resident memory in KiB (VmRSS); 0 when it cannot be read.
    long residentKb() const;

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// The log files of a program's run-time folder: names that start with
// `prefix` and end with ".log".
std::vector<std::filesystem::path> logFiles(const ProgramFolders& folders, const std::string& prefix);

// Latency figures in microseconds.
struct LatencySummary {
    std::size_t count = 0;
    double p50 = 0, p99 = 0, max = 0;
};
LatencySummary summarize(std::vector<double> microseconds);

}  // namespace chain
