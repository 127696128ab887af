// "trackables_list.conf" of any content through "Load List": every loaded
// entry is a usable trackable of its own, the list saves to a file that loads
// back to the same list, and packets naming the loaded trackables are processed.

#include "cmake/fuzz_scratch_file.h"
#include "relay/engine/fuzz/relay_fuzz_support.h"
#include "relay/engine/motion_packet_processor.h"
#include "relay/engine/trackables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

// Aborts unless each entry has a non-null info, no two names share one info object, and the
// centroid filter and every LED filter exist.
void checkUsable(const relay::TrackablesList& list) {
    std::set<const relay::TrackableInfo*> seen;
    for (const auto& [name, info] : list.map()) {
        if (!info || !seen.insert(info.get()).second || !info->centroidFilter)
            std::abort();
        for (const auto& filter : info->ledFilters) {
            if (!filter)
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_scratch::File input(relay::kTrackablesFileName);
    static const fuzz_scratch::File output(std::string("out_") + relay::kTrackablesFileName);
    input.write(data, size);

    relay::TrackablesList list;
    int begins = 0, ends = 0;
    // Begin and end hooks are counted; after the load they must balance, or the target aborts.
    list.setChangeHooks([&] { ++begins; }, [&] { ++ends; });
    // The list already holds "1" before loading, so the load meets an existing entry.
    list.add("1");
    list.load({}, input.path());
    checkUsable(list);
    if (begins != ends)
        std::abort();

    if (!list.save({}, output.path()))
        std::abort();
    relay::TrackablesList reread;
    int errors = 0;
    // Reading back the saved file must log nothing above Information and give the same file text
    // as the first list.
    reread.load([&](const std::string&, relay::LogLevel level) { errors += level != relay::LogLevel::Information; },
                output.path());
    if (errors != 0 || reread.fileText() != list.fileText())
        std::abort();

    relay::SysConfig config;
    config.trackableConfig.mode = relay::TrackableConfig::AutoUpdate;
    std::vector<std::string> names;
    for (const auto& [name, info] : list.map())
        names.push_back(name);
    // A name the file may lack: in AutoUpdate mode the processor adds an unknown name unless the
    // list is full.
    names.push_back("new");
    std::int64_t now = 0;
    relay::MotionPacketProcessor processor(
        config, list, [](const std::vector<unsigned char>&) {}, {}, [&] { return now += 4'000'000; });
    processor.createWriters();
    // Time stamps 1 and 2, so the filters take a first sample and then a real update.
    processor.processPacket(relay_fuzz::packetFor(names, 1));
    processor.processPacket(relay_fuzz::packetFor(names, 2));
    checkUsable(list);
    // Deactivating, deleting and stale removal must leave every remaining entry usable too.
    list.setActive(0, false);
    list.deleteSelected({{1, 1}});
    list.removeStale(relay::TrackableConfig::AutoUpdate, 1000);
    checkUsable(list);
    return 0;
}
