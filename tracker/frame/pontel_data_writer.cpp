#include "tracker/frame/pontel_data_writer.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace pontel {

namespace {

static_assert(std::endian::native == std::endian::little, "the archive is written in the host's little-endian order");

// Class versions the archive records for each class.
constexpr std::uint32_t messageVersion = 2;
constexpr std::uint32_t sharedPtrVersion = 1;
constexpr std::uint32_t beaconDataVersion = 3;
// Class ids of the two pointed-to classes: the message, its base, the vector,
// the pointer and PontelData come first (0..4), then the beacon map, its
// pair and the pointer before the beacon data (5..7).
constexpr std::int16_t pontelDataClassId = 4;
constexpr std::int16_t beaconDataClassId = 8;

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i16(std::int16_t v) { raw(&v, sizeof v); }
    void f32(float v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
    // Tracking flag and class version, written where a class first occurs.
    void classInfo(bool& seen, std::uint8_t tracking = 0, std::uint32_t version = 0) {
        if (seen)
            return;
        seen = true;
        u8(tracking);
        u32(version);
    }

private:
    void raw(const void* p, std::size_t n) {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        out_.insert(out_.end(), bytes, bytes + n);
    }
    std::vector<std::uint8_t>& out_;
};

// Classes that have occurred in the archive so far.
struct Seen {
    bool pair = false, beaconPointer = false, beaconData = false;
    bool optionalVector = false, vector3 = false, optionalQuaternion = false, quaternion = false;
    bool ledMap = false, ledPair = false, buttonMap = false, buttonPair = false, optionalFloat = false;
    bool optionalFrameNumber = false;
};

void writeVector3(Writer& w, Seen& seen, const Eigen::Vector3d& v) {
    w.classInfo(seen.vector3);
    w.f64(v.x());
    w.f64(v.y());
    w.f64(v.z());
}

void writeBeaconData(Writer& w, Seen& seen, const vexmark::PontelBeaconData& b) {
    w.classInfo(seen.optionalVector);
    w.u8(b.position ? 1 : 0);
    if (b.position) {
        w.u32(0);  // item version
        writeVector3(w, seen, *b.position);
    }
    w.classInfo(seen.optionalQuaternion);
    w.u8(b.orientation ? 1 : 0);
    if (b.orientation) {
        w.u32(0);
        if (!seen.quaternion) {
            seen.quaternion = true;
            w.u8(0);  // the quaternion, then its coefficient 4-vector
            w.u32(0);
            w.u8(0);
            w.u32(0);
        }
        const auto& c = b.orientation->coeffs();
        for (int i = 0; i < 4; ++i)
            w.f64(c[i]);
    }
    w.classInfo(seen.ledMap);
    w.u32(static_cast<std::uint32_t>(b.ledPositions.size()));
    w.u32(0);
    for (const auto& [index, p] : b.ledPositions) {
        w.classInfo(seen.ledPair);
        w.u32(index);
        writeVector3(w, seen, p);
    }
    w.classInfo(seen.buttonMap);
    w.u32(static_cast<std::uint32_t>(b.buttons.size()));
    w.u32(0);
    for (const auto& [button, pressed] : b.buttons) {
        w.classInfo(seen.buttonPair);
        w.u32(button);
        w.u8(pressed ? 1 : 0);
    }
    w.classInfo(seen.optionalFloat);
    w.u8(b.battery ? 1 : 0);
    if (b.battery) {
        w.u32(0);
        w.f32(*b.battery);
    }
}

}  // namespace

bool PontelDataWriter::write(const vexmark::protocol::PontelDataMessage& message, std::vector<std::uint8_t>& out) {
    out.clear();
    if (message.data.size() != 1 || !message.data.front())
        return false;
    const vexmark::PontelData& data = *message.data.front();
    // Each beacon data object once and present: the archive would write a
    // second occurrence as a reference, and a null pointer by a tag.
    objects_.clear();
    for (const auto& [path, beacon] : data.beacons)
        objects_.push_back(beacon.get());
    std::sort(objects_.begin(), objects_.end());
    if ((!objects_.empty() && !objects_.front()) ||
        std::adjacent_find(objects_.begin(), objects_.end()) != objects_.end())
        return false;
    Writer w(out);
    w.u8(0x42);
    w.u8(message.getType());
    w.u8(message.getSubtype());
    w.text("serialization::archive");
    w.u8(10);  // library version, 16 bits
    w.u8(0);

    w.u8(0);  // the message: tracking, class version
    w.u32(messageVersion);
    w.u8(0);  // its base part
    w.u32(0);
    w.text(message.version);

    w.u8(0);  // the vector of records
    w.u32(0);
    w.u32(1);                 // count
    w.u32(sharedPtrVersion);  // item version
    w.u8(0);                  // the shared pointer
    w.u32(sharedPtrVersion);
    w.i16(pontelDataClassId);
    w.u8(1);  // PontelData: tracked, class version 0, object id 0
    w.u32(0);
    w.u32(0);

    w.text(data.clientName);
    w.u8(0);  // the beacon map
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(data.beacons.size()));
    w.u32(0);
    Seen seen;
    std::uint32_t objectId = 1;
    for (const auto& [path, beacon] : data.beacons) {
        w.classInfo(seen.pair);
        w.text(path);
        w.classInfo(seen.beaconPointer, 0, sharedPtrVersion);
        w.i16(beaconDataClassId);
        w.classInfo(seen.beaconData, 1, beaconDataVersion);
        w.u32(objectId++);
        writeBeaconData(w, seen, *beacon);
    }
    w.text(data.secondText);
    w.f64(data.firstValue);
    w.f64(data.secondValue);
    w.classInfo(seen.optionalFrameNumber);
    w.u8(data.frameNumber ? 1 : 0);
    if (data.frameNumber) {
        w.u32(0);
        w.u32(*data.frameNumber);
    }
    return true;
}

}  // namespace pontel
