/*
 * Turns each tracked frame into two outputs, an internal motion message and a ZelpoM packet.
 * processFrame first calls startFrame, which re-resolves the per-beacon records whenever the
 * beacon table, the controller state or the unique name changes. Each real beacon is then
 * positioned and written as a trackable module into packet_, and its LEDs may be captured for
 * virtual beacons, which are fitted once all real beacons are done. Records persist across frames,
 * indexed by id through recordIndex_, and the frame_ counter marks which of them belong to the
 * current frame. Header space is reserved at frame start and filled last, once the module count
 * and packet size are known.
 */
#include "tracker/frame/frame_processor.h"

#include "tracker/positioning/euler_angles.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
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
    // The negated test also catches NaN, so NaN, zero and negative sizes all give 0.
    if (!(size > 0.0f))
        return 0;
    // Clamps large sizes: 70000.0 gives 65535, while 100.7 truncates to 100 at the cast below.
    if (size >= 65535.0f)
        return 65535;
    return static_cast<std::uint16_t>(size);
}

// "1|" + unique name + "/Device0/": every motion source path up to the id.
std::string motionSourcePrefix(const std::string& uniqueName) {
    return std::to_string(trackerClientType) + "|" + uniqueName + "/Device0/";
}

}  // namespace

FrameProcessor::IdText::IdText(std::uint16_t id) {
    // The length counts the decimal digits to_chars wrote, with no terminator: 4095 gives "4095"
    // and length 4.
    length = static_cast<std::uint8_t>(std::to_chars(text, text + sizeof text, id).ptr - text);
}

// recordIndex_ holds one slot for every 16-bit id (65536 of them), all starting at noRecord, so
// recordOf finds an id by direct indexing.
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
      virtualOutOfRange_("Virtual beacon left out of a frame: its pose is beyond single precision", hooks_.print,
                         hooks_.logScheduler, core_log::CountStyle::Plain),
      recordIndex_(std::size_t{0xFFFF} + 1, noRecord) {}

// Builds the full path afresh on each call, unlike pathPrefix_, which is cached once per unique
// name.
std::string FrameProcessor::motionSourcePath(std::uint16_t id) const {
    return motionSourcePrefix(settings_.uniqueName) + std::to_string(id);
}

// Captures everything the records were resolved from; a record's detail, LED model and properties
// hold only while these compare equal. Without a controller, only the table revision is filled in
// and the other fields keep their defaults.
FrameProcessor::RecordSources FrameProcessor::currentSources() const {
    RecordSources sources;
    sources.controller = controller_;
    if (controller_) {
        sources.config = controller_->cameraConfig();
        sources.configRevision = controller_->configRevision();
        sources.trackingModeOne = controller_->trackingModeOne();
        sources.chapter = controller_->chapter();
    }
    sources.tableRevision = beacons_.revision();
    return sources;
}

// Resets only the index slots of existing records instead of refilling all 65536. An empty path
// order counts as sorted.
void FrameProcessor::dropRecords() {
    for (const BeaconRecord& record : records_)
        recordIndex_[record.id] = noRecord;
    records_.clear();
    pathOrder_.clear();
    pathOrderSorted_ = true;
}

// Returns the index of the record for `id`, creating and resolving one on first use since the last
// drop. The detail and LED model come from the beacon table; the properties come from the
// controller, under the cached prefix.
std::uint32_t FrameProcessor::recordOf(std::uint16_t id) {
    std::uint32_t& index = recordIndex_[id];
    if (index != noRecord)
        return index;
    // The reference into recordIndex_ stays valid because that vector never resizes.
    index = static_cast<std::uint32_t>(records_.size());
    BeaconRecord& record = records_.emplace_back();
    record.id = id;
    record.detail = beacons_.findDetail(id);
    record.ledModel = beacons_.mutableLedModel(id);
    record.properties = resolveBeaconProperties(controller_, pathPrefix_ + std::to_string(id));
    record.name = IdText(id);
    // The order stays sorted only while each new name sorts after the last one as text. For
    // example, ids 9 then 10 give "9" then "10", and "10" < "9", so the order is marked unsorted.
    if (!pathOrder_.empty() && records_[pathOrder_.back()].name.view() > record.name.view())
        pathOrderSorted_ = false;
    pathOrder_.push_back(index);
    return index;
}

// The first touch in a frame clears the LEDs, position and orientation and counts the record in
// frameBeacons_. Later touches in the same frame, such as a virtual beacon sharing a real id, keep
// what is already there.
FrameProcessor::BeaconRecord& FrameProcessor::frameRecord(std::uint16_t id) {
    BeaconRecord& record = records_[recordOf(id)];
    if (record.frame != frame_) {
        record.frame = frame_;
        record.leds = BeaconLeds{};
        record.position.reset();
        record.orientation.reset();
        ++frameBeacons_;
    }
    return record;
}

void FrameProcessor::startFrame(std::uint32_t frameNumber) {
    // Counting frames lets each record's `frame` field identify this frame's records without
    // clearing them; lastMessage treats 0 as no frame yet.
    ++frame_;
    frameBeacons_ = 0;
    frameNumber_ = frameNumber;
    timedModules_ = settings_.forAdapter != 0;
    // dataLogOn is only called when a data printer exists, and its answer holds for the whole
    // frame.
    writeDataLog_ = hooks_.printData && hooks_.dataLogOn && hooks_.dataLogOn();

    // The records follow the beacon table, the controller and the unique name.
    const RecordSources sources = currentSources();
    // Records are dropped and re-resolved on the first frame, on any change of sources, and on a
    // change of unique name, because the name is part of every path used to look up properties.
    if (!recordsResolved_ || !(sources == recordSources_) || uniqueName_ != settings_.uniqueName) {
        dropRecords();
        recordsResolved_ = true;
        recordSources_ = sources;
        uniqueName_ = settings_.uniqueName;
        pathPrefix_ = motionSourcePrefix(uniqueName_);
    }
    // Capture is on only when a virtual table exists and maps at least one LED; otherwise real
    // beacons skip the per-LED lookup.
    captureVirtual_ = virtualBeacons_ && !virtualBeacons_->ledToVirtualBeacon().empty();

    packet_.clear();
    // Reserves zelpoHeaderSize bytes at the start; sendZelpo writes into them through data() once
    // the count and size are known.
    packet_.setEnd(packet_.room(zelpoHeaderSize) + zelpoHeaderSize);  // the header is written last
    moduleCount_ = 0;
    virtualCaptures_.clear();
}

void FrameProcessor::processFrame(const FrameBeaconMap& frame, std::uint32_t frameNumber) {
    startFrame(frameNumber);
    // Byte orders and the screen-position flag are read from settings on every frame.
    const ZelpoWriter writer(
        ZelpoFormat{settings_.integerNetworkOrder, settings_.floatNetworkOrder, settings_.screenPosition != 0, true});
    // Real beacons go first because their LEDs fill virtualCaptures_; both sends follow once all
    // modules and records for this frame exist.
    for (const auto& entry : frame)
        processRealBeacon(entry.beaconId, entry.beacon, writer);
    if (!virtualCaptures_.empty())
        processVirtualBeacons(writer);
    sendInternal(frame);
    sendZelpo(writer);
}

void FrameProcessor::processRealBeacon(std::uint16_t id, const OrgBeacon& beacon, const ZelpoWriter& writer) {
    BeaconRecord& record = frameRecord(id);
    const FrameBeaconProperties& properties = record.properties;

    BeaconLeds& leds = record.leds;
    std::array<std::uint16_t, 3> latencies{};
    float largestSize = 0.0f;
    int ledCount = 0;
    // Each of the three slots keeps its index, so absent slots leave gaps: an LED in slot 2 is
    // written as LED 2.
    for (int index = 0; index < 3; ++index) {
        const std::optional<OrgLED>& led = beacon.leds[static_cast<std::size_t>(index)];
        if (!led)
            continue;
        if (captureVirtual_) {
            // Stores the raw position, without the offset, plus the capture order, which later
            // breaks ties between captures of one LED.
            if (const VirtualBeaconInfo* info = virtualBeacons_->virtualBeaconForLed(led->ledId))
                virtualCaptures_.push_back({info->beaconId, led->ledId,
                                            static_cast<std::uint32_t>(virtualCaptures_.size()),
                                            Vector3f(led->x, led->y, led->z)});
        }
        // The offset is added for positioning and logging and subtracted again when the centroid
        // and LEDs are written.
        const Vector3d p = Vector3d(led->x, led->y, led->z) + properties.offset;
        if (led->size > largestSize)
            largestSize = led->size;
        logDetail("position", led->ledId, p.x(), p.y(), p.z());
        leds.set(index, p);
        latencies[static_cast<std::size_t>(index)] = latencyOf(led->size);
        ++ledCount;
    }

    // Without a table detail, the LEDs still go into the internal message, but no position,
    // orientation or ZelpoM module is produced.
    if (!record.detail)
        return;
    // The positioning learns the beacon's LED model as it goes.
    const std::optional<Vector3d> position = beaconPosition(properties.positionMode, leds, *record.ledModel);
    // A failed positioning likewise leaves the beacon in the internal message with its LEDs only.
    if (!position)
        return;
    record.position = *position;
    logDetail("centroid", id, position->x(), position->y(), position->z());

    const bool hasOrientation = properties.sendOrientation && record.detail->orientation.has_value();
    bool hasEuler = false;
    Vector3d angles;
    if (hasOrientation) {
        record.orientation = *record.detail->orientation;
        if (!properties.suppressEuler) {
            angles = outputEulerAngles(record.orientation->toRotationMatrix());
            // A NaN first angle means no usable angles, so the Euler sub-module is left out while
            // the quaternion is still written.
            hasEuler = !std::isnan(angles.x());
        }
    }

    // The trackable module, laid out in the packet: centroid, quaternion and
    // Euler angles when there are, then the LEDs.
    const std::uint8_t type = timedModules_ ? zelpoTimedTrackable : zelpoTrackable;
    // For example, with orientation, Euler angles and two LEDs, the size is head + centroid +
    // quaternion + Euler + 2 LED sizes, and there are 1+1+1+2 = 5 sub-modules.
    const std::size_t size = ZelpoWriter::trackableHeadSize(type, record.name.length) + zelpoCentroidSize +
                             (hasOrientation ? zelpoQuaternionSize : 0) + (hasEuler ? zelpoEulerSize : 0) +
                             zelpoLedSize * static_cast<std::size_t>(ledCount);
    const auto subModules = static_cast<std::uint8_t>(1 + int(hasOrientation) + int(hasEuler) + ledCount);
    // Room is made once, for the exact size, and the returned pointer is used through to setEnd
    // before any other room call.
    std::uint8_t* at = packet_.room(size);
    at = writer.putTrackableHead(at, type, static_cast<std::uint16_t>(size), record.name.view(), frameNumber_,
                                 subModules);
    at = writer.putCentroid(at, latencyOf(largestSize), *position - properties.offset);
    if (hasOrientation) {
        at = writer.putQuaternion(at, 1, *record.orientation);
        if (hasEuler)
            at = writer.putEuler(at, 1, angles);
    }
    // Each LED gets its own latency from its size, while the centroid's latency comes from the
    // largest LED.
    for (std::size_t index = 0; index < 3; ++index)
        if (leds.present[index])
            at = writer.putLed(at, latencies[index], leds.position[index] - properties.offset,
                               static_cast<std::uint8_t>(index));
    packet_.setEnd(at);
    ++moduleCount_;
}

// Groups this frame's captures by virtual id and fits a pose for each group. Each fitted beacon is
// written as a trackable with two sub-modules, a centroid and a quaternion.
void FrameProcessor::processVirtualBeacons(const ZelpoWriter& writer) {
    // Ascending virtual id, then LED id; of two captures of one LED the later wins.
    std::sort(virtualCaptures_.begin(), virtualCaptures_.end(), [](const VirtualCapture& a, const VirtualCapture& b) {
        if (a.virtualId != b.virtualId)
            return a.virtualId < b.virtualId;
        if (a.ledId != b.ledId)
            return a.ledId < b.ledId;
        return a.order < b.order;
    });
    // Each pass spans one virtual id from begin to end. After the sort, equal LED ids sit next to
    // each other, so comparing with the last kept LED keeps only the latest capture: captures of
    // LED 7 in order 2 and then 5 leave the position from order 5.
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

        // Without a pose, nothing is logged or written and no record is created for this id.
        const std::optional<VirtualPose> pose = virtualBeacons_->fitVirtualBeacon(id, visibleLeds_);
        if (!pose)
            continue;
        // Uses recordOf, not frameRecord: the properties are needed before deciding whether the
        // beacon enters the frame, so a beacon left out is not counted in frameBeacons_.
        const FrameBeaconProperties& properties = records_[recordOf(id)].properties;
        Vector3f sum = Vector3f::Zero();
        for (const LedPoint& led : visibleLeds_)
            sum += led.position;
        // Each group holds at least one capture, so the divisor is at least 1.
        const Vector3f centroid = sum / static_cast<float>(visibleLeds_.size());
        // The property rotation is applied after the fitted orientation, and the offset is turned
        // by that combined rotation before it is added to the fitted position.
        const Quaternionf q = pose->orientation * properties.rotation.cast<float>();
        const Vector3f position = pose->position + q * properties.offset.cast<float>();
        // Finite properties whose result is not finite in single precision (an
        // offset or rotation beyond its range, or markers too far out for it):
        // left out rather than sent as infinities. Properties that are not
        // finite themselves go through as they always have.
        const bool finite = centroid.allFinite() && q.coeffs().allFinite() && position.allFinite();
        if (!finite && properties.allFinite()) [[unlikely]] {
            virtualOutOfRange_.count();
            continue;
        }

        for (const LedPoint& led : visibleLeds_)
            logDetail("position", led.ledId, led.position.x(), led.position.y(), led.position.z());
        logDetail("centroid", id, centroid.x(), centroid.y(), centroid.z());
        // A virtual id that is also a real beacon's shares its record, as they
        // share the path: the virtual beacon's results replace the real one's.
        BeaconRecord& record = frameRecord(id);
        // The record keeps the offset position, while the packet below carries the centroid of the
        // raw LEDs with latency 0.
        record.position = Vector3d(position.cast<double>());
        record.orientation = Quaterniond(q.cast<double>());

        const std::uint8_t type = timedModules_ ? zelpoTimedTrackable : zelpoTrackable;
        const std::size_t size =
            ZelpoWriter::trackableHeadSize(type, record.name.length) + zelpoCentroidSize + zelpoQuaternionSize;
        std::uint8_t* at = packet_.room(size);
        at = writer.putTrackableHead(at, type, static_cast<std::uint16_t>(size), record.name.view(), frameNumber_, 2);
        at = writer.putCentroid(at, 0, centroid.cast<double>());
        at = writer.putQuaternion(at, 1, q.cast<double>());
        packet_.setEnd(at);
        ++moduleCount_;

        // All three LED slots receive the centroid, so the internal message and lastMessage show
        // three LEDs at that point for a virtual beacon.
        const Vector3d c = centroid.cast<double>();
        for (int index = 0; index < 3; ++index)
            record.leds.set(index, c);
    }
}

void FrameProcessor::sendInternal(const FrameBeaconMap& frame) {
    // Skips when the input frame is empty, when no record was touched, or when the output is not
    // ready.
    if (frame.empty() || frameBeacons_ == 0 || !internalOutput_.ready())
        return;
    // pathOrder_ also holds records from earlier frames; they are filtered out below by comparing
    // their frame with frame_.
    if (!pathOrderSorted_) {  // records were added out of path order
        std::sort(pathOrder_.begin(), pathOrder_.end(), [this](std::uint32_t a, std::uint32_t b) {
            return records_[a].name.view() < records_[b].name.view();
        });
        pathOrderSorted_ = true;
    }
    // The count given up front equals the number of records written below: frameRecord counts each
    // record exactly once when it marks it with frame_.
    internalWriter_.begin(vexmark::protocol::PROTOCOL_VERSION, uniqueName_, frameBeacons_);
    for (const std::uint32_t index : pathOrder_) {
        const BeaconRecord& record = records_[index];
        if (record.frame != frame_)
            continue;
        // The beacon points into records_, which is not modified during this loop.
        PontelDataWriter::Beacon beacon;
        if (record.position)
            beacon.position = &*record.position;
        if (record.orientation)
            beacon.orientation = &*record.orientation;
        for (std::size_t i = 0; i < 3; ++i)
            if (record.leds.present[i])
                beacon.leds[i] = &record.leds.position[i];
        internalWriter_.beacon(pathPrefix_, record.name.view(), beacon);
    }
    internalWriter_.end(frameNumber_);
    const std::span<const std::uint8_t> encoded = internalWriter_.bytes();
    // Handing the socket a datagram it cannot send would close the endpoint.
    if (encoded.size() > maxDatagramBytes) {
        internalTooLarge_.count();
        return;
    }
    // The next sequence is stored on the output before the send and passed with it as the tag.
    const int tag = nextSendSequence(internalOutput_.sequence());
    internalOutput_.setSequence(tag);
    internalOutput_.send(encoded, tag);
}

void FrameProcessor::sendZelpo(const ZelpoWriter& writer) {
    const bool heartbeat = settings_.heartbeat != 0;
    // With heartbeat on, a header-only packet goes out even when the frame has no modules.
    if (moduleCount_ == 0 && !heartbeat)
        return;
    if (!zelpomOutput_.ready())
        return;
    // The module count goes into an 8-bit header field, so past the limit the whole packet is
    // dropped and counted rather than truncated.
    if (moduleCount_ > zelpoMaxModules) {
        tooManyModules_.count();
        return;
    }
    // The size field is 16 bits wide; a larger packet is not sent and not counted.
    if (packet_.size() > 0xFFFF)
        return;
    // The header carries the output's current sequence while the send uses the next one. The
    // context is the chapter, or -1 without a controller.
    const int sequence = zelpomOutput_.sequence();
    const std::int32_t context = controller_ ? controller_->chapter() : -1;
    writer.putHeader(packet_.data(), static_cast<std::uint32_t>(sequence), context,
                     static_cast<std::uint8_t>(moduleCount_), static_cast<std::uint16_t>(packet_.size()));
    const int tag = nextSendSequence(sequence);
    zelpomOutput_.setSequence(tag);
    zelpomOutput_.send(packet_.bytes(), tag);
}

// Rebuilds the last frame's data from the records, keyed by full path. Before any frame, the data
// keeps its defaults and holds no beacons.
vexmark::protocol::PontelDataMessage FrameProcessor::lastMessage() const {
    auto data = boost::make_shared<vexmark::PontelData>();
    if (frame_ != 0) {
        data->clientName = uniqueName_;
        data->frameNumber = frameNumber_;
        for (const BeaconRecord& record : records_) {
            if (record.frame != frame_)
                continue;
            auto beacon = boost::shared_ptr<vexmark::PontelBeaconData>(new vexmark::PontelBeaconData);
            if (record.position)
                beacon->position = *record.position;
            if (record.orientation)
                beacon->orientation = *record.orientation;
            for (std::uint32_t i = 0; i < 3; ++i)
                if (record.leds.present[i])
                    beacon->ledPositions[i] = record.leds.position[i];
            data->beacons[pathPrefix_ + std::string(record.name.view())] = beacon;
        }
    }
    vexmark::protocol::PontelDataMessage message;
    message.data.assign(1, data);
    return message;
}

// Formats one detail line and passes a copy held in dataLine_ to printData. A negative or zero
// snprintf result prints nothing, and the copied length never exceeds the buffer minus its
// terminator.
void FrameProcessor::writeDetail(const char* what, int id, double x, double y, double z) {
    // Wide enough for three of the longest doubles "%3.2lf" can print.
    char line[1100];
    const int n = std::snprintf(line, sizeof line, "\t %s %d : pos = [%3.2lf,%3.2lf,%3.2lf]\n", what, id, x, y, z);
    if (n <= 0)
        return;
    dataLine_.assign(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
    hooks_.printData(dataLine_);
}

}  // namespace pontel
