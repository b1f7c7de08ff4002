/*
 * Checks how a Text's block grows and when growth is refused. A table drives grown_capacity alone,
 * including with sizes far too large to allocate; appends to a real Text then show the same steps
 * through the capacity it reports. A refusal is seen as the message fault_message catches, and
 * must leave contents and capacity as they were.
 */
#include "engine/text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/engine/support.hpp"

namespace vexilo {
namespace {

using testing_support::fault_message;

constexpr std::size_t SIZE_TOP = std::numeric_limits<std::size_t>::max();

struct GrowthCase {
    const char* name;
    std::size_t capacity, length, extra, limit;
    std::size_t grown;  // 0: the growth is refused
};

class Growth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(Growth, StaysUnderTheLimit) {
    const GrowthCase& c = GetParam();
    // Wrapped in a lambda so that fault_message can make the call inside its own try block.
    const auto grow = [&] { return grown_capacity(c.capacity, c.length, c.extra, c.limit); };
    if (c.grown == 0) {
        EXPECT_EQ(fault_message(grow), "capacity overflow");
    } else {
        EXPECT_EQ(grow(), c.grown);
    }
}

// The new size is the largest of 8, twice the capacity and length + extra, cut down to the limit;
// only length + extra beyond the limit is refused. So 64 full bytes plus 1 under a limit of 100
// give 100, not 128. In SumWouldWrap a plain sum wraps to 7, which would pass for a small size; in
// DoublingWouldWrap twice the capacity wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Capacities, Growth,
    ::testing::Values(GrowthCase{"FirstBlock", 0, 0, 1, 100, 8},
                      GrowthCase{"FirstBlockUnderASmallLimit", 0, 0, 1, 4, 4},
                      GrowthCase{"FirstBlockFitsALongText", 0, 0, 20, 100, 20},
                      GrowthCase{"Doubles", 8, 8, 1, 100, 16},
                      GrowthCase{"MoreThanDoubleWhenNeeded", 8, 8, 20, 100, 28},
                      GrowthCase{"DoublingCappedAtTheLimit", 64, 64, 1, 100, 100},
                      GrowthCase{"ExactFit", 64, 64, 36, 100, 100},
                      GrowthCase{"OneByteOver", 64, 64, 37, 100, 0},
                      GrowthCase{"FullBlock", 100, 100, 1, 100, 0},
                      GrowthCase{"ExtraAboveTheLimit", 0, 0, 101, 100, 0},
                      GrowthCase{"SumWouldWrap", 16, 16, SIZE_TOP - 8, SIZE_TOP, 0},
                      GrowthCase{"DoublingWouldWrap", SIZE_TOP / 2 + 1, SIZE_TOP / 2 + 1, 1,
                                 SIZE_TOP, SIZE_TOP},
                      GrowthCase{"BlockLimit", 0x4000'0000, 0x4000'0000, 1, MAX_BLOCK, MAX_BLOCK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextAppend, DoublesUpToTheLimitAndAcceptsAnExactFit) {
    constexpr std::size_t LIMIT = 100;
    Text text;
    std::string expected;
    std::vector<std::size_t> capacities;
    while (text.size() < LIMIT) {
        text.append("x", LIMIT);
        expected += 'x';
        if (capacities.empty() || capacities.back() != text.capacity()) {
            capacities.push_back(text.capacity());
        }
    }
    EXPECT_EQ(text.view(), expected);
    EXPECT_EQ(capacities, (std::vector<std::size_t>{8, 16, 32, 64, 100}));
}

TEST(TextAppend, OneByteOverTheLimitIsRefusedAndLeavesTheText) {
    constexpr std::size_t LIMIT = 10;
    Text text;
    // These 7 bytes get a block of 8; the next 3 need 10, and doubling to 16 is cut to the limit,
    // which leaves the text exactly full.
    text.append("0123456", LIMIT);
    text.append("789", LIMIT);
    for (const std::string_view more : {"a", "abc"}) {
        EXPECT_EQ(fault_message([&] { text.append(more, LIMIT); }), "capacity overflow");
        EXPECT_EQ(text.view(), "0123456789");
        EXPECT_EQ(text.capacity(), LIMIT);
    }
    text.append("", LIMIT);
    EXPECT_EQ(text.view(), "0123456789");
}

TEST(TextAppend, ClearKeepsTheBlockForReuse) {
    Text text;
    text.append("abcdefghij");
    const std::size_t capacity = text.capacity();
    text.clear();
    EXPECT_EQ(text.view(), "");
    text.append("xyz");
    EXPECT_EQ(text.view(), "xyz");
    EXPECT_EQ(text.capacity(), capacity);
}

}  // namespace
}  // namespace vexilo
