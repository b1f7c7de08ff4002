/*
 * Checks single moves, the log of move texts, given layouts, and the scramble that makes a new
 * puzzle. Boards are written row by row with 0 as the blank, and are compared whole after each
 * operation. A scripted source of draws and the fake clock make construction repeatable and count
 * what it uses, which also shows the order of its steps: size check, clock, then draws. Replaying
 * a scramble's log on a solved record ties its board to the moves it logged.
 */
#include "engine/puzzle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/clock.hpp"
#include "engine/grid.hpp"
#include "engine/random.hpp"
#include "tests/engine/support.hpp"

namespace vexilo {
namespace {

using testing_support::EARLIER;
using testing_support::FakeClock;
using testing_support::fault_message;
using testing_support::solved_layout;
using testing_support::stamped_at;
using testing_support::with_board;

const Grid SOLVED{1, 2, 3, 4, 5, 6, 7, 8, 0};
// The blank sits in the middle of an edge in this board and the next three, so that just one
// direction is blocked in each; in BLANK_INNER none is.
const Grid BLANK_TOP{1, 0, 2, 3, 4, 5, 6, 7, 8};
const Grid BLANK_LEFT{1, 2, 3, 0, 4, 5, 6, 7, 8};
const Grid BLANK_RIGHT{1, 2, 3, 4, 5, 0, 6, 7, 8};
const Grid BLANK_BOTTOM{1, 2, 3, 4, 5, 6, 7, 0, 8};
const Grid BLANK_INNER{1, 2, 3, 4, 0, 5, 6, 7, 8};

struct MoveCase {
    const char* name;
    Grid before;
    std::string_view direction;
    Grid after;
    std::string_view result;
};

class Move : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Move, ChangesTheBoardAndLogsTheText) {
    const MoveCase& c = GetParam();
    Puzzle puzzle = with_board(3, c.before);
    // A move that happens returns its own text, and one that does not returns an empty text.
    EXPECT_EQ(puzzle.move_tile(c.direction), c.result);
    EXPECT_EQ(puzzle.position(), c.after);
    // The text is logged whether or not the board changed, after what the log already held.
    EXPECT_EQ(puzzle.log().view(), std::string(EARLIER) + std::string(c.direction));
    EXPECT_EQ(puzzle.check(), c.after == SOLVED);
}

// Letters name the way the blank goes, not the tile: from SOLVED, U takes the blank from cell 8 to
// cell 5 and tile 6 drops into cell 8. Only the exact one-letter upper-case text moves anything.
// TrailingNul passes its length of 2, since a view made from the bare literal would end before the
// NUL and be a plain U.
INSTANTIATE_TEST_SUITE_P(
    Moves, Move,
    ::testing::Values(MoveCase{"SolvedUp", SOLVED, "U", {1, 2, 3, 4, 5, 0, 7, 8, 6}, "U"},
                      MoveCase{"SolvedLeft", SOLVED, "L", {1, 2, 3, 4, 5, 6, 7, 0, 8}, "L"},
                      MoveCase{"SolvedDownBlocked", SOLVED, "D", SOLVED, ""},
                      MoveCase{"SolvedRightBlocked", SOLVED, "R", SOLVED, ""},
                      MoveCase{"TopUpBlocked", BLANK_TOP, "U", BLANK_TOP, ""},
                      MoveCase{"TopDown", BLANK_TOP, "D", {1, 4, 2, 3, 0, 5, 6, 7, 8}, "D"},
                      MoveCase{"LeftLeftBlocked", BLANK_LEFT, "L", BLANK_LEFT, ""},
                      MoveCase{"LeftRight", BLANK_LEFT, "R", {1, 2, 3, 4, 0, 5, 6, 7, 8}, "R"},
                      MoveCase{"RightRightBlocked", BLANK_RIGHT, "R", BLANK_RIGHT, ""},
                      MoveCase{"BottomDownBlocked", BLANK_BOTTOM, "D", BLANK_BOTTOM, ""},
                      MoveCase{"InnerUp", BLANK_INNER, "U", {1, 0, 3, 4, 2, 5, 6, 7, 8}, "U"},
                      MoveCase{"InnerDown", BLANK_INNER, "D", {1, 2, 3, 4, 7, 5, 6, 0, 8}, "D"},
                      MoveCase{"InnerLeft", BLANK_INNER, "L", {1, 2, 3, 0, 4, 5, 6, 7, 8}, "L"},
                      MoveCase{"InnerRight", BLANK_INNER, "R", {1, 2, 3, 4, 5, 0, 6, 7, 8}, "R"},
                      MoveCase{"LowerCase", SOLVED, "u", SOLVED, ""},
                      MoveCase{"Doubled", SOLVED, "UU", SOLVED, ""},
                      MoveCase{"NoDirection", SOLVED, "X", SOLVED, ""},
                      MoveCase{"LeadingSpace", SOLVED, " U", SOLVED, ""},
                      MoveCase{"TrailingNul", SOLVED, std::string_view("U\0", 2), SOLVED, ""},
                      MoveCase{"Empty", SOLVED, "", SOLVED, ""},
                      MoveCase{"NonAsciiLetter", SOLVED, "\u00dc", SOLVED, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// On one cell every direction meets a border, so valid letters and meaningless texts alike leave
// the board as it is and still reach the log.
TEST(MoveOnSizeOne, NothingMovesAndEverythingIsLogged) {
    Puzzle puzzle = Puzzle::solved(1, FakeClock::read);
    std::string log;
    for (const std::string_view text : {"U", "D", "L", "R", "u", "UU", ""}) {
        EXPECT_EQ(puzzle.move_tile(text), "") << text;
        log += text;
    }
    EXPECT_EQ(puzzle.position(), Grid{0});
    EXPECT_EQ(puzzle.log().view(), log);
}

TEST(MoveThenOpposite, RestoresTheBoard) {
    const std::pair<std::string_view, std::string_view> pairs[] = {
        {"U", "D"}, {"D", "U"}, {"L", "R"}, {"R", "L"}};
    for (const auto& [there, back] : pairs) {
        Puzzle puzzle = with_board(3, BLANK_INNER);
        EXPECT_EQ(puzzle.move_tile(there), there);
        // Shows that the first move changed the board, so the equality below comes from a move
        // undone and not from two that did nothing.
        EXPECT_NE(puzzle.position(), BLANK_INNER);
        EXPECT_EQ(puzzle.move_tile(back), back);
        EXPECT_EQ(puzzle.position(), BLANK_INNER) << there << back;
        EXPECT_EQ(puzzle.log().view(),
                  std::string(EARLIER) + std::string(there) + std::string(back));
    }
}

TEST(MoveLog, IsEveryTextInCallOrder) {
    Puzzle puzzle = Puzzle::solved(4, FakeClock::read);
    std::string log;
    // Mixes moves that happen with others that do not: from the solved corner U moves, R is
    // blocked, the empty text adds nothing to the log, and the second D meets the bottom border.
    // The log is compared after each call, so a text lost or out of order shows at once.
    for (const std::string_view text : {"U", "R", "", "left", "L", "\u00fc", "D", "D", " ", "U"}) {
        puzzle.move_tile(text);
        log += text;
        EXPECT_EQ(puzzle.log().view(), log);
    }
}

TEST(LaidOut, HoldsTheBoardItIsGivenUnderTheSolvedLayout) {
    const Puzzle puzzle = Puzzle::laid_out(3, BLANK_INNER, FakeClock::read);
    EXPECT_EQ(puzzle.side(), 3u);
    EXPECT_EQ(puzzle.position(), BLANK_INNER);
    EXPECT_EQ(puzzle.log().view(), "");
    // The given board is not taken as the goal: check still compares with the solved layout, so
    // only a puzzle laid out as SOLVED passes.
    EXPECT_FALSE(puzzle.check());
    EXPECT_TRUE(Puzzle::laid_out(3, SOLVED, FakeClock::read).check());
}

struct LayoutCase {
    const char* name;
    std::uint32_t size;
    Grid board;
    std::string message;
};

class RefusedLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RefusedLayout, IsAFaultThatSaysWhy) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(fault_message([&] { Puzzle::laid_out(c.size, c.board, FakeClock::read); }),
              c.message);
}

// The cell named is the first that breaks the rule in reading order: with two blanks, cell 7 may
// hold 0 and cell 8 is the one at fault. Side 0 with no cells has the right count, 0 * 0, so it
// fails instead on the index of its last cell, where 0 - 1 wraps to 4294967295 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RefusedLayout,
    ::testing::Values(
        LayoutCase{"NoBlank",
                   3,
                   {1, 2, 3, 4, 5, 6, 7, 8, 9},
                   "a board of side 3 holds each of 0 to 8 once, but cell 8 holds 9"},
        LayoutCase{"TwoBlanks",
                   3,
                   {1, 2, 3, 4, 5, 6, 7, 0, 0},
                   "a board of side 3 holds each of 0 to 8 once, but cell 8 holds 0"},
        LayoutCase{"NegativeTile",
                   2,
                   {1, -1, 3, 0},
                   "a board of side 2 holds each of 0 to 3 once, but cell 1 holds -1"},
        LayoutCase{
            "TooFewCells", 3, {1, 2, 3, 4, 5, 6, 7, 0}, "a board of side 3 has 9 cells, not 8"},
        LayoutCase{"TooManyCells", 2, SOLVED, "a board of side 2 has 4 cells, not 9"},
        LayoutCase{
            "SizeZero", 0, {}, "index out of bounds: the len is 0 but the index is 4294967295"}),
    [](const auto& info) { return std::string(info.param.name); });

// Plays `log` letter by letter on a solved record: the board the scramble must have left.
Grid replayed(std::uint32_t size, std::string_view log) {
    Puzzle puzzle = Puzzle::solved(size, FakeClock::read);
    // Each letter goes in by itself because move_tile takes a longer text as no direction. Letters
    // the border blocked during the scramble are blocked here too, so the whole log can be played
    // unfiltered.
    for (std::size_t i = 0; i < log.size(); ++i) puzzle.move_tile(log.substr(i, 1));
    return puzzle.position();
}

// Hands out `values` in a loop and counts the draws.
struct ScriptedDraw {
    std::vector<std::uint32_t> values;
    // Tests read this after construction, so the draws must be made on this object and not on a
    // copy.
    std::size_t draws = 0;

    // Starts over at the end of the list, so one value stands for an endless run of it. `values`
    // must not be empty, or the remainder would divide by zero.
    std::uint32_t operator()() { return values[draws++ % values.size()]; }
};

class Scramble : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override { FakeClock::set({1'700'000'000, 0}); }
};

TEST_P(Scramble, LogsEveryPickAndLeavesAReachablePermutation) {
    const std::uint32_t size = GetParam();
    const Puzzle puzzle = Puzzle::create(size, thread_generator(), FakeClock::read);
    EXPECT_EQ(puzzle.side(), size);
    // Counts the reads since SetUp, so setting the fake clock has to start its count again; each
    // size expects exactly one.
    EXPECT_EQ(FakeClock::reads, 1);
    EXPECT_TRUE(stamped_at(puzzle, MillisStamp{1'700'000'000'000}));
    // A scramble may end on the solved board, and on side 1 it must, so the test asks only that
    // check agrees with the board.
    EXPECT_EQ(puzzle.check(), puzzle.position() == solved_layout(size));

    const std::string_view log = puzzle.log().view();
    // The length is fixed because picks blocked by the border are logged as well. It is asserted,
    // so a log of the wrong length ends the test here.
    ASSERT_EQ(log.size(), SCRAMBLE_MOVES);
    EXPECT_EQ(log.find_first_not_of("UDLR"), std::string_view::npos);

    // Sorted, the board must be 0 to size * size - 1, which shows that no tile is lost or doubled.
    Grid sorted = puzzle.position();
    std::sort(sorted.begin(), sorted.end());
    Grid values(std::size_t{size} * size);
    std::iota(values.begin(), values.end(), 0);
    EXPECT_EQ(sorted, values);
    // Half of all permutations cannot be reached by moves from the solved board, so being a
    // permutation is not enough; the replay shows that this one was reached.
    EXPECT_EQ(puzzle.position(), replayed(size, log));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Scramble, ::testing::Values(1, 2, 3, 4, 5, 8, 31, 100));

struct PickCase {
    const char* name;
    std::vector<std::uint32_t> draws;
    char letter;
    std::size_t draws_taken;
};

class Pick : public ::testing::TestWithParam<PickCase> {};

// Bits 31 and 30 choose the letter: 00 is U, 01 is D, 10 is L and 11 is R. A draw with bit 29 set
// is thrown away and another is taken. 0x9FFF'FFFF begins 100, so it gives L whatever its lower
// bits are.
TEST_P(Pick, TopTwoBitsNameTheDirectionAndBit29Discards) {
    const PickCase& c = GetParam();
    ScriptedDraw draw{c.draws};
    const Puzzle puzzle = Puzzle::create(3, draw, FakeClock::read);
    EXPECT_EQ(puzzle.log().view(), std::string(SCRAMBLE_MOVES, c.letter));
    // An exact count: construction may not draw ahead of what it uses.
    EXPECT_EQ(draw.draws, c.draws_taken);
    EXPECT_EQ(puzzle.position(), replayed(3, puzzle.log().view()));
}

// In Bit29Discarded every second draw is 0x4000'0000, which gives D, and those between have bit 29
// set. Each logged move therefore costs two draws, and the log holds nothing but D.
INSTANTIATE_TEST_SUITE_P(
    FixedDraws, Pick,
    ::testing::Values(PickCase{"High110IsRight", {0xC000'0000u}, 'R', SCRAMBLE_MOVES},
                      PickCase{"High110LowBitsSetIsRight", {0xDFFF'FFFFu}, 'R', SCRAMBLE_MOVES},
                      PickCase{"High010IsDown", {0x4000'0000u}, 'D', SCRAMBLE_MOVES},
                      PickCase{"ZeroIsUp", {0}, 'U', SCRAMBLE_MOVES},
                      PickCase{"High100IsLeft", {0x9FFF'FFFFu}, 'L', SCRAMBLE_MOVES},
                      // Each discarded value would have named a different direction.
                      PickCase{"Bit29Discarded",
                               {0x2000'0000u, 0x4000'0000u, 0x7FFF'FFFFu, 0x4000'0000u,
                                0xA000'0000u, 0x4000'0000u, 0xFFFF'FFFFu, 0x4000'0000u},
                               'D',
                               2 * SCRAMBLE_MOVES}),
    [](const auto& info) { return std::string(info.param.name); });

// A generator handed in itself is drawn from without a call per batch: it must give the board, the
// log and the number of draws that the same generator gives through a function.
TEST(ScrambleDraws, AGeneratorItselfDrawsAsThroughAFunction) {
    for (const std::uint32_t size : {1u, 3u, 4u, 9u, 40u}) {
        Generator direct({size, 2, 3, 4});
        // Copied before either is used, so both start from the same state.
        Generator called = direct;
        const Puzzle a = Puzzle::create(size, direct, FakeClock::read);
        const Puzzle b = Puzzle::create(
            size, [&] { return called(); }, FakeClock::read);
        EXPECT_EQ(a.position(), b.position()) << size;
        EXPECT_EQ(a.log().view(), b.log().view()) << size;
        // The next value from each matches only if both have advanced equally far; one extra draw
        // on either side would put it a step ahead.
        EXPECT_EQ(direct(), called()) << size;
    }
}

// Every draw is U: the blank goes from cell 8 to 5 to 2, tiles 6 and 3 each drop one row, and the
// remaining picks are blocked.
TEST(ScrambleUp, MovesTheBlankToTheTopAndStops) {
    ScriptedDraw draw{{0}};
    const Puzzle puzzle = Puzzle::create(3, draw, FakeClock::read);
    EXPECT_EQ(puzzle.position(), (Grid{1, 2, 0, 4, 5, 3, 7, 8, 6}));
}

// Rests on chance, though equal scrambles on a board of 16 cells are very unlikely. A generator
// started again for each puzzle would make both the same.
TEST(ScrambleRandomness, TwoConstructionsOnOneThreadDiffer) {
    const Puzzle first = Puzzle::create(4);
    const Puzzle second = Puzzle::create(4);
    EXPECT_NE(first.log().view(), second.log().view());
    EXPECT_NE(first.position(), second.position());
}

class ConstructionFault : public ::testing::Test {
protected:
    void SetUp() override { FakeClock::set({1'700'000'000, 0}); }

    // Gives U without end, and its count shows whether a refused construction got as far as the
    // scramble.
    ScriptedDraw draw{{0}};
};

TEST_F(ConstructionFault, SizeZeroHasNoBottomRightCell) {
    EXPECT_EQ(fault_message([&] { Puzzle::create(0, draw, FakeClock::read); }),
              "index out of bounds: the len is 0 but the index is 4294967295");
    // Both counts at zero show that the size is refused before the clock is read or a direction is
    // drawn.
    EXPECT_EQ(FakeClock::reads, 0);
    EXPECT_EQ(draw.draws, 0u);
    // The short form, which is given neither clock nor draws, must fail with the same message.
    EXPECT_EQ(fault_message([] { Puzzle::create(0); }),
              "index out of bounds: the len is 0 but the index is 4294967295");
}

struct SizeFaultCase {
    std::uint32_t size;
    std::string message;
};

// Refused before anything is allocated: the clock is not read and nothing is drawn.
TEST_F(ConstructionFault, SidesTooLargeAreRefusedBeforeAnyAllocation) {
    // Side 46'340 still fits, with tiles up to 2147395599. For 65'536 the product is 2^32, which
    // would wrap to 0 in 32 bits, so the message needs wider arithmetic. At 536'870'912 a single
    // row of four-byte cells takes 2^31 bytes, and that fault comes in place of the one about
    // tiles.
    const SizeFaultCase cases[] = {
        // The first side whose tiles, up to size * size - 1, pass the largest signed 32-bit value.
        {46'341,
         "side 46341 is too large: its tiles up to 2147488280 do not fit in a signed "
         "32-bit cell"},
        {65'536,
         "side 65536 is too large: its tiles up to 4294967295 do not fit in a signed "
         "32-bit cell"},
        {536'870'911,
         "side 536870911 is too large: its tiles up to 288230375077969920 do not "
         "fit in a signed 32-bit cell"},
        // A row of cells over the block limit.
        {536'870'912, "capacity overflow"},
        {4'294'967'295u, "capacity overflow"},
    };
    for (const SizeFaultCase& c : cases) {
        EXPECT_EQ(fault_message([&] { Puzzle::create(c.size, draw, FakeClock::read); }), c.message)
            << c.size;
    }
    EXPECT_EQ(FakeClock::reads, 0);
    EXPECT_EQ(draw.draws, 0u);
    EXPECT_EQ(fault_message([] { Puzzle::create(4'294'967'295u); }), "capacity overflow");
}

// One read and no draws fix the order: the stamp is taken first, and its fault leaves the source
// of draws untouched.
TEST_F(ConstructionFault, ClockBeforeTheEpochStopsItBeforeTheScramble) {
    FakeClock::set({-1, 999'999'999});
    EXPECT_EQ(fault_message([&] { Puzzle::create(3, draw, FakeClock::read); }),
              "Time went backwards: the clock reads 0.000000001 s before the Unix epoch");
    EXPECT_EQ(FakeClock::reads, 1);
    EXPECT_EQ(draw.draws, 0u);
}

// The boundary belongs to the valid side: one nanosecond earlier is a fault, while zero is an
// ordinary stamp.
TEST_F(ConstructionFault, ClockExactlyAtTheEpochIsValid) {
    FakeClock::set({0, 0});
    EXPECT_TRUE(stamped_at(Puzzle::create(3, draw, FakeClock::read), MillisStamp{0}));
}

}  // namespace
}  // namespace vexilo
