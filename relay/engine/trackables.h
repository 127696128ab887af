#pragma once
// The trackables the relay has received, each with its four filters, and
// their file "trackables_list.conf": the version text "V0.01", '$', then a
// text archive of the map (name and "Activate" flag of each trackable).

#include "core/protocol/archive/export.h"
#include "relay/engine/engine_types.h"
#include "relay/engine/kalman_filter.h"
#include "relay/engine/sys_config.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

inline constexpr const char* kTrackablesFileName = "trackables_list.conf";
inline constexpr const char* kTrackablesFileVersion = "V0.01";
// "Auto Update" drops a trackable not seen for longer than this.
inline constexpr std::int32_t kTrackableTimeoutSeconds = 15;
// How often the window runs the time-out.
inline constexpr int kTrackableTimeoutIntervalMs = 180000;
// Most names the relay learns from the network; a tracker sends at most 254.
inline constexpr std::size_t kMaxLearnedTrackables = 10000;

// Shorter names first, then bytes as unsigned values: decimal ids sort by value.
struct BeaconIDComparator {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a.compare(b) < 0;  // char_traits<char> compares as unsigned char
    }
};

using FilterPtr = boost::shared_ptr<SecondOrderKalmanFilter>;

class TrackableInfo {
public:
    // For the trackables file: inactive, no name.
    TrackableInfo();
    // A newly received name: active.
    explicit TrackableInfo(std::string name);

    FilterPtr centroidFilter;
    std::array<FilterPtr, 3> ledFilters;
    std::string name;
    bool active = false;
    std::int32_t lastSeen = 0;  // whole seconds of the steady clock

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& name;
        ar& active;
    }
};

using TrackableInfoPtr = boost::shared_ptr<TrackableInfo>;
using TrackablesMap = std::map<std::string, TrackableInfoPtr, BeaconIDComparator>;

// The hash under which the list indexes a name.
std::uint64_t trackableNameHash(std::string_view name);

// The map with the operations of the list. Every change is bracketed by the
// two change hooks (the table model's reset); inside a Batch the hooks run
// once around all changes of the batch.
class TrackablesList {
public:
    struct Cell {
        int row = 0;
        int column = 0;
    };

    // Groups the changes made while it lives into one begin/end pair.
    class Batch {
    public:
        explicit Batch(TrackablesList& list) : list_(list) { ++list_.batchDepth_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TrackablesList& list_;
    };

    TrackablesList() = default;
    TrackablesList(const TrackablesList&) = delete;
    TrackablesList& operator=(const TrackablesList&) = delete;

    void setChangeHooks(std::function<void()> aboutToChange, std::function<void()> changed);

    const TrackablesMap& map() const { return map_; }
    std::size_t size() const { return map_.size(); }
    // Null when the name is not in the list.
    TrackableInfo* find(std::string_view name) const;
    // The r-th entry in map order, in constant time; null when out of range.
    const TrackablesMap::value_type* row(int row) const;
    TrackableInfo* at(int row) const;

    // Files a new active trackable under `name` and returns it.
    TrackableInfo& add(const std::string& name);
    // Sets the "Activate" flag of row `row`; false when out of range.
    bool setActive(int row, bool active);

    // The time-out: in mode "Auto Update" removes every trackable whose last
    // seen second + 15 is below `nowSeconds`. True when something was removed.
    bool removeStale(std::int32_t mode, std::int32_t nowSeconds);
    // "Reset": empties the list in any mode.
    void clear();
    // "Delete" of the selected cells: all cells of all rows empties the list,
    // otherwise the names in column 1 of the selected rows are removed.
    void deleteSelected(std::vector<Cell> selected);

    // "Save List" and "Load List" with their log lines.
    bool save(const LogSink& log, const std::filesystem::path& path = kTrackablesFileName) const;
    void load(const LogSink& log, const std::filesystem::path& path = kTrackablesFileName);

    // The file's text for the current list.
    std::string fileText() const;

private:
    void beginChange();
    void endChange();
    // Rows and name index anew from the map.
    void reindex();
    // Files an entry under its name's hash; past a few taken slots it stays
    // out, found through the map instead.
    void indexName(std::uint64_t hash, const TrackablesMap::value_type& entry);

    // A slot of the name index: the hash of the entry's name and the entry.
    struct NameSlot {
        std::uint64_t hash = 0;
        const TrackablesMap::value_type* entry = nullptr;
    };

    TrackablesMap map_;
    // The map's entries in map order, so the table reads a row without walking the map.
    std::vector<TrackablesMap::iterator> rows_;
    // The map's entries by the hash of their names, open addressed, so that a
    // received name is found without comparing names down the tree: at most
    // half full, a name is looked for in a few slots from its hash's. A name
    // not found there is looked up in the map, so names sent to collide cost
    // no more than the map; an empty slot among them means the name is not listed.
    std::vector<NameSlot> names_;
    std::function<void()> aboutToChange_;
    std::function<void()> changed_;
    int batchDepth_ = 0;
    bool batchChanging_ = false;
};

}  // namespace relay

VEXMARK_SERIAL_CLASS(relay::TrackableInfo, 0, track_always)
