#include <gtest/gtest.h>

#include "engine/puzzle.hpp"

namespace vexilo {
namespace {

TEST(Text, placeholder) {
    EXPECT_EQ(to_millis({0, 0}), MillisStamp{0});
}

}  // namespace
}  // namespace vexilo
