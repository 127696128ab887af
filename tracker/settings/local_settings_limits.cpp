/*
 * Replaces values read from the file that lie outside the dialog's limits, with one log line for
 * each replaced value. Numbers are checked against inclusive ranges, and texts by the UTF-16
 * length an edit control counts. Defaults come from a freshly made LocalSettings, so the unique
 * name falls back to "Pontel", not the base's "Anonymous".
 */
#include "tracker/settings/local_settings_limits.h"

#include <cstdint>
#include <cstdio>

#include "tracker/settings/local_settings.h"

namespace {

using Log = std::function<void(const std::string&)>;

void checkNumber(std::int32_t& value, std::int32_t low, std::int32_t high, std::int32_t fallback, const char* name,
                 const Log& log) {
    // The bounds are inclusive. A hub port of 0 against 1..65535 becomes 23000 and logs "... hub
    // listen port 0 is out of range 1..65535. Default 23000 applied".
    if (value >= low && value <= high)
        return;
    char line[200];
    std::snprintf(line, sizeof line, "Local setting %s %ld is out of range %ld..%ld. Default %ld applied", name,
                  static_cast<long>(value), static_cast<long>(low), static_cast<long>(high),
                  static_cast<long>(fallback));
    // The value is replaced even when there is no log callback.
    value = fallback;
    if (log)
        log(line);
}

// Edit controls count UTF-16 units; the text is UTF-8 here.
std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) == 0x80)
            continue;                   // continuation byte
        // For example, "b\xC3\xBChne.local" is 12 bytes but 11 units, and one four-byte character
        // counts as 2.
        units += byte >= 0xF0 ? 2 : 1;  // four-byte forms need a surrogate pair
    }
    return units;
}

void checkText(std::string& value, std::size_t maxUnits, const std::string& fallback, const char* name,
               const Log& log) {
    if (utf16Length(value) <= maxUnits)
        return;
    // The whole text goes back to its default rather than being cut to the limit.
    value = fallback;
    if (log) {
        log("Local setting " + std::string(name) + " is longer than " + std::to_string(maxUnits) +
            " characters. Default " + fallback + " applied");
    }
}

}  // namespace

void replaceOutOfRangeSettings(LocalSettings& settings, const Log& log) {
    const LocalSettings defaults;
    // The checks run in this order, so the log lists replaced values in field order.
    checkText(settings.uniqueName, 100, defaults.uniqueName, "unique name", log);
    checkText(settings.controllerHost, 200, defaults.controllerHost, "controller address", log);
    checkNumber(settings.controllerPort, 80, 65535, defaults.controllerPort, "controller port", log);
    checkNumber(settings.cameraPort, 1, 65535, defaults.cameraPort, "camera listen port", log);
    checkNumber(settings.hubPort, 1, 65535, defaults.hubPort, "hub listen port", log);
    checkNumber(settings.internalPort, 1, 65535, defaults.internalPort, "internal output port", log);
    checkNumber(settings.zelpomPort, 1, 65535, defaults.zelpomPort, "ZelpoM output port", log);
    checkNumber(settings.hubCommandPort, 1, 65535, defaults.hubCommandPort, "hub command port", log);
    checkNumber(settings.beaconListMode, 0, 2, defaults.beaconListMode, "beacon-list mode", log);
    checkNumber(settings.ledBitsIndex, 0, 3, defaults.ledBitsIndex, "LED-bits index", log);
    checkNumber(settings.sdkIndex, 0, 1, defaults.sdkIndex, "SDK index", log);
}
