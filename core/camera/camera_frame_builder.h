#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pontel {

// Writes camera frames in the camera system's layout, every section included,
// for tests, the whole-chain test and the benchmarks. Counts can be forced to
// values that disagree with the records written, to make malformed frames.
class CameraFrameBuilder {
public:
    struct Point {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    struct MarkerSet {
        std::string name;
        std::vector<Point> markers;
        std::optional<std::int32_t> count;  // written instead of markers.size()
    };
    struct RigidBody {
        std::array<std::uint32_t, 8> words{};
        std::vector<Point> markers;  // each also gets an id and a size
        float meanError = 0.0f;
    };
    struct Skeleton {
        std::int32_t id = 0;
        std::vector<RigidBody> bodies;
    };
    struct LabeledMarker {
        std::int32_t id = 0;
        float x = 0.0f, y = 0.0f, z = 0.0f;  // camera axes, y up
        float size = 0.0f;
    };

    CameraFrameBuilder& messageId(std::uint16_t id);
    CameraFrameBuilder& byteCount(std::uint16_t count);
    CameraFrameBuilder& frameNumber(std::uint32_t number);
    CameraFrameBuilder& addMarkerSet(MarkerSet set);
    CameraFrameBuilder& addOtherMarker(Point p);
    CameraFrameBuilder& addRigidBody(RigidBody body);
    CameraFrameBuilder& addSkeleton(Skeleton skeleton);
    CameraFrameBuilder& addLabeledMarker(LabeledMarker marker);
    CameraFrameBuilder& clearLabeledMarkers();

    // Counts written instead of the true ones.
    CameraFrameBuilder& markerSetCount(std::int32_t count);
    CameraFrameBuilder& otherMarkerCount(std::int32_t count);
    CameraFrameBuilder& rigidBodyCount(std::int32_t count);
    CameraFrameBuilder& skeletonCount(std::int32_t count);
    CameraFrameBuilder& labeledCount(std::int32_t count);

    std::vector<std::uint8_t> build() const;
    // Reuses the caller's buffer (benchmarks).
    void buildInto(std::vector<std::uint8_t>& out) const;

private:
    std::uint16_t messageId_ = 107;
    std::uint16_t byteCount_ = 1024;
    std::uint32_t frameNumber_ = 0;
    std::vector<MarkerSet> markerSets_;
    std::vector<Point> otherMarkers_;
    std::vector<RigidBody> rigidBodies_;
    std::vector<Skeleton> skeletons_;
    std::vector<LabeledMarker> labeled_;
    std::optional<std::int32_t> markerSetCount_, otherMarkerCount_, rigidBodyCount_, skeletonCount_, labeledCount_;
};

}  // namespace pontel
