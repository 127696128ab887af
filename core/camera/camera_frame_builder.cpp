/*
 * Serializes a camera frame into little-endian bytes. The chainable setters only store values.
 * build and buildInto write them in a fixed order: a header of message id, byte count and frame
 * number, then marker sets, other markers, rigid bodies, skeletons and labeled markers, each
 * section led by its count. The byte count is written exactly as set and is never computed from
 * the output. Each optional count override replaces the real size in its section's count field,
 * but every stored element is still written, so a frame can claim more or fewer elements than it
 * holds.
 */
#include "core/camera/camera_frame_builder.h"

#include <cstring>

namespace pontel {

namespace {

// Low byte first: 0x1234 becomes 34 12.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Four bytes, lowest first: 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putI32(std::vector<std::uint8_t>& out, std::int32_t v) { putU32(out, static_cast<std::uint32_t>(v)); }

// memcpy moves the float's bit pattern into an integer without aliasing, so the float goes out as
// its raw 32 bits in the same byte order as the integers.
void putF32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    putU32(out, u);
}

void putPoint(std::vector<std::uint8_t>& out, const CameraFrameBuilder::Point& p) {
    putF32(out, p.x);
    putF32(out, p.y);
    putF32(out, p.z);
}

// A forced count is written in place of the real size while the loops still write every element.
// For example, two stored points with a forced 5 put 5, then two points.
std::int32_t countOf(std::size_t n, const std::optional<std::int32_t>& forced) {
    return forced ? *forced : static_cast<std::int32_t>(n);
}

void putRigidBody(std::vector<std::uint8_t>& out, const CameraFrameBuilder::RigidBody& body) {
    for (std::uint32_t w : body.words)
        putU32(out, w);
    putI32(out, static_cast<std::int32_t>(body.markers.size()));
    for (const auto& p : body.markers)
        putPoint(out, p);
    for (std::size_t i = 0; i < body.markers.size(); ++i)
        putI32(out, static_cast<std::int32_t>(i + 1));
    for (std::size_t i = 0; i < body.markers.size(); ++i)
        putF32(out, 0.01f);
    putF32(out, body.meanError);
}

}  // namespace

CameraFrameBuilder& CameraFrameBuilder::messageId(std::uint16_t id) {
    messageId_ = id;
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::byteCount(std::uint16_t count) {
    byteCount_ = count;
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::frameNumber(std::uint32_t number) {
    frameNumber_ = number;
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::addMarkerSet(MarkerSet set) {
    markerSets_.push_back(std::move(set));
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::addOtherMarker(Point p) {
    otherMarkers_.push_back(p);
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::addRigidBody(RigidBody body) {
    rigidBodies_.push_back(std::move(body));
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::addSkeleton(Skeleton skeleton) {
    skeletons_.push_back(std::move(skeleton));
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::addLabeledMarker(LabeledMarker marker) {
    labeled_.push_back(marker);
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::clearLabeledMarkers() {
    labeled_.clear();
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::markerSetCount(std::int32_t count) {
    markerSetCount_ = count;
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::otherMarkerCount(std::int32_t count) {
    otherMarkerCount_ = count;
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::rigidBodyCount(std::int32_t count) {
    rigidBodyCount_ = count;
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::skeletonCount(std::int32_t count) {
    skeletonCount_ = count;
    return *this;
}
CameraFrameBuilder& CameraFrameBuilder::labeledCount(std::int32_t count) {
    labeledCount_ = count;
    return *this;
}

std::vector<std::uint8_t> CameraFrameBuilder::build() const {
    std::vector<std::uint8_t> out;
    buildInto(out);
    return out;
}

void CameraFrameBuilder::buildInto(std::vector<std::uint8_t>& out) const {
    // Clearing first lets a caller reuse one buffer across frames without keeping earlier bytes.
    out.clear();
    putU16(out, messageId_);
    putU16(out, byteCount_);
    putU32(out, frameNumber_);

    putI32(out, countOf(markerSets_.size(), markerSetCount_));
    for (const auto& set : markerSets_) {
        out.insert(out.end(), set.name.begin(), set.name.end());
        out.push_back(0);
        putI32(out, countOf(set.markers.size(), set.count));
        for (const auto& p : set.markers)
            putPoint(out, p);
    }

    putI32(out, countOf(otherMarkers_.size(), otherMarkerCount_));
    for (const auto& p : otherMarkers_)
        putPoint(out, p);

    putI32(out, countOf(rigidBodies_.size(), rigidBodyCount_));
    for (const auto& body : rigidBodies_)
        putRigidBody(out, body);

    putI32(out, countOf(skeletons_.size(), skeletonCount_));
    for (const auto& skeleton : skeletons_) {
        putI32(out, skeleton.id);
        // A skeleton's body count always follows the real size and has no override.
        putI32(out, static_cast<std::int32_t>(skeleton.bodies.size()));
        for (const auto& body : skeleton.bodies)
            putRigidBody(out, body);
    }

    putI32(out, countOf(labeled_.size(), labeledCount_));
    // Each labeled marker takes 20 bytes: id, x, y, z, size.
    for (const auto& m : labeled_) {
        putI32(out, m.id);
        putF32(out, m.x);
        putF32(out, m.y);
        putF32(out, m.z);
        putF32(out, m.size);
    }
}

}  // namespace pontel
