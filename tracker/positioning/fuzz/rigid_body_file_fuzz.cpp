// The rigid-body file reader on arbitrary text: never crashes, never recurses
// past its nesting bound, and refuses every text nested deeper than it.

#include "tracker/positioning/rigid_body_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pontel::RigidBodyFile file = pontel::parseRigidBodies(text);
    if (pontel::xmlElementDepth(text, pontel::kMaxRigidBodyXmlDepth) > pontel::kMaxRigidBodyXmlDepth &&
        (!file.failed || !file.bodies.empty()))
        std::abort();
    return 0;
}
