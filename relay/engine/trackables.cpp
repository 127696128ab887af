/*
 * Keeps the relay's trackables in a map ordered by BeaconIDComparator, plus two indexes derived
 * from it. rows_ holds the map's iterators in map order for the table, and names_ is an
 * open-addressed hash index for lookups by name. Each change is wrapped in beginChange and
 * endChange, which run the change hooks, or run them once per Batch. Adding or removing entries
 * must bring both indexes up to date, either in place for a single insertion or through reindex.
 * The list is saved to and loaded from a versioned text file through an archive of the map.
 */
#include "relay/engine/trackables.h"

#include "core/settings_file/settings_file.h"

#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>

#include <algorithm>
#include <set>
#include <sstream>

namespace relay {

namespace {

// Each call makes a separate filter, so no two trackables or LEDs share filter state.
FilterPtr newFilter() { return FilterPtr(new SecondOrderKalmanFilter); }

// An empty sink makes logging a no-op, so callers may pass a default-constructed LogSink.
void logLine(const LogSink& log, const std::string& text, LogLevel level) {
    if (log)
        log(text, level);
}

// Slots of the name index looked at for one name.
constexpr std::size_t kNameProbes = 8;

}  // namespace

std::uint64_t trackableNameHash(std::string_view name) {
    // FNV-1a: names are a few digits long.
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    // Slots are picked from the low bits only, after masking by the index size. Folding the upper
    // 32 bits into the lower ones lets every byte of the hash affect the slot.
    return hash ^ hash >> 32;
}

// The default constructor gives the trackable its own centroid filter and three LED filters.
TrackableInfo::TrackableInfo() : centroidFilter(newFilter()), ledFilters{newFilter(), newFilter(), newFilter()} {}

// Delegates to the default constructor for fresh filters, then names the trackable and marks it
// active.
TrackableInfo::TrackableInfo(std::string n) : TrackableInfo() {
    name = std::move(n);
    active = true;
}

// Only the outermost Batch finishes the change, and only if something inside it called
// beginChange. For example, two nested batches around one add call changed_ once, when the outer
// batch is destroyed.
TrackablesList::Batch::~Batch() {
    if (--list_.batchDepth_ == 0 && list_.batchChanging_) {
        list_.batchChanging_ = false;
        if (list_.changed_)
            list_.changed_();
    }
}

void TrackablesList::setChangeHooks(std::function<void()> aboutToChange, std::function<void()> changed) {
    aboutToChange_ = std::move(aboutToChange);
    changed_ = std::move(changed);
}

// Outside a batch every change runs aboutToChange_. Inside a batch only the first change does, and
// batchChanging_ records that ~Batch still owes the matching changed_.
void TrackablesList::beginChange() {
    if (batchDepth_ > 0) {
        if (batchChanging_)
            return;
        batchChanging_ = true;
    }
    if (aboutToChange_)
        aboutToChange_();
}

// Inside a batch the changed hook waits for ~Batch, so the table sees one reset per batch.
void TrackablesList::endChange() {
    if (batchDepth_ > 0)
        return;
    if (changed_)
        changed_();
}

// While names_ is empty (before the first add or after clear), only the map answers. Otherwise up
// to kNameProbes consecutive slots are checked from the hash's slot, wrapping through mask; the
// slot count is a power of two, so & mask acts as a modulo. An empty slot means not listed,
// because indexName fills the first empty slot of the same sequence. If every probed slot holds
// another name, the map is searched instead.
TrackableInfo* TrackablesList::find(std::string_view name) const {
    if (!names_.empty()) {
        const std::uint64_t hash = trackableNameHash(name);
        const std::size_t mask = names_.size() - 1;
        for (std::size_t i = 0; i < kNameProbes; ++i) {
            const NameSlot& slot = names_[(hash + i) & mask];
            if (slot.entry == nullptr)
                return nullptr;
            if (slot.hash == hash && slot.entry->first == name)
                return slot.entry->second.get();
        }
    }
    const auto it = map_.find(name);
    return it == map_.end() ? nullptr : it->second.get();
}

// Takes the first empty slot in the probe sequence. When all kNameProbes slots are taken, the
// entry stays out of the index and find reaches it through the map. The stored pointer is to a
// std::map node, which stays valid while other entries are inserted.
void TrackablesList::indexName(std::uint64_t hash, const TrackablesMap::value_type& entry) {
    const std::size_t mask = names_.size() - 1;
    for (std::size_t i = 0; i < kNameProbes; ++i) {
        NameSlot& slot = names_[(hash + i) & mask];
        if (slot.entry == nullptr) {
            slot = {hash, &entry};
            return;
        }
    }
}

// Negative rows and rows past the end give null, so the table model can pass any index row.
const TrackablesMap::value_type* TrackablesList::row(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    return &*rows_[static_cast<std::size_t>(row)];
}

TrackableInfo* TrackablesList::at(int row) const {
    const auto* entry = this->row(row);
    return entry == nullptr ? nullptr : entry->second.get();
}

// Slots start at 16 and double until there are at least twice as many as entries, keeping the
// index at most half full. For example, 8 entries keep 16 slots, while 9 entries need 18 and get
// 32. Every name is indexed again, since erasures leave dangling pointers and a resize moves names
// to new slots.
void TrackablesList::reindex() {
    rows_.clear();
    rows_.reserve(map_.size());
    for (auto it = map_.begin(); it != map_.end(); ++it)
        rows_.push_back(it);
    std::size_t slots = 16;
    while (slots < 2 * map_.size())
        slots *= 2;
    names_.assign(slots, NameSlot{});
    for (const auto& entry : map_)
        indexName(trackableNameHash(entry.first), entry);
}

// A new name grows the indexes. When the entry count passes half the slots (the 9th name with 16
// slots, or the first name while names_ is empty), reindex rebuilds everything. Otherwise the
// iterator goes into rows_ at its sorted place under the map's own comparator, keeping rows_ in
// map order, and the name is indexed.
TrackableInfo& TrackablesList::add(const std::string& name) {
    beginChange();
    const auto [it, inserted] = map_.try_emplace(name);
    if (inserted) {
        if (2 * map_.size() > names_.size()) {
            reindex();  // the rows too
        } else {
            const auto at = std::lower_bound(rows_.begin(), rows_.end(), name,
                                             [](TrackablesMap::iterator row, const std::string& key) {
                                                 return BeaconIDComparator{}(row->first, key);
                                             });
            rows_.insert(at, it);
            indexName(trackableNameHash(it->first), *it);
        }
    }
    // This also runs for a name already listed, so adding it replaces its trackable with a fresh
    // active one with new filters.
    it->second.reset(new TrackableInfo(name));
    TrackableInfo& added = *it->second;
    endChange();
    return added;
}

bool TrackablesList::setActive(int row, bool active) {
    TrackableInfo* info = at(row);
    if (info == nullptr)
        return false;
    beginChange();
    info->active = active;
    endChange();
    return true;
}

// Only AutoUpdate mode removes anything. The sum is taken in 64 bits so that a lastSeen near the
// int32 maximum cannot overflow. For example, lastSeen 100 is stale at nowSeconds 116 (115 < 116)
// but not at 115. Stale entries are collected first and erased afterwards, and no hooks run when
// none are stale.
bool TrackablesList::removeStale(std::int32_t mode, std::int32_t nowSeconds) {
    if (mode != TrackableConfig::AutoUpdate)
        return false;
    std::vector<TrackablesMap::iterator> stale;
    for (auto it = map_.begin(); it != map_.end(); ++it)
        if (static_cast<std::int64_t>(it->second->lastSeen) + kTrackableTimeoutSeconds < nowSeconds)
            stale.push_back(it);
    if (stale.empty())
        return false;
    beginChange();
    for (auto it : stale)
        map_.erase(it);
    reindex();
    endChange();
    return true;
}

void TrackablesList::clear() {
    beginChange();
    map_.clear();
    rows_.clear();
    names_.clear();  // nothing listed: every name goes to the (empty) map
    endChange();
}

void TrackablesList::deleteSelected(std::vector<Cell> selected) {
    // The table has two columns, so a selection with twice as many cells as rows is taken as every
    // cell and empties the list. For example, 3 trackables and 6 selected cells clear it.
    if (selected.size() == 2 * map_.size()) {
        clear();
        return;
    }
    // The names shown in column 1 of the selected rows, read before any removal.
    std::vector<std::string> names;
    // Names are copied before any erase, because erasing invalidates the rows_ iterators that row
    // reads. Column-0 cells and out-of-range rows add nothing, and erasing a name twice is a
    // no-op.
    for (const Cell& cell : selected)
        if (cell.column == 1)
            if (const auto* entry = row(cell.row))
                names.push_back(entry->first);
    beginChange();
    for (const auto& name : names)
        map_.erase(name);
    reindex();
    endChange();
}

std::string TrackablesList::fileText() const {
    std::ostringstream out;
    out << kTrackablesFileVersion << '$';
    {
        vexmark::archive::TextOArchive archive(out);
        archive << map_;
    }
    return std::move(out).str();
}

// Any exception from the atomic write counts as a failed save, so the caller gets false and an
// error line instead of an exception.
bool TrackablesList::save(const LogSink& log, const std::filesystem::path& path) const {
    const std::string name = path.filename().string();
    logLine(log, "Saving trackables file (filename: " + name + ")", LogLevel::Information);
    bool saved = false;
    try {
        saved = settings_file::writeAtomically(path, fileText());
    } catch (...) {
        saved = false;
    }
    if (!saved) {
        logLine(log, "Could not save file!", LogLevel::Error);
        return false;
    }
    logLine(log, "Trackables file saved!", LogLevel::Information);
    return true;
}

// A missing file, or a missing or different version, leaves the list untouched, and the version
// case returns without a log line. Otherwise the archive replaces the map's content. A read
// failure keeps whatever was read, marks the load as failed, and still goes on to clean up and
// reindex.
void TrackablesList::load(const LogSink& log, const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    logLine(log, "Loading trackables list from file (file name: " + name + ")", LogLevel::Information);
    settings_file::InputFile in(path);
    if (!in.is_open()) {
        logLine(log, "Could not read from file (reason: file does not exist)", LogLevel::Error);
        return;
    }
    const auto version = settings_file::readVersion(in);
    if (!version || *version != kTrackablesFileVersion)
        return;
    beginChange();
    bool ok = true;
    try {
        vexmark::archive::TextIArchive archive(in);
        archive >> map_;
    } catch (...) {
        ok = false;
    }
    // A hand-made file may hold empty entries or one object under two names;
    // every name gets its own trackable with its own filters.
    std::set<const TrackableInfo*> seen;
    for (auto it = map_.begin(); it != map_.end();) {
        if (!it->second) {
            ok = false;
            it = map_.erase(it);
            continue;
        }
        // The archive can restore one object under two names. The later name gets a copy with the
        // same name and flag, but its own filters and a lastSeen of 0.
        if (!seen.insert(it->second.get()).second) {
            auto copy = TrackableInfoPtr(new TrackableInfo);
            copy->name = it->second->name;
            copy->active = it->second->active;
            it->second = copy;
        }
        ++it;
    }
    // The map's old nodes are gone, so rows_ and names_ must be rebuilt before the changed hook
    // lets the table read them.
    reindex();
    endChange();
    if (ok)
        logLine(log, "File successfully loaded!", LogLevel::Information);
    else
        logLine(log, "Error reading file " + name, LogLevel::Error);
}

}  // namespace relay
