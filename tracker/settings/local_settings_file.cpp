/*
 * Reads and writes the tracker's settings file. read() checks the version text before handing the
 * rest to the archive loader, keeps only a LocalSettings object and replaces its out-of-range
 * values. On any failure it falls back to fresh defaults with one log line. write() builds the
 * whole text in memory before handing it to the atomic writer, so a serialization error never
 * touches the file.
 */
#include "tracker/settings/local_settings_file.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/settings_file/settings_file.h"
#include "tracker/settings/local_settings_archive.h"
#include "tracker/settings/local_settings_limits.h"

boost::shared_ptr<LocalSettings> createDefaultLocalSettings() {
    return boost::shared_ptr<LocalSettings>(new LocalSettings);
}

LocalSettingsFile::LocalSettingsFile(std::filesystem::path path, Log log)
    : path_(std::move(path)), log_(std::move(log)) {}

std::filesystem::path LocalSettingsFile::temporaryPath() const { return settings_file::temporaryPath(path_); }

void LocalSettingsFile::print(const std::string& line) const {
    if (log_)
        log_(line);
}

boost::shared_ptr<LocalSettings> LocalSettingsFile::read() const {
    settings_file::InputFile in(path_);
    if (!in.is_open()) {
        print("Local setting file is not found. Default settings applied");
        return createDefaultLocalSettings();
    }
    try {
        const auto version = settings_file::readVersion(in);
        // Only an exact "V0.08" passes. An older version text or one that cannot be read fails
        // here, before any archive parsing.
        if (!version || *version != localSettingsVersion) {
            print("Incorrect configuration file version");
            return createDefaultLocalSettings();
        }
        // An object of another class (a plain base) or no object at all leaves
        // the tracker without its settings: treat it as a damaged archive.
        auto loaded = boost::dynamic_pointer_cast<LocalSettings>(loadLocalSettingsArchive(in));
        if (!loaded)
            throw std::runtime_error("not a LocalSettings");
        // Replacement lines go to log_ on success too, one per replaced value, while the file's
        // other values are kept.
        replaceOutOfRangeSettings(*loaded, log_);
        return loaded;
    } catch (...) {
        print("Error reading local settings. Default settings applied");
        return createDefaultLocalSettings();
    }
}

bool LocalSettingsFile::write(const boost::shared_ptr<LocalSettingsBase>& settings) const {
    if (!settings)
        return false;
    std::string text;
    try {
        std::ostringstream out;
        // This writes the prefix that read() checks: the version text, then '$'.
        out << localSettingsVersion << '$';
        saveLocalSettingsArchive(out, settings);
        // A stream error that threw nothing also means nothing is written.
        if (!out)
            return false;
        text = std::move(out).str();
    } catch (...) {
        return false;
    }

    return settings_file::writeAtomically(path_, text);
}
