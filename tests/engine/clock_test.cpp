/*
 * Checks how a clock reading of seconds and nanoseconds becomes a millisecond stamp, how a reading
 * before the epoch is refused, and how a record words the time since its stamp. Conversion and
 * fault cases come from tables that feed parameterised tests. The duration tests share the fake
 * clock: a record takes its stamp from it when made, so the clock is set once before construction
 * and again before the duration is read.
 */
#include "engine/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/grid.hpp"
#include "engine/puzzle.hpp"
#include "engine/random.hpp"
#include "tests/engine/support.hpp"

namespace vexilo {
namespace {

using testing_support::at_millis;
using testing_support::FakeClock;
using testing_support::fault_message;
using testing_support::stamped_at;

struct ConversionCase {
    const char* name;
    ClockReading reading;
    MillisStamp millis;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// The part below a millisecond is cut off, not rounded: 999'999 ns gives 0, and 1 s with
// 999'999'999 ns gives 1'999.
TEST_P(Conversion, DropsTheSubMillisecondPart) {
    EXPECT_EQ(to_millis(GetParam().reading), GetParam().millis);
}

// With this many seconds the product by 1000 passes 64 bits, so the expected value below is
// widened to MillisStamp before it is multiplied.
constexpr std::int64_t INT64_TOP = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Readings, Conversion,
    ::testing::Values(ConversionCase{"Epoch", {0, 0}, 0},
                      ConversionCase{"JustBelowOneMillisecond", {0, 999'999}, 0},
                      ConversionCase{"OneMillisecond", {0, 1'000'000}, 1},
                      ConversionCase{"LastNanosecondOfASecond", {1, 999'999'999}, 1'999},
                      ConversionCase{"RecentDate", {1'700'000'000, 123'456'789}, 1'700'000'000'123},
                      ConversionCase{"LargestSeconds",
                                     {INT64_TOP, 999'999'999},
                                     MillisStamp{INT64_TOP} * 1000 + 999}),
    [](const auto& info) { return std::string(info.param.name); });

struct BackwardsCase {
    const char* name;
    ClockReading reading;
    const char* message;
};

class Backwards : public ::testing::TestWithParam<BackwardsCase> {};

TEST_P(Backwards, IsAFaultThatSaysHowFarBeforeTheEpoch) {
    EXPECT_EQ(fault_message([] { to_millis(GetParam().reading); }), GetParam().message);
}

// Nanoseconds count forward from the second even when the seconds are negative, so {-2,
// 500'000'000} is -2 + 0.5, or 1.5 s before the epoch. The earliest reading has a magnitude of
// 2^63 seconds, which a signed 64-bit value cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Readings, Backwards,
    ::testing::Values(
        BackwardsCase{"OneNanosecond",
                      {-1, 999'999'999},
                      "Time went backwards: the clock reads 0.000000001 s before the Unix epoch"},
        BackwardsCase{"OneAndAHalfSeconds",
                      {-2, 500'000'000},
                      "Time went backwards: the clock reads 1.500000000 s before the Unix epoch"},
        BackwardsCase{"WholeSecond",
                      {-1, 0},
                      "Time went backwards: the clock reads 1.000000000 s before the Unix epoch"},
        BackwardsCase{"EarliestReading",
                      {std::numeric_limits<std::int64_t>::min(), 0},
                      "Time went backwards: the clock reads 9223372036854775808.000000000 s "
                      "before the Unix epoch"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two outer readings are cut to whole milliseconds as well, so equality must pass. The bounds
// hold only while the system clock is not set back during the test.
TEST(RealtimeClock, AgreesWithTheSystemClock) {
    using namespace std::chrono;
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    const MillisStamp now = now_millis();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    EXPECT_GE(now, MillisStamp(before.count()));
    EXPECT_LE(now, MillisStamp(after.count()));
}

// A 1x1 record stamped at a known time, read later through the fake clock.
class Duration : public ::testing::Test {
protected:
    static constexpr MillisStamp START = 1'700'000'000'123;

    static Puzzle made_at_start() {
        FakeClock::set(at_millis(START));
        return Puzzle::solved(1, FakeClock::read);
    }

    // Made afresh for each test before its body runs, which leaves the fake clock at START until
    // the test sets it.
    Puzzle puzzle = made_at_start();
};

struct ElapsedCase {
    MillisStamp elapsed;
    const char* text;
};

// Takes the parameter through the interface alone, because Duration already brings in the one
// ::testing::Test base.
class Elapsed : public Duration, public ::testing::WithParamInterface<ElapsedCase> {};

TEST_P(Elapsed, IsHoursMinutesSecondsWithoutPadding) {
    FakeClock::set(at_millis(START + GetParam().elapsed));
    EXPECT_EQ(puzzle.duration(FakeClock::read).view(), GetParam().text);
}

// 3'723'999 ms is 1 h, 2 min, 3 s and 999 ms that are dropped. Hours run on past a day, as in
// 25:0:0. The last case would read 1:2:3 if the elapsed time were cut to 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Milliseconds, Elapsed,
    ::testing::Values(ElapsedCase{0, "0:0:0"}, ElapsedCase{999, "0:0:0"},
                      ElapsedCase{59'999, "0:0:59"}, ElapsedCase{60'000, "0:1:0"},
                      ElapsedCase{3'599'999, "0:59:59"}, ElapsedCase{3'600'000, "1:0:0"},
                      ElapsedCase{3'723'999, "1:2:3"}, ElapsedCase{90'000'000, "25:0:0"},
                      ElapsedCase{259'200'000, "72:0:0"},
                      // Past 64 bits of milliseconds the hours need the full width.
                      ElapsedCase{(MillisStamp{1} << 64) + 3'723'999, "5124095576031:27:55"}));

TEST_F(Duration, ClockBeforeTheEpochIsTheClockFault) {
    FakeClock::set({-1, 500'000'000});
    EXPECT_EQ(fault_message([&] { puzzle.duration(FakeClock::read); }),
              "Time went backwards: the clock reads 0.500000000 s before the Unix epoch");
}

// Unlike a reading before the epoch, a valid reading earlier than the stamp is no fault: the
// elapsed time stays at zero.
TEST_F(Duration, ClockSetBackBelowTheStampReadsAsNoTime) {
    for (const MillisStamp now : {START - 1, MillisStamp{0}}) {
        FakeClock::set(at_millis(now));
        EXPECT_EQ(puzzle.duration(FakeClock::read).view(), "0:0:0");
    }
}

TEST_F(Duration, LeavesTheRecordAsItWas) {
    // The fake clock still reads START here, so the new record has the same stamp as the one it
    // replaces.
    puzzle = Puzzle::create(4, thread_generator(), FakeClock::read);
    const Grid board = puzzle.position();
    // An owned copy, so that the later comparison is not between two views of the same log.
    const std::string cmds(puzzle.log().view());
    FakeClock::set(at_millis(START + 5'000));
    EXPECT_EQ(puzzle.duration(FakeClock::read).view(), "0:0:5");
    EXPECT_TRUE(stamped_at(puzzle, START));
    EXPECT_EQ(puzzle.position(), board);
    EXPECT_EQ(puzzle.log().view(), cmds);
}

}  // namespace
}  // namespace vexilo
