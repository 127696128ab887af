/*
 * Serializes SysConfig through a text archive. Loading checks the file's version and then the
 * tuner's range. Saving writes the version text, '$' and the archive. The file also converts the
 * tuner to and from its slider's integer.
 */
#include "relay/engine/sys_config.h"

#include "core/settings_file/settings_file.h"

#include <boost/serialization/string.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace relay {

template <class Archive>
void SysConfig::serialize(Archive& ar, const unsigned int version) {
    // Fields are read and written in this one order. Later fields sit behind a version test, so
    // they are read only when the archive's class version is high enough.
    ar& logToFile;
    ar& inputInterfaceHost;
    ar& inputGroupHost;
    ar& inputPort;
    ar& inputEnabled;
    ar& outputPort;
    ar& outputAddressHost;
    ar& outputInterfaceHost;
    ar& outputEnabled;
    ar& enableLogging;
    ar& integerBigEndian;
    ar& floatBigEndian;
    ar& screenCoordinates;
    ar& outputBeaconPosition;
    ar& outputLedPosition;
    ar& outputOrientation;
    ar& orientationAsQuaternion;
    ar& outputAccelerationVelocity;
    ar& outputTimeStamp;
    ar& prediction;
    ar& aheadTimeMs;
    ar& frameRateIndex;
    if (version >= 1)
        ar& trackableConfig;
    if (version >= 2) {
        ar& tuner;
        ar& outputRawPosition;
    }
}

// Works in hundredths, rounded: 1.234 gives 123, and sliderToTuner(123) gives 1.23.
int tunerToSlider(double tuner) { return static_cast<int>(std::lround(tuner * 100.0)); }

double sliderToTuner(int slider) { return slider / 100.0; }

namespace {

void logLine(const LogSink& log, const std::string& text, LogLevel level) {
    if (log)
        log(text, level);
}

std::string numberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

void loadSystemConfig(SysConfig& config, const LogSink& log, const std::filesystem::path& path) {
    logLine(log, "Loading System Configuration", LogLevel::Information);
    settings_file::InputFile in(path);
    if (!in.is_open())
        return;
    const auto version = settings_file::readVersion(in);
    // A missing file or a different version leaves config as it was, with only the first log line
    // written.
    if (!version || *version != kSystemConfigVersion)
        return;
    const std::string name = path.filename().string();
    try {
        vexmark::archive::TextIArchive archive(in);
        archive >> config;
        logLine(log, "System configuration " + name + " successfully loaded", LogLevel::Information);
    } catch (...) {
        logLine(log, "Error reading file " + name, LogLevel::Error);
    }
    // A hand-edited tuner far outside the slider's range overflows the filters.
    if (!(config.tuner >= kTunerMin && config.tuner <= kTunerMax)) {
        const double was = config.tuner;
        config.tuner = std::isnan(was) ? 0.0 : std::clamp(was, kTunerMin, kTunerMax);
        logLine(log, "Tuner value " + numberText(was) + " out of range (-4 to 2), set to " + numberText(config.tuner),
                LogLevel::Warning);
    }
}

std::string systemConfigText(const SysConfig& config) {
    std::ostringstream out;
    out << kSystemConfigVersion << '$';
    {
        // The archive lives in its own scope, so it is destroyed, and has written everything it
        // writes, before the text is taken.
        vexmark::archive::TextOArchive archive(out);
        archive << config;
    }
    return std::move(out).str();
}

bool saveSystemConfig(const SysConfig& config, const std::filesystem::path& path) {
    std::string text;
    // A throwing serialization returns false before the file is touched.
    try {
        text = systemConfigText(config);
    } catch (...) {
        return false;
    }
    return settings_file::writeAtomically(path, text);
}

}  // namespace relay
