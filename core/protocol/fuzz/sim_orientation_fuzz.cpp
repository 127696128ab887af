// The body of the hub's simulator orientation record (a text archive of
// orientations by beacon key): any text either reads or throws an archive or
// standard exception, and what reads is written back to a text that reads
// back to itself.

#include "core/protocol/types/sim_cn_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    sim::SimCNDataMap orientations;
    try {
        orientations = sim::loadOrientationText(body);
    } catch (const std::exception&) {
        return 0;  // what the record handler catches and logs
    }
    const std::string again = sim::saveOrientationText(orientations);
    sim::SimCNDataMap reread;
    try {
        reread = sim::loadOrientationText(again);
    } catch (const std::exception&) {
        std::abort();  // our own text must read back
    }
    if (sim::saveOrientationText(reread) != again)
        std::abort();
    return 0;
}
