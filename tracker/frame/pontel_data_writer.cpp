#include "tracker/frame/pontel_data_writer.h"

#include "core/zelpom/zelpo_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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

constexpr std::string_view archiveSignature = "serialization::archive";

// Bytes a beacon can take besides its path, its LEDs and its buttons; each
// LED and each button adds at most these.
constexpr std::size_t beaconBytes = 160;
constexpr std::size_t ledBytes = 38;
constexpr std::size_t buttonBytes = 10;

// Stores through a pointer into room made beforehand.
class Put {
public:
    explicit Put(std::uint8_t* at) : at_(at) {}
    std::uint8_t* at() const { return at_; }

    void u8(std::uint8_t v) { *at_++ = v; }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i16(std::int16_t v) { raw(&v, sizeof v); }
    void f32(float v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    // A beacon's doubles are computed: a NaN among them goes out as the fixed one.
    template <class... Doubles>
    void computed(Doubles... values) {
        if (anyNaN(values...)) [[unlikely]]
            ((values = fixedNaN(values)), ...);
        (f64(values), ...);
    }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        chars(s);
    }
    void chars(std::string_view s) { raw(s.data(), s.size()); }
    // Tracking flag and class version, written where a class first occurs.
    void classInfo(bool& seen, std::uint8_t tracking = 0, std::uint32_t version = 0) {
        if (seen)
            return;
        seen = true;
        u8(tracking);
        u32(version);
    }
    void vector3(PontelDataWriter::Seen& seen, const Eigen::Vector3d& v) {
        classInfo(seen.vector3);
        computed(v.x(), v.y(), v.z());
    }

private:
    void raw(const void* p, std::size_t n) {
        if (n != 0)
            std::memcpy(at_, p, n);
        at_ += n;
    }
    std::uint8_t* at_;
};

// The fields of one PontelBeaconData. `leds` and `buttons` call their argument
// for each entry in ascending key order.
template <typename Leds, typename Buttons>
void putBeaconData(Put& w, PontelDataWriter::Seen& seen, const Eigen::Vector3d* position,
                   const Eigen::Quaterniond* orientation, std::uint32_t ledCount, const Leds& leds,
                   std::uint32_t buttonCount, const Buttons& buttons, const float* battery) {
    w.classInfo(seen.optionalVector);
    w.u8(position ? 1 : 0);
    if (position) {
        w.u32(0);  // item version
        w.vector3(seen, *position);
    }
    w.classInfo(seen.optionalQuaternion);
    w.u8(orientation ? 1 : 0);
    if (orientation) {
        w.u32(0);
        if (!seen.quaternion) {
            seen.quaternion = true;
            w.u8(0);  // the quaternion, then its coefficient 4-vector
            w.u32(0);
            w.u8(0);
            w.u32(0);
        }
        const auto& c = orientation->coeffs();
        w.computed(c[0], c[1], c[2], c[3]);
    }
    w.classInfo(seen.ledMap);
    w.u32(ledCount);
    w.u32(0);
    leds([&](std::uint32_t index, const Eigen::Vector3d& p) {
        w.classInfo(seen.ledPair);
        w.u32(index);
        w.vector3(seen, p);
    });
    w.classInfo(seen.buttonMap);
    w.u32(buttonCount);
    w.u32(0);
    buttons([&](std::uint32_t button, bool pressed) {
        w.classInfo(seen.buttonPair);
        w.u32(button);
        w.u8(pressed ? 1 : 0);
    });
    w.classInfo(seen.optionalFloat);
    w.u8(battery ? 1 : 0);
    if (battery) {
        w.u32(0);
        w.f32(*battery);
    }
}

}  // namespace

void PontelDataWriter::begin(std::string_view version, std::string_view clientName, std::size_t beaconCount) {
    out_.clear();
    seen_ = Seen{};
    objectId_ = 1;
    Put w(out_.room(96 + archiveSignature.size() + version.size() + clientName.size()));
    w.u8(0x42);
    w.u8(vexmark::protocol::PontelDataMessage::kType);
    w.u8(vexmark::protocol::PontelDataMessage::kSubtype);
    w.text(archiveSignature);
    w.u8(10);  // library version, 16 bits
    w.u8(0);

    w.u8(0);  // the message: tracking, class version
    w.u32(messageVersion);
    w.u8(0);  // its base part
    w.u32(0);
    w.text(version);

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

    w.text(clientName);
    w.u8(0);  // the beacon map
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(beaconCount));
    w.u32(0);
    out_.setEnd(w.at());
}

void PontelDataWriter::beaconHead(std::string_view pathPrefix, std::string_view pathRest, std::size_t room) {
    Put w(out_.room(room + pathPrefix.size() + pathRest.size()));
    w.classInfo(seen_.pair);
    w.u32(static_cast<std::uint32_t>(pathPrefix.size() + pathRest.size()));
    w.chars(pathPrefix);
    w.chars(pathRest);
    w.classInfo(seen_.beaconPointer, 0, sharedPtrVersion);
    w.i16(beaconDataClassId);
    w.classInfo(seen_.beaconData, 1, beaconDataVersion);
    w.u32(objectId_++);
    out_.setEnd(w.at());
}

void PontelDataWriter::beacon(std::string_view pathPrefix, std::string_view pathRest, const Beacon& data) {
    beaconHead(pathPrefix, pathRest, beaconBytes + 3 * ledBytes);
    Put w(out_.data() + out_.size());
    const std::uint32_t ledCount =
        std::uint32_t(data.leds[0] != nullptr) + std::uint32_t(data.leds[1] != nullptr) + (data.leds[2] != nullptr);
    putBeaconData(
        w, seen_, data.position, data.orientation, ledCount,
        [&](const auto& put) {
            for (std::uint32_t index = 0; index < 3; ++index)
                if (data.leds[index])
                    put(index, *data.leds[index]);
        },
        0, [](const auto&) {}, nullptr);
    out_.setEnd(w.at());
}

void PontelDataWriter::tail(std::string_view secondText, double firstValue, double secondValue,
                            std::optional<std::uint32_t> frameNumber) {
    Put w(out_.room(40 + secondText.size()));
    w.text(secondText);
    w.f64(firstValue);
    w.f64(secondValue);
    w.classInfo(seen_.optionalFrameNumber);
    w.u8(frameNumber ? 1 : 0);
    if (frameNumber) {
        w.u32(0);
        w.u32(*frameNumber);
    }
    out_.setEnd(w.at());
}

void PontelDataWriter::end(std::optional<std::uint32_t> frameNumber) { tail({}, 0.0, 0.0, frameNumber); }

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

    begin(message.version, data.clientName, data.beacons.size());
    for (const auto& [path, beacon] : data.beacons) {
        const vexmark::PontelBeaconData& b = *beacon;
        beaconHead(path, {}, beaconBytes + ledBytes * b.ledPositions.size() + buttonBytes * b.buttons.size());
        Put w(out_.data() + out_.size());
        putBeaconData(
            w, seen_, b.position ? &*b.position : nullptr, b.orientation ? &*b.orientation : nullptr,
            static_cast<std::uint32_t>(b.ledPositions.size()),
            [&](const auto& put) {
                for (const auto& [index, p] : b.ledPositions)
                    put(index, p);
            },
            static_cast<std::uint32_t>(b.buttons.size()),
            [&](const auto& put) {
                for (const auto& [button, pressed] : b.buttons)
                    put(button, pressed);
            },
            b.battery ? &*b.battery : nullptr);
        out_.setEnd(w.at());
    }
    tail(data.secondText, data.firstValue, data.secondValue,
         data.frameNumber ? std::optional<std::uint32_t>(*data.frameNumber) : std::nullopt);
    const auto bytes = out_.bytes();
    out.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace pontel
