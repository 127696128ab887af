#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

// One pattern of the LED code set: its number in the set, the full bit
// pattern the cameras report and the one-byte name the hub reports.
struct LEDInfo {
    int id = 0;
    int code = 0;
    std::uint8_t shortCode = 0;
};

// The LED code set of one width (8, 12, 14 or 16 bits). The three maps share
// the same LEDInfo objects. Built on the GUI thread and read-only between builds.
class LEDMappingInfo {
public:
    using InfoPtr = std::shared_ptr<const LEDInfo>;

    // A candidate pattern during a build, with its cyclic runs of ones.
    struct Evaluation {
        int code = 0;
        std::multiset<int> runs;
    };

    // Longer runs first; a proper prefix first; identical runs: higher code first.
    // Never reports two distinct candidates as equivalent, so none is merged away.
    struct EvaluationLess {
        bool operator()(const std::shared_ptr<Evaluation>& a, const std::shared_ptr<Evaluation>& b) const;
    };

    static constexpr int maxEntries = 256;

    LEDMappingInfo() = default;
    LEDMappingInfo(const LEDMappingInfo&) = delete;
    LEDMappingInfo& operator=(const LEDMappingInfo&) = delete;

    // Rebuilds the whole set for the given width.
    void loadPatternSet(int bits);

    InfoPtr findById(int id) const;
    // Callers pass the short code masked to its low 8 bits; larger values find nothing.
    InfoPtr findByShortCode(std::uint16_t shortCode) const;
    InfoPtr findByCode(int code) const;

    // Fills `runs` with the run of ones after each zero bit (stops at the first empty run).
    static void evaluateCode(int code, int bits, std::multiset<int>& runs);

    std::uint8_t bits() const { return bits_; }
    // Changes with every build, so tables derived from the set know when to follow.
    std::uint64_t generation() const { return generation_; }
    const std::map<int, InfoPtr>& codeMap() const { return codeMap_; }
    const std::map<int, InfoPtr>& shortCodeMap() const { return shortCodeMap_; }
    const std::map<int, InfoPtr>& idMap() const { return idMap_; }

private:
    std::map<int, InfoPtr> codeMap_;
    std::map<int, InfoPtr> shortCodeMap_;
    std::map<int, InfoPtr> idMap_;
    std::uint8_t bits_ = 8;
    std::uint64_t generation_ = 0;
};

// Lookups of an LED id alone: by full code, or by hub short code (masked to 8
// bits); -1 when the set does not hold it. (Camera filing keeps its own table
// from code to beacon, made from the code map.)
int ledIdForCode(const LEDMappingInfo& set, int code);
int ledIdForShortCode(const LEDMappingInfo& set, int shortCode);
