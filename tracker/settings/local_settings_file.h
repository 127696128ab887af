#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>

#include "tracker/settings/local_settings.h"

inline constexpr const char* localSettingsFileName = "pontel_local_settings.xml";
inline constexpr const char* localSettingsVersion = "V0.08";

boost::shared_ptr<LocalSettings> createDefaultLocalSettings();

// Reads and writes the settings file: the version text, '$', then a text
// archive of one pointer to the settings. No widgets: lines for the message
// log leave through the callback.
class LocalSettingsFile {
public:
    using Log = std::function<void(const std::string&)>;

    explicit LocalSettingsFile(std::filesystem::path path = localSettingsFileName, Log log = {});

    // Never empty: whatever goes wrong ends in defaults and one log line.
    boost::shared_ptr<LocalSettings> read() const;

    // Writes a temporary file beside the settings file and renames it over
    // the old one, so a crash while saving never leaves a cut file. False when
    // nothing was saved; the old file is then untouched.
    bool write(const boost::shared_ptr<LocalSettingsBase>& settings) const;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path temporaryPath() const;

private:
    void print(const std::string& line) const;

    std::filesystem::path path_;
    Log log_;
};
