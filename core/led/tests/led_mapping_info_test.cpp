/*
 * Pins the LED code sets of 8, 12, 14 and 16 bits to known counts and codes, and checks the run
 * scoring, the ordering, the short-code numbering, rebuilds and the id lookups the tracker uses.
 */
#include "core/led/led_mapping_info.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

// validCandidates counts the codes that pass the run filter; entries is that count capped at 256.
struct SetFacts {
    int bits;
    int validCandidates;
    int entries;
    std::array<int, 6> firstCodes;
    int lastCode;
    int id200Code;  // 0: the set has no id 200
};

void PrintTo(const SetFacts& f, std::ostream* os) { *os << f.bits << " bits"; }

class LedCodeSet : public ::testing::TestWithParam<SetFacts> {};

TEST_P(LedCodeSet, MatchesTheKnownTable) {
    const SetFacts& f = GetParam();
    LEDMappingInfo set;
    set.loadPatternSet(f.bits);

    EXPECT_EQ(set.bits(), f.bits);
    ASSERT_EQ(static_cast<int>(set.idMap().size()), f.entries);
    EXPECT_EQ(set.codeMap().size(), set.idMap().size());
    EXPECT_EQ(set.shortCodeMap().size(), set.idMap().size());
    // The first six are the single-zero patterns 2^bits - 2, - 3, - 5, - 9, - 17 and - 33: each
    // scores one run of bits - 1, the longest possible, and they come in falling code order.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(set.findById(i + 1)->code, f.firstCodes[i]) << "id " << i + 1;
    EXPECT_EQ(set.findById(f.entries)->code, f.lastCode);
    EXPECT_EQ(set.findById(f.entries + 1), nullptr);
    EXPECT_EQ(set.findById(0), nullptr);
    // The 8-bit set has only 46 entries, hence no id 200.
    if (f.id200Code != 0) {
        EXPECT_EQ(set.findById(200)->code, f.id200Code);
    }

    // The three maps share one object per pattern, ids without gaps.
    int expectedId = 1;
    for (const auto& [id, info] : set.idMap()) {
        EXPECT_EQ(id, expectedId++);
        EXPECT_EQ(set.findByCode(info->code), info);
        EXPECT_EQ(set.findByShortCode(info->shortCode), info);
    }

    // Repeats the filter of loadPatternSet on its own, so a change in the scoring shows up as a
    // different count.
    int valid = 0;
    for (long v = (1L << f.bits) - 2; v >= 32; --v) {
        std::multiset<int> runs;
        LEDMappingInfo::evaluateCode(static_cast<int>(v), f.bits, runs);
        valid += (!runs.empty() && *runs.begin() > 0);
    }
    EXPECT_EQ(valid, f.validCandidates);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, LedCodeSet,
    ::testing::Values(SetFacts{8, 46, 46, {254, 253, 251, 247, 239, 223}, 85, 0},
                      SetFacts{12, 321, 256, {4094, 4093, 4091, 4087, 4079, 4063}, 2782, 1751},
                      SetFacts{14, 842, 256, {16382, 16381, 16379, 16375, 16367, 16351}, 12247, 14070},
                      SetFacts{16, 2206, 256, {65534, 65533, 65531, 65527, 65519, 65503}, 65245, 61367}),
    [](const auto& info) { return std::to_string(info.param.bits) + "bits"; });

TEST(LedCodeSet, EightBitShortCodeIsTheCode) {
    LEDMappingInfo set;
    set.loadPatternSet(8);
    for (const auto& [id, info] : set.idMap())
        EXPECT_EQ(info->shortCode, info->code) << "id " << id;
    // 170 and 85 alternate their bits and score {1, 1, 1, 1}, which sorts after every other 8-bit
    // candidate, so they take the last two ids, the higher code first.
    EXPECT_EQ(set.findByCode(170)->id, 45);
    EXPECT_EQ(set.findByCode(85)->id, 46);
}

TEST(LedCodeSet, WideSetsCountShortCodesAndWrapAtTheLastEntry) {
    for (int bits : {12, 14, 16}) {
        LEDMappingInfo set;
        set.loadPatternSet(bits);
        EXPECT_EQ(set.findById(1)->shortCode, 1) << bits;
        EXPECT_EQ(set.findById(200)->shortCode, 200) << bits;
        EXPECT_EQ(set.findById(255)->shortCode, 255) << bits;
        EXPECT_EQ(set.findById(256)->shortCode, 0) << bits;
        // The 256th entry takes short code 0, and a key of 256 is never stored.
        EXPECT_EQ(set.findByShortCode(0)->id, 256) << bits;
        EXPECT_EQ(set.findByShortCode(256), nullptr) << bits;
    }
}

TEST(LedCodeSet, EvaluatesCyclicRuns) {
    struct Row {
        int code;
        int bits;
        std::multiset<int> runs;
    };
    // 0xF7B has zeros at bits 2 and 7: four ones follow bit 2 and six follow bit 7 across the
    // wrap, giving {4, 6}; 0xFF3 stops at its first run of 0.
    const std::vector<Row> rows = {
        {254, 8, {7}},           // 1111 1110
        {253, 8, {7}},           // rotation of the above
        {170, 8, {1, 1, 1, 1}},  // 1010 1010
        {0x1EE, 8, {3, 3}},      // bit 8 is cut away: 1110 1110
        {126, 8, {0, 6}},        // 0111 1110: bits 7 and 0 adjacent across the wrap
        {0xFF3, 12, {0}},        // 1111 1111 0011
        {0xF7B, 12, {4, 6}},     // 1111 0111 1011
    };
    for (const auto& row : rows) {
        std::multiset<int> runs;
        LEDMappingInfo::evaluateCode(row.code, row.bits, runs);
        EXPECT_EQ(runs, row.runs) << "code " << row.code;
    }
}

// Rows come in swapped pairs, so the comparator is checked in both directions.
TEST(LedCodeSet, OrdersByRunsThenHigherCode) {
    using E = LEDMappingInfo::Evaluation;
    auto make = [](int code, std::multiset<int> runs) { return std::make_shared<E>(E{code, std::move(runs)}); };
    const LEDMappingInfo::EvaluationLess less;
    struct Row {
        std::shared_ptr<E> a, b;
        bool aFirst;
    };
    const std::vector<Row> rows = {
        {make(1, {2, 5}), make(2, {2, 4}), true},  // larger run at first difference
        {make(1, {2, 4}), make(2, {2, 5}), false},
        {make(1, {3}), make(2, {3, 3}), true},  // proper prefix first
        {make(1, {3, 3}), make(2, {3}), false},
        {make(9, {1, 1}), make(5, {1, 1}), true},  // identical runs: higher code first
        {make(5, {1, 1}), make(9, {1, 1}), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(less(row.a, row.b), row.aFirst) << row.a->code << " vs " << row.b->code;
}

TEST(LedCodeSet, InvalidCodesAreNotFound) {
    struct Row {
        int bits;
        int code;
    };
    // 126 has adjacent zeros across the wrap, 255 and 4095 are all ones, 31 is below 32, 0xFF3 has
    // adjacent zeros, and -1 is never a key.
    for (const Row row : {Row{8, 126}, Row{8, 255}, Row{8, 31}, Row{12, 0xFF3}, Row{12, 4095}, Row{12, -1}}) {
        LEDMappingInfo set;
        set.loadPatternSet(row.bits);
        EXPECT_EQ(set.findByCode(row.code), nullptr) << row.code;
        EXPECT_EQ(ledIdForCode(set, row.code), -1) << row.code;
    }
}

TEST(LedCodeSet, RebuildReplacesTheSet) {
    LEDMappingInfo set;
    set.loadPatternSet(12);
    auto old = set.findByCode(4094);
    ASSERT_NE(old, nullptr);
    set.loadPatternSet(8);
    EXPECT_EQ(set.findByCode(4094), nullptr);
    EXPECT_EQ(set.idMap().size(), 46u);
    // The old InfoPtr keeps its LEDInfo alive after the rebuild has cleared the maps.
    EXPECT_EQ(old->id, 1);  // earlier lookups stay valid
}

TEST(LedCodeSet, EmptyUntilBuilt) {
    LEDMappingInfo set;
    // Before any build the width reads 8 and every lookup misses.
    EXPECT_EQ(set.bits(), 8);
    EXPECT_TRUE(set.idMap().empty());
    EXPECT_EQ(ledIdForCode(set, 254), -1);
}

TEST(LedCodeSet, TrackerLookupsReturnIdsOrMinusOne) {
    LEDMappingInfo set;
    set.loadPatternSet(12);
    // 4079 is 4095 - 16, the fifth single-zero pattern, hence id 5; in the wide sets an id below
    // 256 equals its short code.
    EXPECT_EQ(ledIdForCode(set, 4079), 5);
    EXPECT_EQ(ledIdForShortCode(set, 5), 5);
    EXPECT_EQ(ledIdForShortCode(set, 0x105), 5);  // masked to the low byte
    EXPECT_EQ(ledIdForShortCode(set, 0), 256);

    set.loadPatternSet(8);
    EXPECT_EQ(ledIdForShortCode(set, 254), 1);
    // 200 is 1100 1000 in binary, with adjacent zeros, so the 8-bit set does not hold it.
    EXPECT_EQ(ledIdForShortCode(set, 200), -1);
}

}  // namespace
