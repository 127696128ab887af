#include "core/protocol/types/sim_cn_data.h"

#include <sstream>

namespace sim {

std::string saveOrientationText(const SimCNDataMap& orientations) {
    std::ostringstream os;
    vexmark::archive::TextOArchive archive(os);
    archive << orientations;
    // Taken before the archive closes, which would append a line end.
    return os.str();
}

SimCNDataMap loadOrientationText(const std::string& text) {
    std::istringstream is(text);
    vexmark::archive::TextIArchive archive(is);
    SimCNDataMap orientations;
    archive >> orientations;
    return orientations;
}

}  // namespace sim
