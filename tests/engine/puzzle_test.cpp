#include "engine/puzzle.hpp"

#include <gtest/gtest.h>

namespace vexilo {
namespace {

TEST(Puzzle, placeholder) {
    EXPECT_EQ(to_millis({0, 0}), MillisStamp{0});
}

}  // namespace
}  // namespace vexilo
