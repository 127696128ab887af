#include "tracker/frame/frame_processor.h"

#include "core/protocol/messages/codec.h"
#include "tracker/positioning/beacon_positioning.h"
#include "tracker/positioning/euler_angles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>

namespace pontel {

namespace {

using Eigen::Quaterniond;
using Eigen::Quaternionf;
using Eigen::Vector3d;
using Eigen::Vector3f;

// A marker size as a latency: truncated toward zero. Sizes are 100 on this
// road; the guard only keeps a float-to-integer conversion defined.
std::uint16_t latencyOf(float size) {
    if (!(size > 0.0f))
        return 0;
    if (size >= 65535.0f)
        return 65535;
    return static_cast<std::uint16_t>(size);
}

// Makes `positions` hold exactly the LEDs marked present, reusing its nodes.
void setLedPositions(std::map<std::uint32_t, Vector3d>& positions, const std::array<bool, 3>& present,
                     const std::array<Vector3d, 3>& values) {
    for (std::uint32_t index = 0; index < 3; ++index) {
        if (!present[index]) {
            positions.erase(index);
            continue;
        }
        auto it = positions.find(index);
        if (it != positions.end())
            it->second = values[index];
        else
            positions.emplace(index, values[index]);
    }
}

// "1|" + unique name + "/Device0/": every motion source path up to the id.
std::string motionSourcePrefix(const std::string& uniqueName) {
    return std::to_string(trackerClientType) + "|" + uniqueName + "/Device0/";
}

// Decimal id, the name of a trackable module.
struct IdText {
    char text[8];
    std::size_t length;
    explicit IdText(std::uint16_t id) {
        length = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, id).ptr - text);
    }
    std::string_view view() const { return {text, length}; }
};

}  // namespace

FrameProcessor::FrameProcessor(BeaconTable& beacons, VirtualBeaconTable* virtualBeacons, const LocalSettings& settings,
                               MotionSender& internalOutput, MotionSender& zelpomOutput, Hooks hooks)
    : beacons_(beacons),
      virtualBeacons_(virtualBeacons),
      settings_(settings),
      internalOutput_(internalOutput),
      zelpomOutput_(zelpomOutput),
      hooks_(std::move(hooks)),
      tooManyModules_("ZelpoM packet not sent: more than 254 trackable modules", hooks_.print, hooks_.logScheduler),
      internalTooLarge_("Internal motion message not sent: larger than one datagram", hooks_.print,
                        hooks_.logScheduler),
      data_(new vexmark::PontelData) {
    message_.data.assign(1, data_);
}

std::string FrameProcessor::motionSourcePath(std::uint16_t id) const {
    return motionSourcePrefix(settings_.uniqueName) + std::to_string(id);
}

const std::string& FrameProcessor::pathOf(std::uint16_t id) {
    path_.resize(pathPrefixLength_);
    const IdText text(id);
    path_.append(text.view());
    return path_;
}

vexmark::PontelBeaconData& FrameProcessor::beaconData(const std::string& path) {
    BeaconDataMap& map = data_->beacons;
    if (spareBeaconData_.empty()) {
        auto [it, inserted] = map.try_emplace(path);
        if (inserted)
            it->second.reset(new vexmark::PontelBeaconData);
        return *it->second;
    }
    // One search for find-or-insert: the spare entry goes in under the path
    // unless the path is there already.
    BeaconDataMap::node_type& spare = spareBeaconData_.back();
    spare.key() = path;
    auto result = map.insert(std::move(spare));
    if (!result.inserted) {
        spare = std::move(result.node);
        return *result.position->second;
    }
    spareBeaconData_.pop_back();
    vexmark::PontelBeaconData& data = *result.position->second;
    // A fresh entry: nothing of the frame it last served stays. The LED map is
    // left to the caller, which sets it whole and so keeps its nodes.
    data.buttons.clear();
    data.battery.reset();
    data.position.reset();
    data.orientation.reset();
    return data;
}

void FrameProcessor::startFrame(std::uint32_t frameNumber) {
    frameNumber_ = frameNumber;
    timedModules_ = settings_.forAdapter != 0;
    writeDataLog_ = settings_.writeToFile && hooks_.printData;

    // The unique name is read once per frame; the path prefix follows it.
    if (pathPrefixLength_ == 0 || pathPrefixName_ != settings_.uniqueName) {
        pathPrefixName_ = settings_.uniqueName;
        path_ = motionSourcePrefix(pathPrefixName_);
        pathPrefixLength_ = path_.size();
    }
    captureVirtual_ = virtualBeacons_ && !virtualBeacons_->ledToVirtualBeacon().empty();

    vexmark::PontelData& data = *data_;
    data.clientName = settings_.uniqueName;
    data.secondText.clear();
    data.firstValue = 0.0;
    data.secondValue = 0.0;
    data.frameNumber = frameNumber;
    // The entries of the last frame are kept for reuse, their maps included.
    while (!data.beacons.empty())
        spareBeaconData_.push_back(data.beacons.extract(data.beacons.begin()));

    payload_.clear();
    moduleCount_ = 0;
    virtualCaptures_.clear();
}

void FrameProcessor::processFrame(const FrameBeaconMap& frame, std::uint32_t frameNumber) {
    startFrame(frameNumber);
    const ZelpoWriter writer(
        ZelpoFormat{settings_.integerNetworkOrder, settings_.floatNetworkOrder, settings_.screenPosition != 0});
    for (const auto& entry : frame)
        processRealBeacon(entry.beaconId, entry.beacon, writer);
    if (!virtualCaptures_.empty())
        processVirtualBeacons(writer);
    sendInternal(frame);
    sendZelpo(writer);
}

void FrameProcessor::processRealBeacon(std::uint16_t id, const OrgBeacon& beacon, const ZelpoWriter& writer) {
    const BeaconDetail* detail = beacons_.findDetail(id);
    const std::string& path = pathOf(id);
    vexmark::PontelBeaconData& data = beaconData(path);
    const FrameBeaconProperties properties = resolveBeaconProperties(controller_, path);

    BeaconLeds leds;
    float largestSize = 0.0f;
    std::uint8_t subModules = 0;
    ledModules_.clear();
    for (int index = 0; index < 3; ++index) {
        const std::optional<OrgLED>& led = beacon.leds[static_cast<std::size_t>(index)];
        if (!led)
            continue;
        if (captureVirtual_) {
            if (const VirtualBeaconInfo* info = virtualBeacons_->virtualBeaconForLed(led->ledId))
                virtualCaptures_.push_back({info->beaconId, led->ledId,
                                            static_cast<std::uint32_t>(virtualCaptures_.size()),
                                            Vector3f(led->x, led->y, led->z)});
        }
        const Vector3d p = Vector3d(led->x, led->y, led->z) + properties.offset;
        if (led->size > largestSize)
            largestSize = led->size;
        logDetail("position", led->ledId, p.x(), p.y(), p.z());
        leds.set(index, p);
        writer.appendLed(ledModules_, latencyOf(led->size), p - properties.offset, static_cast<std::uint8_t>(index));
        ++subModules;
    }
    setLedPositions(data.ledPositions, leds.present, leds.position);

    if (!detail)
        return;
    // The positioning learns the beacon's LED model as it goes.
    const std::optional<Vector3d> position =
        beaconPosition(properties.positionMode, leds, *beacons_.mutableLedModel(id));
    if (!position)
        return;
    data.position = *position;
    logDetail("centroid", id, position->x(), position->y(), position->z());

    const bool hasOrientation = properties.sendOrientation && detail->orientation.has_value();
    headModules_.clear();
    writer.appendCentroid(headModules_, latencyOf(largestSize), *position - properties.offset);
    ++subModules;
    if (hasOrientation) {
        const Quaterniond& q = *detail->orientation;
        data.orientation = q;
        writer.appendQuaternion(headModules_, 1, q);
        ++subModules;
        if (!properties.suppressEuler) {
            const Vector3d angles = outputEulerAngles(q.toRotationMatrix());
            if (!std::isnan(angles.x())) {
                writer.appendEuler(headModules_, 1, angles);
                ++subModules;
            }
        }
    }
    appendModule(writer, id, subModules, headModules_, ledModules_);
}

void FrameProcessor::processVirtualBeacons(const ZelpoWriter& writer) {
    // Ascending virtual id, then LED id; of two captures of one LED the later wins.
    std::sort(virtualCaptures_.begin(), virtualCaptures_.end(), [](const VirtualCapture& a, const VirtualCapture& b) {
        if (a.virtualId != b.virtualId)
            return a.virtualId < b.virtualId;
        if (a.ledId != b.ledId)
            return a.ledId < b.ledId;
        return a.order < b.order;
    });
    for (std::size_t begin = 0; begin < virtualCaptures_.size();) {
        const std::uint16_t id = virtualCaptures_[begin].virtualId;
        visibleLeds_.clear();
        std::size_t end = begin;
        for (; end < virtualCaptures_.size() && virtualCaptures_[end].virtualId == id; ++end) {
            const VirtualCapture& c = virtualCaptures_[end];
            if (!visibleLeds_.empty() && visibleLeds_.back().ledId == c.ledId)
                visibleLeds_.back().position = c.position;
            else
                visibleLeds_.push_back({c.ledId, c.position});
        }
        begin = end;

        const std::optional<VirtualPose> pose = virtualBeacons_->fitVirtualBeacon(id, visibleLeds_);
        if (!pose)
            continue;
        const std::string& path = pathOf(id);
        vexmark::PontelBeaconData& data = beaconData(path);
        const FrameBeaconProperties properties = resolveBeaconProperties(controller_, path);

        Vector3f sum = Vector3f::Zero();
        for (const LedPoint& led : visibleLeds_) {
            logDetail("position", led.ledId, led.position.x(), led.position.y(), led.position.z());
            sum += led.position;
        }
        const Vector3f centroid = sum / static_cast<float>(visibleLeds_.size());
        logDetail("centroid", id, centroid.x(), centroid.y(), centroid.z());

        const Quaternionf q = pose->orientation * properties.rotation.cast<float>();
        const Vector3f position = pose->position + q * properties.offset.cast<float>();
        data.position = Vector3d(position.cast<double>());
        data.orientation = Quaterniond(q.cast<double>());

        headModules_.clear();
        writer.appendCentroid(headModules_, 0, centroid.cast<double>());
        writer.appendQuaternion(headModules_, 1, q.cast<double>());
        appendModule(writer, id, 2, headModules_, {});

        const Vector3d c = centroid.cast<double>();
        setLedPositions(data.ledPositions, {true, true, true}, {c, c, c});
    }
}

void FrameProcessor::appendModule(const ZelpoWriter& writer, std::uint16_t id, std::uint8_t subModuleCount,
                                  std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    const IdText name(id);
    if (writer.appendTrackable(payload_, timedModules_ ? zelpoTimedTrackable : zelpoTrackable, name.view(),
                               frameNumber_, subModuleCount, {first, second}))
        ++moduleCount_;
}

void FrameProcessor::sendInternal(const FrameBeaconMap& frame) {
    if (frame.empty() || data_->beacons.empty() || !internalOutput_.ready())
        return;
    if (!internalWriter_.write(message_, encoded_)) {
        const std::vector<char> bytes = vexmark::protocol::encodeMessage(message_);
        encoded_.assign(bytes.begin(), bytes.end());
    }
    // Handing the socket a datagram it cannot send would close the endpoint.
    if (encoded_.size() > maxDatagramBytes) {
        internalTooLarge_.count();
        return;
    }
    const int tag = nextSendSequence(internalOutput_.sequence());
    internalOutput_.setSequence(tag);
    internalOutput_.send(encoded_, tag);
}

void FrameProcessor::sendZelpo(const ZelpoWriter& writer) {
    const bool heartbeat = settings_.heartbeat != 0;
    if (moduleCount_ == 0 && !heartbeat)
        return;
    if (!zelpomOutput_.ready())
        return;
    if (moduleCount_ > zelpoMaxModules) {
        tooManyModules_.count();
        return;
    }
    const int sequence = zelpomOutput_.sequence();
    const std::int32_t context = controller_ ? controller_->chapter() : -1;
    if (!writer.writePacket(packet_, static_cast<std::uint32_t>(sequence), context,
                            static_cast<std::uint8_t>(moduleCount_), payload_))
        return;
    const int tag = nextSendSequence(sequence);
    zelpomOutput_.setSequence(tag);
    zelpomOutput_.send(packet_, tag);
}

void FrameProcessor::logDetail(const char* what, int id, double x, double y, double z) {
    if (!writeDataLog_)
        return;
    // Wide enough for three of the longest doubles "%3.2lf" can print.
    char line[1100];
    const int n = std::snprintf(line, sizeof line, "\t %s %d : pos = [%3.2lf,%3.2lf,%3.2lf]\n", what, id, x, y, z);
    if (n <= 0)
        return;
    dataLine_.assign(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
    hooks_.printData(dataLine_);
}

}  // namespace pontel
