#pragma once
// Every setting of the relay and its file "quorvane.conf": the version text
// "V0.07", '$', then a text archive of the SysConfig (class version 2).

#include "relay/engine/engine_types.h"

#include "core/protocol/archive/export.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace relay {

inline constexpr const char* kSystemConfigFileName = "quorvane.conf";
inline constexpr const char* kSystemConfigVersion = "V0.07";

// How the trackables list changes by itself.
struct TrackableConfig {
    enum Mode : std::int32_t { NeverRemove = 0, AutoUpdate = 1, Lock = 2 };
    std::int32_t mode = NeverRemove;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& mode;
    }
};

// Default host names: every program of the system meets on 127.0.0.1. The
// input joins no group unless one is set.
inline constexpr const char* kDefaultInterfaceHost = "127.0.0.1";
inline constexpr const char* kDefaultOutputHost = "127.0.0.1";

inline constexpr double kTunerMin = -4.0;
inline constexpr double kTunerMax = 2.0;

struct SysConfig {
    using LogLevel = relay::LogLevel;

    bool logToFile = false;
    bool logData = false;  // not stored; nothing reads it
    bool enableLogging = true;
    std::string runTimeFolder = "C:/vx_run_time/";  // not stored
    std::string inputInterfaceHost = kDefaultInterfaceHost;
    std::string inputGroupHost;  // empty: plain listener
    std::int32_t inputPort = 24100;
    bool inputEnabled = true;
    std::int32_t outputPort = 24002;
    std::string outputAddressHost = kDefaultOutputHost;
    std::string outputInterfaceHost = kDefaultInterfaceHost;
    bool outputEnabled = true;
    bool integerBigEndian = true;
    bool floatBigEndian = false;
    bool screenCoordinates = true;
    bool outputBeaconPosition = true;
    bool outputLedPosition = true;
    bool outputOrientation = true;
    bool orientationAsQuaternion = true;
    bool outputAccelerationVelocity = true;
    bool outputTimeStamp = true;
    bool prediction = false;       // stored and shown, never applied
    std::int32_t aheadTimeMs = 0;  // stored and shown, never applied
    std::int32_t frameRateIndex = 0;
    double tuner = 0.0;
    bool outputRawPosition = false;
    TrackableConfig trackableConfig;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);
};

// Tuner slider (hundredths, -400..200) and spin box value, rounded to the
// nearest hundredth both ways so a value survives the round trip.
int tunerToSlider(double tuner);
double sliderToTuner(int slider);

// Loads `path` into `config`, logging as the window does. A missing file or
// another version text leaves the defaults; a malformed archive keeps what was
// read before the fault. A tuner outside -4..2 is clamped with a log line.
void loadSystemConfig(SysConfig& config, const LogSink& log, const std::filesystem::path& path = kSystemConfigFileName);

// Writes `config` through a temporary file renamed over `path`. False when
// nothing was written (the old file is then untouched); no log line.
bool saveSystemConfig(const SysConfig& config, const std::filesystem::path& path = kSystemConfigFileName);

// The file's text for `config` (version text, '$', archive).
std::string systemConfigText(const SysConfig& config);

}  // namespace relay

VEXMARK_SERIAL_CLASS(relay::SysConfig, 2, track_never)
VEXMARK_SERIAL_CLASS(relay::TrackableConfig, 0, track_never)
