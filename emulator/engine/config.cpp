/*
 * Reads and writes the emulator's persistent settings as a version text, the '$' that saveConfig
 * adds, and a text archive of the beacon list and the network and router fields. The two serialize
 * templates fix the field order for both directions, so adding or reordering a field changes the
 * file layout. loadConfig fills a fresh set, starts each loaded beacon's run-time state and
 * replaces out-of-range values with defaults before it touches the caller's set. saveConfig builds
 * the whole text in memory before writing it.
 */
#include <cstdio>
#include <sstream>
#include <system_error>

#include "core/protocol/archive/text_iarchive.h"
#include "core/protocol/archive/text_oarchive.h"
#include "core/settings_file/settings_file.h"
#include "emulator/engine/sim_beacon.h"
#include "platform/services.h"

#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>

namespace sorvint {

template <class Archive>
void SimBeacon::serialize(Archive& ar, const unsigned int /*version*/) {
    // The elements of tableBytes and ledIds are handled one by one with no count, so loading reads
    // as many as those members already hold.
    ar& id& sourceId& tableWord;
    for (auto& b : tableBytes)
        ar& b;
    for (auto& l : ledIds)
        ar& l;
    ar& spare& pathType& extraProps;
}

template <class Archive>
void PersistentSet::serialize(Archive& ar, const unsigned int /*version*/) {
    ar& beacons;
    ar& cameraSenderPort& cameraSenderHost& cameraSenderInterface;
    ar& hubListenerPort& hubListenerGroup& hubListenerInterface;
    ar& hubSenderPort& hubSenderHost& hubSenderInterface;
    ar& ledBitsIndex& routerType;
}

namespace {

// The version text is short; a file without "$" early on is not ours.

void checkRange(int& value, int low, int high, int fallback, const char* name, const LogSink& log) {
    // Both bounds are inclusive. For example, a hubListenerPort of 70000 is logged by name and
    // replaced with kHubListenerPort.
    if (value >= low && value <= high)
        return;
    if (log)
        log(std::string("Configuration value ") + name + " " + std::to_string(value) + " out of range, " +
            std::to_string(fallback) + " used");
    value = fallback;
}

}  // namespace

bool loadConfig(const std::filesystem::path& file, PersistentSet& set, platform::SystemServices& services,
                const LogSink& log) {
    settings_file::InputFile is(file);
    // A file that cannot be opened fails without a log line; every later failure logs
    // kConfigLoadError.
    if (!is.is_open())
        return false;
    auto fail = [&] {
        if (log)
            log(kConfigLoadError);
        return false;
    };
    const auto version = settings_file::readVersion(is);
    if (!version || *version != kConfigVersion)
        return fail();

    // The archive fills a fresh set, so a failure below leaves the caller's set untouched.
    PersistentSet loaded;
    try {
        vexmark::archive::TextIArchive archive(is);
        archive >> loaded;
    } catch (...) {
        return fail();
    }
    // Run-time state is started before the range checks and before the set is handed over.
    for (const auto& beacon : loaded.beacons)
        beacon->startRunTime(services);
    checkRange(loaded.cameraSenderPort, 0, 65535, kCameraSenderPort, "cameraSenderPort", log);
    checkRange(loaded.hubListenerPort, 0, 65535, kHubListenerPort, "hubListenerPort", log);
    checkRange(loaded.hubSenderPort, 0, 65535, kHubSenderPort, "hubSenderPort", log);
    checkRange(loaded.ledBitsIndex, 0, 3, kDefaultLedBitsIndex, "ledBitsIndex", log);
    checkRange(loaded.routerType, 0, 1, kDefaultRouterType, "routerType", log);
    set = std::move(loaded);
    return true;
}

bool saveConfig(const std::filesystem::path& file, const PersistentSet& set, const LogSink& log) {
    bool written = false;
    try {
        std::ostringstream os;
        // The version and '$' come before the archive, matching what loadConfig checks first.
        os << kConfigVersion << '$';
        {
            vexmark::archive::TextOArchive archive(os);
            archive << set;
        }  // closing the archive ends it with a line feed
        // Counts as written only if the stream is good and the atomic write succeeds; any
        // exception counts as not written.
        written = os && settings_file::writeAtomically(file, std::move(os).str());
    } catch (...) {
        written = false;
    }
    if (!written && log)
        log(kConfigSaveError);
    return written;
}

}  // namespace sorvint
