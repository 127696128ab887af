#pragma once
// Commands of the tracker to the beacon radio hub.

#include "tracker/frame/motion_sender.h"
#include "tracker/hub/hub_log.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pontel {

inline constexpr int kPowerModeBeacons = 12;
inline constexpr std::uint8_t kPowerMode = 23;

// Power mode and summary request on the "Chronode Command Sender". The
// sender's sequence numbers the records; the hub id is the one the parser kept.
class HubCommands {
public:
    HubCommands(MotionSender& commandSender, std::function<std::uint16_t()> hubId, HubLog log);

    // Button "IMU To USB ": one power-mode packet for each of the first twelve beacon slots.
    void sendPowerMode();
    // Button "USB Connect".
    void sendSummaryRequest();
    // Header around `record`, sent with the sender's current sequence as tag.
    void sendHubCommand(std::uint16_t hubId, std::span<const std::uint8_t> record);

private:
    std::uint32_t nextSequence();

    MotionSender& sender_;
    std::function<std::uint16_t()> hubId_;
    HubLog log_;
    std::vector<std::uint8_t> packet_;
};

}  // namespace pontel
