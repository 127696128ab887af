#pragma once

// The tracker's persistent settings. This header needs nothing of the
// tracker beyond the core archive layer, so controller-link messages that
// carry the settings can include it from core code.

#include <cstdint>
#include <string>
#include <utility>

#include <boost/serialization/access.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/string.hpp>

#include "core/protocol/archive/export.h"

// Text that the dialog edits as wide text (host names). It is archived as an
// object of its own whose one member is the 8-bit text; the 8-bit encoding
// is UTF-8, so the in-memory form is that text itself.
class WideText {
public:
    WideText() = default;
    WideText(std::string utf8) : text(std::move(utf8)) {}
    WideText(const char* utf8) : text(utf8) {}

    std::string text;

    friend bool operator==(const WideText&, const WideText&) = default;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& text;
    }
};
VEXMARK_SERIAL_CLASS(WideText, 0, track_never)

// Host name of every endpoint and of the controller when nothing was saved:
// all three programs meet on one machine without any setting.
inline constexpr const char* defaultLocalSettingsHost = "127.0.0.1";

// The settings every client of the show controller keeps.
class LocalSettingsBase {
public:
    LocalSettingsBase() = default;
    LocalSettingsBase(const LocalSettingsBase&) = default;
    LocalSettingsBase& operator=(const LocalSettingsBase&) = default;
    virtual ~LocalSettingsBase() = default;

    std::string reservedText;
    std::int32_t reservedNumber = 50;
    std::string uniqueName = "Anonymous";
    std::string controllerHost = defaultLocalSettingsHost;
    std::int32_t controllerPort = 12000;
    bool displayLogData = false;
    bool writeToFile = false;
    std::string logFileName = "vxclient.log";
    bool reservedFlag = true;

    bool operator==(const LocalSettingsBase&) const = default;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& reservedText;
        ar& reservedNumber;
        ar& uniqueName;
        ar& controllerHost;
        ar& controllerPort;
        ar& displayLogData;
        ar& writeToFile;
        ar& logFileName;
        ar& reservedFlag;
    }
};
VEXMARK_SERIAL_CLASS(LocalSettingsBase, 0, track_always)

// The tracker's settings: endpoints, outlier filter, beacon list, LED width
// and the ZelpoM output options.
class LocalSettings : public LocalSettingsBase {
public:
    LocalSettings() { uniqueName = "Pontel"; }

    std::int32_t cameraPort = 1511;
    WideText cameraInterface = defaultLocalSettingsHost;
    WideText cameraGroup;  // empty: plain listener, no group joined
    std::int32_t hubPort = 23000;
    WideText hubInterface = defaultLocalSettingsHost;
    WideText hubGroup;
    std::int32_t internalPort = 24001;
    WideText internalDestination = defaultLocalSettingsHost;
    WideText internalInterface = defaultLocalSettingsHost;
    std::int32_t zelpomPort = 24100;
    WideText zelpomDestination = defaultLocalSettingsHost;
    WideText zelpomInterface = defaultLocalSettingsHost;
    std::int32_t hubCommandPort = 23001;
    WideText hubCommandDestination = defaultLocalSettingsHost;
    WideText hubCommandInterface;
    std::int32_t outlierFilterEnabled = 1;
    double minCovariance = 0.0025;
    double maxZScore = 4.0;
    std::int32_t maxIterations = 150;
    std::int32_t beaconListMode = 0;  // 0 Never Remove, 1 Auto Update, 2 Lock
    std::int32_t ledBitsIndex = 1;    // 0..3: 8, 12, 14, 16 bits
    std::int32_t screenPosition = 0;
    bool integerNetworkOrder = true;
    bool floatNetworkOrder = false;
    std::int32_t forAdapter = 1;
    std::int32_t savedScreenPosition = 0;
    bool savedIntegerNetworkOrder = true;
    bool savedFloatNetworkOrder = false;
    bool dedicatedFrame = false;
    std::int32_t sdkIndex = 0;  // 0 "SDK 2.6", 1 "SDK 2.7"
    std::int32_t heartbeat = 0;

    bool operator==(const LocalSettings&) const = default;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        ar& boost::serialization::base_object<LocalSettingsBase>(*this);
        ar& cameraPort;
        ar& cameraInterface;
        ar& cameraGroup;
        ar& hubPort;
        ar& hubInterface;
        ar& hubGroup;
        ar& internalPort;
        ar& internalDestination;
        ar& internalInterface;
        ar& zelpomPort;
        ar& zelpomDestination;
        ar& zelpomInterface;
        ar& hubCommandPort;
        ar& hubCommandDestination;
        ar& hubCommandInterface;
        ar& outlierFilterEnabled;
        ar& minCovariance;
        ar& maxZScore;
        ar& maxIterations;
        ar& beaconListMode;
        ar& ledBitsIndex;
        ar& screenPosition;
        ar& integerNetworkOrder;
        ar& floatNetworkOrder;
        ar& forAdapter;
        ar& savedScreenPosition;
        ar& savedIntegerNetworkOrder;
        ar& savedFloatNetworkOrder;
        ar& dedicatedFrame;
        // Older files lack these; the object was made with its defaults first.
        if (version >= 1)
            ar& sdkIndex;
        if (version >= 2)
            ar& heartbeat;
    }
};
VEXMARK_SERIAL_CLASS(LocalSettings, 2, track_always)
VEXMARK_EXPORT_KEY(LocalSettings, "LocalSettings")
