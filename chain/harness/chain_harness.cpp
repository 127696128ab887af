/*
 * Implements the shared chain-test pieces on plain POSIX calls, all on the loopback address.
 * UdpSocket binds, sends and does polled receives; Listener runs a UdpSocket's receive loop on its
 * own thread and stamps each datagram with steadyNanoseconds, and BareForwarder joins a Listener
 * to a second socket. BeaconTraffic resolves each beacon's LED ids once through one shared 12-bit
 * LED set, then builds frames and reports from the cached codes. Process forks and execs a program
 * with its own folder and HOME, reaps it with waitpid and caches its exit code.
 */
#include "chain/harness/chain_harness.h"

#include "core/led/led_mapping_info.h"
#include "core/zelpom/zelpo_reader.h"
#include "emulator/engine/sim_beacon.h"
#include "emulator/engine/traffic.h"
#include "relay/engine/sys_config.h"
#include "tracker/settings/local_settings_file.h"

#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string_view>

namespace chain {

namespace {

// The width of the LED pattern set loaded below; BeaconTraffic's LED ids must come from this set,
// or its constructor throws.
constexpr int kLedBits = 12;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Built on first use and shared by every BeaconTraffic; a function-local static is initialised
// only once, even when several threads call first.
const LEDMappingInfo& ledSet() {
    static const LEDMappingInfo* set = [] {
        auto* s = new LEDMappingInfo;
        s->loadPatternSet(kLedBits);
        return s;
    }();
    return *set;
}

// The submodule type of the relay's centroid-with-motion record, which readTrackables uses as a
// fallback position.
constexpr std::uint8_t kCentroidMotion = 0x20;

// Reads eight bytes as a double, reversing their order first when bigEndian is set; the caller
// passes the packet's floatNetworkOrder flag.
double readDouble(const std::uint8_t* p, bool bigEndian) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = bigEndian ? p[7 - i] : p[i];
    double value = 0;
    std::memcpy(&value, b, 8);
    return value;
}

}  // namespace

// Steady-clock time in nanoseconds; send stamps and Listener arrival stamps both use it, so their
// differences are latencies.
std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Binds a socket to port 0, reads back the port the system chose and closes the socket, so a child
// process can bind that port again; returns 0 when any step fails.
std::uint16_t freePort(Transport transport) {
    const int fd = ::socket(AF_INET, (transport == Transport::Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// ---- TempFolder ----

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp replaces the six X characters in place, so the string's own buffer is passed and
    // then kept as the path.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// ---- UdpSocket ----

UdpSocket::UdpSocket(std::uint16_t port, int receiveBufferBytes) {
    // On failure fd_ stays negative and port_ stays 0, which valid() reports; no exception is
    // thrown.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // A probe's buffer must not be where frames are lost: past the system's
    // cap where the user may (root), else as far as the cap allows.
    if (receiveBufferBytes > 0 &&
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferBytes, sizeof receiveBufferBytes) != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    // With port 0 the system picks the port; getsockname reads it back so port() reports the real
    // one.
    sockaddr_in a = loopback(port);
    socklen_t length = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

// True only when the whole datagram went out in one sendto.
bool UdpSocket::sendTo(std::uint16_t port, std::span<const std::uint8_t> datagram) const {
    const sockaddr_in a = loopback(port);
    return ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(datagram.size());
}

// Polls first so the recv below never blocks; returns -1 on timeout, on a poll error or on a recv
// error.
long UdpSocket::receiveInto(std::vector<std::uint8_t>& buffer, int timeoutMs) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return -1;
    // 65536 covers any UDP payload; the buffer is shrunk to the received size afterwards, and a
    // reused buffer keeps its capacity between calls.
    buffer.resize(65536);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return -1;
    buffer.resize(static_cast<std::size_t>(n));
    return n;
}

std::optional<std::vector<std::uint8_t>> UdpSocket::receive(int timeoutMs) const {
    std::vector<std::uint8_t> buffer;
    if (receiveInto(buffer, timeoutMs) < 0)
        return std::nullopt;
    return buffer;
}

// ---- Listener and forwarder ----

Listener::Listener(Handler handler, int receiveBufferBytes)
    : socket_(0, receiveBufferBytes), handler_(std::move(handler)) {
    // The thread starts last in the constructor, after socket_ and handler_ exist. It reuses one
    // buffer for every datagram and passes only a view of it, so a handler that keeps the bytes
    // must copy them.
    thread_ = std::thread([this] {
        std::vector<std::uint8_t> buffer;
        while (!stop_.load(std::memory_order_relaxed)) {
            // Short polls so a stop is seen soon.
            if (socket_.receiveInto(buffer, 50) >= 0)
                handler_(buffer, steadyNanoseconds());
        }
    });
}

Listener::~Listener() {
    // The loop sees the flag within one 50 ms poll, so the join waits about that long plus the
    // handler's running time.
    stop_ = true;
    thread_.join();
}

// Members are built in declaration order, out_ and destination_ before listener_, so its thread
// never sends through an unbuilt socket; destruction runs in reverse, stopping the thread before
// out_ closes.
BareForwarder::BareForwarder(std::uint16_t destination)
    : destination_(destination),
      // The system's default receive buffer, as the programs have.
      listener_([this](std::span<const std::uint8_t> d, std::int64_t) { out_.sendTo(destination_, d); }, 0) {}

// ---- Beacon traffic ----

BeaconTraffic::BeaconTraffic(std::vector<TestBeacon> beacons) : beacons_(std::move(beacons)) {
    // Resolves every LED id to its code and short code once, so frame() and report() only index
    // the cached arrays; beacons_, codes_ and shortCodes_ stay parallel by index.
    for (const auto& b : beacons_) {
        std::array<int, 3> codes{};
        std::array<std::uint8_t, 3> shortCodes{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto info = ledSet().findById(b.ledIds[k]);
            if (!info)
                throw std::invalid_argument("LED id outside the 12-bit set");
            codes[k] = info->code;
            shortCodes[k] = info->shortCode;
        }
        codes_.push_back(codes);
        shortCodes_.push_back(shortCodes);
    }
}

// Example with 256 ids: 85 beacons need 255, so each gets three and beacon i takes 3i+1..3i+3; 100
// beacons would need 300, so distinct drops to 2 and beacon i gets {2i+1, 2i+2, 2i+2}, the repeat
// marking a two-LED beacon. Past 128 beacons even two each is too many, so it throws.
BeaconTraffic BeaconTraffic::numbered(int count) {
    const int available = static_cast<int>(ledSet().idMap().size());
    const int distinct = 3 * count <= available ? 3 : 2;
    if (distinct * count > available)
        throw std::invalid_argument("too many beacons for the LED set");
    std::vector<TestBeacon> beacons;
    for (int i = 0; i < count; ++i) {
        const int first = i * distinct + 1;
        beacons.push_back({static_cast<std::uint16_t>(i + 1), {first, first + 1, first + distinct - 1}});
    }
    return BeaconTraffic(std::move(beacons));
}

// Counts two markers for a beacon whose third code repeats its second and three otherwise, the
// same count frame() emits.
int BeaconTraffic::markersPerFrame() const {
    int n = 0;
    for (const auto& c : codes_)
        n += c[2] == c[1] ? 2 : 3;
    return n;
}

std::vector<std::uint8_t> BeaconTraffic::report(std::size_t index) const {
    // at() throws for an index past the last beacon.
    return sorvint::buildBeaconReportPacket(beacons_.at(index).id, shortCodes_.at(index), 220);
}

Eigen::Vector3d BeaconTraffic::position(std::size_t index, std::uint32_t frame) {
    // A circle of radius 2 per beacon, a full turn every 1000 frames, beacons a metre apart in depth.
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(frame % 1000) / 1000.0;
    // Example: frame 1250 gives frame % 1000 = 250, a quarter turn, so beacon 1 sits at (0, 3,
    // 1.5).
    return {2.0 * std::cos(angle), 2.0 * std::sin(angle) + static_cast<double>(index), 1.5};
}

std::vector<std::uint8_t> BeaconTraffic::frame(std::uint32_t frameNumber) const {
    std::vector<sorvint::LabeledMarker> markers;
    markers.reserve(codes_.size() * 3);
    for (std::size_t i = 0; i < codes_.size(); ++i) {
        const Eigen::Vector3d p = position(i, frameNumber);
        // The same two-or-three rule as markersPerFrame; all LEDs of a beacon share its position.
        const int leds = codes_[i][2] == codes_[i][1] ? 2 : 3;
        for (int k = 0; k < leds; ++k) {
            // Camera axes, y up, z negated: the tracker turns (x, y, z) into (x, -z, y).
            sorvint::LabeledMarker m;
            m.id = static_cast<std::uint32_t>(codes_[i][static_cast<std::size_t>(k)]);
            // Example: tracker position (2, 1, 1.5) is written as (2, 1.5, -1), which the
            // tracker's (x, -z, y) turns back into (2, 1, 1.5).
            m.x = static_cast<float>(p.x());
            m.y = static_cast<float>(p.z());
            m.z = static_cast<float>(-p.y());
            markers.push_back(m);
        }
    }
    return sorvint::buildCameraFrame(frameNumber, markers);
}

// Nothing when the ZelpoM reader rejects the datagram; modules without a name are skipped.
std::optional<std::vector<Trackable>> readTrackables(std::span<const std::uint8_t> datagram) {
    const auto packet = pontel::readZelpoPacket(datagram);
    if (!packet)
        return std::nullopt;
    std::vector<Trackable> out;
    for (const auto& module : packet->modules) {
        if (module.name.empty())
            continue;
        Trackable t;
        t.name = module.name;
        t.timeStamp = module.timeStamp;
        std::optional<Eigen::Vector3d> motion;
        for (const auto& sub : module.subModules) {
            // The first type-0x02 submodule's position wins; a centroid-with-motion record is used
            // only when a module has no such submodule.
            if (sub.type == 0x02 && !t.centroid)
                t.centroid = sub.position();
            // The relay's centroid with motion: three doubles after type and size.
            if (sub.type == kCentroidMotion && sub.bytes.size() >= 27 && !motion) {
                // The 27-byte minimum covers doubles at offsets 3, 11 and 19, eight bytes each.
                Eigen::Vector3d p;
                for (int i = 0; i < 3; ++i)
                    p[i] = readDouble(sub.bytes.data() + 3 + 8 * i, packet->floatNetworkOrder);
                motion = p;
            }
        }
        // A module with neither record still goes into the result, with an empty centroid.
        if (!t.centroid)
            t.centroid = motion;
        out.push_back(std::move(t));
    }
    return out;
}

// ---- Settings files ----

bool writeTrackerSettings(const std::filesystem::path& folder, const TrackerPorts& ports, bool logToFile) {
    // Only the ports and the flags below are set here; every other setting keeps the value a
    // default-constructed LocalSettings has.
    auto s = boost::make_shared<LocalSettings>();
    s->cameraPort = ports.camera;
    s->hubPort = ports.hub;
    s->internalPort = ports.internal;
    s->zelpomPort = ports.zelpom;
    s->hubCommandPort = ports.hubCommand;
    s->controllerPort = ports.controller;
    s->writeToFile = logToFile;
    s->beaconListMode = 0;
    s->ledBitsIndex = 1;  // 12 bits, as the emulator
    s->forAdapter = 1;
    s->heartbeat = 0;
    return LocalSettingsFile(folder / localSettingsFileName).write(s);
}

bool writeRelayConfig(const std::filesystem::path& folder, const RelayPorts& ports, bool rawPosition, bool logToFile) {
    relay::SysConfig c;
    c.inputPort = ports.input;
    c.outputPort = ports.output;
    c.outputRawPosition = rawPosition;
    c.screenCoordinates = false;  // the tracker's axes, so positions compare as sent
    c.logToFile = logToFile;
    return relay::saveSystemConfig(c, folder / relay::kSystemConfigFileName);
}

bool writeSorvintConfig(const std::filesystem::path& folder, const SorvintPorts& ports) {
    sorvint::PersistentSet set;
    set.cameraSenderPort = ports.camera;
    set.hubSenderPort = ports.hub;
    set.hubListenerPort = ports.hubListener;
    // The callback passed to saveConfig drops any message it gets; only the returned bool reports
    // success.
    return sorvint::saveConfig(folder / sorvint::kConfigFileName, set, [](const std::string&) {});
}

// ---- Process ----

Process::Process(const std::filesystem::path& program, const ProgramFolders& folders) {
    // Made before the fork: other threads may run, so the child only changes folder and image.
    const std::string path = program.string(), work = folders.work().string();
    // HOME and QT_QPA_PLATFORM are replaced and every other variable of this process is passed on,
    // so the child runs offscreen with its own run-time folder.
    std::vector<std::string> environment{"HOME=" + folders.home().string(), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("HOME=") && !entry.starts_with("QT_QPA_PLATFORM="))
            environment.emplace_back(entry);
    }
    // envp and argv point into strings of this stack frame, which the child still sees after fork
    // until execve.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // In the parent pid_ holds the child's id, or -1 when fork fails, which makes running() return
    // false.
    pid_ = ::fork();
    if (pid_ == 0) {
        // Exit code 126 for a failed chdir and 127 for a failed execve tell the two start-up
        // failures apart in running() and terminate().
        if (::chdir(work.c_str()) != 0)
            ::_exit(126);
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
}

Process::~Process() {
    // A child that is still running is killed and reaped, so it does not outlive the object as a
    // zombie.
    if (pid_ > 0 && running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool Process::running() {
    // Once an exit code is cached the child has been reaped, so waitpid is not called again for
    // that pid.
    if (pid_ <= 0 || exitCode_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Example: exit(3) gives 3, and death by SIGKILL (9) gives -9.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Process::terminate(int timeoutMs) {
    if (!running())
        return exitCode_;
    // The process's descriptor becomes readable when it ends.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::kill(pid_, SIGTERM);
    // The descriptor is opened before SIGTERM, so an exit right after the signal is still seen;
    // when it cannot be opened, the state is read at once with no wait.
    if (pidFd >= 0) {
        pollfd p{pidFd, POLLIN, 0};
        ::poll(&p, 1, timeoutMs);
        ::close(pidFd);
    }
    // Reaps the child if it ended, which fills exitCode_; it stays empty when the child outlived
    // the timeout.
    running();
    return exitCode_;
}

long Process::residentKb() const {
    // Scans whitespace-separated tokens for the VmRSS key and reads the number after it, skipping
    // the rest of every other line; a file that cannot be read, for example after the process is
    // reaped, gives 0.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

std::vector<std::filesystem::path> logFiles(const ProgramFolders& folders, const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // A missing run-time folder sets error and yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folders.runTimeFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".log"))
            found.push_back(entry.path());
    }
    return found;
}

LatencySummary summarize(std::vector<double> us) {
    LatencySummary s;
    s.count = us.size();
    if (us.empty())
        return s;
    // Sorting the by-value copy leaves the caller's vector untouched.
    std::sort(us.begin(), us.end());
    // Lower nearest-rank index: with 100 values p50 takes index floor(0.5 * 99) = 49 and p99 takes
    // index 98, while the min keeps q = 1 inside the vector.
    auto at = [&us](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * (us.size() - 1)))]; };
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    s.max = us.back();
    return s;
}

}  // namespace chain
