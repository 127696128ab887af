#pragma once

#include "core/led/led_mapping_info.h"
#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/testing/manual_scheduler.h"
#include "core/zelpom/zelpo_reader.h"
#include "tracker/frame/frame_processor.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frame_test {

using Bytes = std::vector<std::uint8_t>;

// A sender endpoint that keeps what is sent.
class RecordingSender : public pontel::MotionSender {
public:
    struct Datagram {
        Bytes bytes;
        int tag;
    };

    bool isReady = true;
    int seq = 0;
    std::vector<Datagram> sent;

    bool ready() const override { return isReady; }
    int sequence() const override { return seq; }
    void setSequence(int s) override { seq = s; }
    void send(std::span<const std::uint8_t> datagram, int tag) override {
        sent.push_back({Bytes(datagram.begin(), datagram.end()), tag});
    }
};

// What the per-frame road reads and where it writes, with the 12-bit LED set.
struct Stage {
    LEDMappingInfo ledSet;
    pontel::BeaconTable table{ledSet, {}};
    std::vector<std::string> log;
    std::vector<std::string> dataLog;
    core_testing::ManualScheduler time;
    pontel::VirtualBeaconTable virtualBeacons{[this](const std::string& line) { log.push_back(line); }, {}};
    LocalSettings settings;
    bool dataLogOn = false;  // the window's "Write to File" and "Display Log Data"
    RecordingSender internal;
    RecordingSender zelpom;
    pontel::ControllerSnapshot controller;

    Stage() { ledSet.loadPatternSet(12); }
};

// Forces the byte-order options the way the dialog leaves them with "For Adapter" on.
inline void adapterDefaults(LocalSettings& s) {
    s.forAdapter = 1;
    s.integerNetworkOrder = false;
    s.floatNetworkOrder = false;
    s.screenPosition = 0;
}

inline boost::shared_ptr<BeaconProperties> properties(
    const Eigen::Vector3d& offset, bool sendOrientation, int mode,
    const Eigen::Quaterniond& rotation = Eigen::Quaterniond::Identity()) {
    auto p = boost::make_shared<BeaconProperties>();
    p->offset = offset;
    p->sendOrientation = sendOrientation;
    p->positionMode = mode;
    p->rotation = rotation;
    return p;
}

// The stage with a frame processor over it.
struct Fixture : Stage {
    pontel::FrameProcessor processor{table, &virtualBeacons, settings, internal, zelpom, hooks()};

    pontel::FrameProcessor::Hooks hooks() {
        return {[this](const std::string& line) { log.push_back(line); },
                [this](const std::string& line) { dataLog.push_back(line); }, time.scheduler(),
                [this] { return dataLogOn; }};
    }

    // A table record whose LED ids are 3 id + 1 .. 3 id + 3.
    pontel::BeaconDetail& addBeacon(std::uint16_t id) {
        return *table.createBeacon(id, {3 * id + 1, 3 * id + 2, 3 * id + 3}, 0);
    }

    // The configuration, to be changed in place: counted as a change.
    NaturalPointConfig& config() {
        if (!controller.config)
            controller.config = boost::make_shared<NaturalPointConfig>();
        ++controller.revision;
        return const_cast<NaturalPointConfig&>(*controller.config);
    }
    void useController() { processor.setController(&controller); }

    std::optional<pontel::ZelpoPacketView> lastPacket() const {
        if (zelpom.sent.empty())
            return std::nullopt;
        return pontel::readZelpoPacket(zelpom.sent.back().bytes);
    }
};

// Files an LED in the frame beacon map, in tracker axes with size 100.
inline void file(pontel::FrameBeaconMap& map, std::uint16_t beaconId, int index, int ledId, float x, float y, float z,
                 float size = 100.0f) {
    map.findOrInsert(beaconId).leds[static_cast<std::size_t>(index)] = pontel::OrgLED{ledId, x, y, z, size};
}

// The PontelData of an internal datagram, through the codec.
inline boost::shared_ptr<vexmark::PontelData> decodeInternal(const Bytes& datagram) {
    const std::vector<char> payload(datagram.begin(), datagram.end());
    const std::unique_ptr<vexmark::protocol::AbstractMessage> message = vexmark::protocol::decodeMessage(payload);
    auto* data = dynamic_cast<vexmark::protocol::PontelDataMessage*>(message.get());
    if (!data || data->data.size() != 1)
        return nullptr;
    return data->data.front();
}

}  // namespace frame_test
