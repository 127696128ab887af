#pragma once
// The parser of the hub listener's datagrams.

#include "tracker/hub/hub_log.h"
#include "tracker/hub/hub_records.h"

#include <cstdint>
#include <functional>
#include <span>

namespace pontel {

// Recording channel of hub datagrams.
inline constexpr char kHubRecordingChannel = 'R';

// Checks a hub packet, keeps the hub id and session, and hands each record to
// the handler. Never reads outside the datagram or past a record.
class HubParser {
public:
    struct Hooks {
        HubLog log;
        // "Record Tracking"; the datagram is recorded before any check while it says so.
        std::function<bool()> recordTracking;
        std::function<void(char channel, std::span<const std::uint8_t>)> recordDatagram;
    };

    HubParser(HubRecordHandler& handler, Hooks hooks);

    void onHubPacket(std::span<const std::uint8_t> datagram);

    // 0 until the first accepted packet, then the last accepted packet's hub id.
    std::uint16_t hubId() const { return hubId_; }
    // 0 until a packet names a session; never goes back to 0.
    std::uint32_t sessionId() const { return sessionId_; }

private:
    void onHubSession();

    HubRecordHandler& handler_;
    Hooks hooks_;
    std::uint16_t hubId_ = 0;
    std::uint32_t sessionId_ = 0;
};

}  // namespace pontel
