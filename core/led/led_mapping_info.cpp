/*
 * Builds the LED code set of one width and looks patterns up in it. evaluateCode scores each
 * candidate by its cyclic runs of ones, and loadPatternSet keeps the candidates whose zero bits
 * are never adjacent, sorts them with EvaluationLess and numbers the first 256. The three maps
 * then hand out the same shared LEDInfo objects.
 */
#include "core/led/led_mapping_info.h"

#include <cstdint>

bool LEDMappingInfo::EvaluationLess::operator()(const std::shared_ptr<Evaluation>& a,
                                                const std::shared_ptr<Evaluation>& b) const {
    // The multisets are walked in ascending order, so the smallest runs are compared first: {7}
    // comes before {3, 3} because 7 > 3.
    auto ia = a->runs.begin();
    auto ib = b->runs.begin();
    for (; ia != a->runs.end() && ib != b->runs.end(); ++ia, ++ib) {
        if (*ia != *ib)
            return *ia > *ib;
    }
    if (ia == a->runs.end() && ib != b->runs.end())
        return true;
    if (ib == b->runs.end() && ia != a->runs.end())
        return false;
    return a->code > b->code;
}

void LEDMappingInfo::evaluateCode(int code, int bits, std::multiset<int>& runs) {
    std::uint32_t value = static_cast<std::uint32_t>(code);
    // Masking drops bits at and above `bits`, so 0x1EE at 8 bits scores as 0xEE; the guard avoids
    // a shift by 32.
    if (bits < 32)
        value &= (std::uint32_t{1} << bits) - 1u;
    auto bit = [&](int i) { return (value >> i) & 1u; };
    for (int i = 0; i < bits; ++i) {
        if (bit(i))
            continue;
        int run = 0;
        // Counts the ones cyclically after zero bit i, at most bits - 1 of them; e.g. 126 at 8
        // bits: zero bit 0 is followed by six ones, then zero bit 7 runs straight into zero bit 0,
        // giving {6, 0}.
        for (int step = 1; step < bits; ++step) {
            if (!bit((i + step) % bits))
                break;
            ++run;
        }
        runs.insert(run);
        // A run of 0 means two adjacent zeros, which rules the code out, so the remaining bits are
        // not scored.
        if (run == 0)
            return;
    }
}

void LEDMappingInfo::loadPatternSet(int bits) {
    ++generation_;
    bits_ = static_cast<std::uint8_t>(bits);
    idMap_.clear();
    codeMap_.clear();
    shortCodeMap_.clear();

    std::set<std::shared_ptr<Evaluation>, EvaluationLess> ordered;
    // Candidates run from 2^bits - 2 down to 32, so all ones and codes below 32 are never
    // considered; at 8 bits the first is 254.
    const std::int64_t first = (std::int64_t{1} << bits) - 2;
    for (std::int64_t v = first; v >= 32; --v) {
        auto candidate = std::make_shared<Evaluation>();
        candidate->code = static_cast<int>(v);
        evaluateCode(candidate->code, bits, candidate->runs);
        if (candidate->runs.empty() || *candidate->runs.begin() == 0)
            continue;
        ordered.insert(std::move(candidate));
    }

    int id = 0;
    std::uint8_t counter = 0;
    for (const auto& candidate : ordered) {
        if (id == maxEntries)
            break;
        ++id;
        ++counter;  // wraps to 0 at the 256th entry
        auto info = std::make_shared<LEDInfo>();
        info->id = id;
        info->code = candidate->code;
        // An 8-bit code fits one byte and is its own short code; wider sets number their entries 1
        // to 255 and then 0, so all 256 short codes stay distinct.
        info->shortCode = bits == 8 ? static_cast<std::uint8_t>(candidate->code) : counter;
        idMap_[info->id] = info;
        codeMap_[info->code] = info;
        shortCodeMap_[info->shortCode] = info;
    }
}

namespace {
LEDMappingInfo::InfoPtr lookup(const std::map<int, LEDMappingInfo::InfoPtr>& map, int key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

// The id stored under `key`, or -1; the tracker's lookups run per hub report,
// so they do not copy the shared pointer.
int idOrMinusOne(const std::map<int, LEDMappingInfo::InfoPtr>& map, int key) {
    auto it = map.find(key);
    return it == map.end() ? -1 : it->second->id;
}
}  // namespace

LEDMappingInfo::InfoPtr LEDMappingInfo::findById(int id) const { return lookup(idMap_, id); }

LEDMappingInfo::InfoPtr LEDMappingInfo::findByShortCode(std::uint16_t shortCode) const {
    return lookup(shortCodeMap_, static_cast<int>(shortCode));
}

LEDMappingInfo::InfoPtr LEDMappingInfo::findByCode(int code) const { return lookup(codeMap_, code); }

int ledIdForCode(const LEDMappingInfo& set, int code) { return idOrMinusOne(set.codeMap(), code); }

int ledIdForShortCode(const LEDMappingInfo& set, int shortCode) {
    return idOrMinusOne(set.shortCodeMap(), shortCode & 0xFF);
}
