#pragma once
// Reading the rigid-body definition file "rigid_def.xml".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pontel {

// One rigid_body element as written: its id (5000 when absent or not a
// number from 0 to 65535), its led values in order and its motorbike flag.
struct RigidBodyDefinition {
    std::uint16_t id = 5000;
    std::vector<std::uint8_t> leds;
    bool motorbike = false;

    bool operator==(const RigidBodyDefinition&) const = default;
};

struct RigidBodyFile {
    // The rigid_body elements read before the first fault, in file order,
    // whatever their id and LED count (the caller decides which it takes).
    std::vector<RigidBodyDefinition> bodies;
    // Something ended the reading early: a missing or unreadable file, one
    // above the size bound, malformed or too deeply nested XML, no "definition", a rigid_body
    // without attributes, a bad led or motorbike value.
    bool failed = false;
};

// Deepest element nesting the reader accepts. The file itself nests three
// (definition, rigid_body, led); the XML reader recurses once per level, so
// deeper files are refused as malformed before they are parsed.
inline constexpr std::size_t kMaxRigidBodyXmlDepth = 64;

// Largest file the reader takes. A file is a few hundred bytes; reading one
// costs about a hundred times its size in memory, so this bounds that cost.
inline constexpr std::size_t kMaxRigidBodyFileBytes = 1024 * 1024;

// How deep the elements of an XML text nest, as the property tree's XML
// reader sees them (comments, CDATA, declarations, DOCTYPE and quoted
// attribute values hold no elements); counts up to `limit` + 1 and stops.
std::size_t xmlElementDepth(std::string_view xml, std::size_t limit);

// The rigid bodies of a "rigid_def.xml" text.
RigidBodyFile parseRigidBodies(std::string_view xml);

// The rigid bodies of the file; a missing or unreadable file has failed.
RigidBodyFile readRigidBodyFile(const std::string& fileName);

}  // namespace pontel
