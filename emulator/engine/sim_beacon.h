#pragma once
// The simulated beacons of the emulator, their container and the
// configuration file "motion_sorvint.cfg".

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/shared_ptr.hpp>

#include "core/protocol/types/sim_cn_data.h"

namespace platform {
class SystemServices;
}

namespace sorvint {

// One labeled marker as the camera frame carries it: the LED's full code and
// camera axes; z holds Y + oy and is negated when the frame is written.
struct LabeledMarker {
    std::uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float size = 100.0f;
};

// Room for extra beacon properties; no beacon ever holds one.
class SimBeaconExtraPropBase {
public:
    virtual ~SimBeaconExtraPropBase() = default;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

class SimBeacon {
public:
    // Archived.
    std::uint16_t id = 0;
    std::uint16_t sourceId = 0;
    std::uint16_t tableWord = 0;
    std::array<std::uint8_t, 7> tableBytes{};
    std::array<std::uint32_t, 3> ledIds{};  // 0: no LED
    int spare = 0;
    int pathType = 0;  // 0 "Manual", 1 "Circle"
    boost::shared_ptr<SimBeaconExtraPropBase> extraProps;

    // Run-time state, fresh for every beacon made or read.
    std::map<std::uint32_t, boost::shared_ptr<LabeledMarker>> markers;  // by LED id
    boost::shared_ptr<sim::SimCNData> pendingOrientation;
    int reportPhase = 0;            // 0..299
    std::int64_t createdAt = 0;     // steady clock, nanoseconds
    std::uint8_t batteryStart = 0;  // 211..225

    // A new beacon: archived fields zero, then the report phase and the
    // battery start drawn in that order, and the creation time.
    explicit SimBeacon(platform::SystemServices& services);

    // Fresh run-time state, in the order of construction (a beacon read from
    // the file gets it this way).
    void startRunTime(platform::SystemServices& services);

private:
    friend class boost::serialization::access;
    SimBeacon() = default;  // the archive's; startRunTime follows
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/);
};

using SimBeaconPtr = boost::shared_ptr<SimBeacon>;

struct SimBeaconIdTag {};

// The id of a beacon in the container. An empty pointer has none: a file can
// hold one, and inserting it throws before anything changes (a load then fails).
struct SimBeaconId {
    using result_type = std::uint16_t;
    result_type operator()(const SimBeaconPtr& beacon) const {
        if (!beacon)
            throw std::invalid_argument("empty beacon pointer");
        return beacon->id;
    }
};

// Table order (row n is element n), insertion order, unique by id.
using SimBeaconContainer = boost::multi_index_container<
    SimBeaconPtr, boost::multi_index::indexed_by<
                      boost::multi_index::random_access<>, boost::multi_index::sequenced<>,
                      boost::multi_index::ordered_unique<boost::multi_index::tag<SimBeaconIdTag>, SimBeaconId>>>;

// The beacon with `id`, or an empty pointer.
SimBeaconPtr findBeacon(const SimBeaconContainer& beacons, std::uint16_t id);
// Appends at the end of the table; false (and nothing changed) when the id is taken.
bool appendBeacon(SimBeaconContainer& beacons, const SimBeaconPtr& beacon);

// Defaults for one machine.
inline constexpr int kCameraSenderPort = 1511;
inline constexpr int kHubListenerPort = 23001;
inline constexpr int kHubSenderPort = 23000;
inline constexpr const char* kDefaultDestinationHost = "127.0.0.1";
inline constexpr const char* kDefaultListenerInterface = "127.0.0.1";
inline constexpr int kDefaultLedBitsIndex = 1;  // 12 bits
inline constexpr int kDefaultRouterType = 0;    // "Stateful (Old)"

inline constexpr const char* kConfigFileName = "motion_sorvint.cfg";
inline constexpr const char* kConfigVersion = "V0.05";
inline constexpr const char* kConfigLoadError = "Cannot load configuration file";
inline constexpr const char* kConfigSaveError = "error saving configuration file";

// The content of "motion_sorvint.cfg". Built with the defaults above.
struct PersistentSet {
    SimBeaconContainer beacons;
    int cameraSenderPort = kCameraSenderPort;
    std::string cameraSenderHost = kDefaultDestinationHost;
    std::string cameraSenderInterface;
    int hubListenerPort = kHubListenerPort;
    std::string hubListenerGroup;  // kept, never used to open the listener
    std::string hubListenerInterface = kDefaultListenerInterface;
    int hubSenderPort = kHubSenderPort;
    std::string hubSenderHost = kDefaultDestinationHost;
    std::string hubSenderInterface;
    int ledBitsIndex = kDefaultLedBitsIndex;  // 0..3: 8, 12, 14, 16 bits
    int routerType = kDefaultRouterType;      // 0 "Stateful (Old)", 1 "Stateless (New)"

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/);
};

using LogSink = std::function<void(const std::string&)>;

// Reads `file` into `set`. No file: false, silent, `set` untouched. A wrong
// version text or a broken archive: logs kConfigLoadError, false, `set`
// untouched. Otherwise `set` is replaced by what was read (every beacon with
// fresh run-time state from `services`), values out of the range the form
// accepts are set back to their default with a log line each, and true.
bool loadConfig(const std::filesystem::path& file, PersistentSet& set, platform::SystemServices& services,
                const LogSink& log);

// Writes `set` to `file` through a temporary file renamed over the old one;
// logs kConfigSaveError and returns false when that fails.
bool saveConfig(const std::filesystem::path& file, const PersistentSet& set, const LogSink& log);

// The bit count of an LED width index (0..3); 0 for any other index.
int ledBitsForIndex(int ledBitsIndex);

}  // namespace sorvint

VEXMARK_SERIAL_CLASS(sorvint::SimBeaconExtraPropBase, 0, track_selectively)
VEXMARK_SERIAL_CLASS(sorvint::SimBeacon, 0, track_always)
VEXMARK_SERIAL_CLASS(sorvint::PersistentSet, 0, track_never)
