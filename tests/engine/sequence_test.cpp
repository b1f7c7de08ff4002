#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/grid.hpp"
#include "engine/puzzle.hpp"
#include "engine/text.hpp"
#include "tests/engine/support.hpp"

namespace vexilo {
namespace {

using testing_support::EARLIER;
using testing_support::fault_message;
using testing_support::solved_layout;
using testing_support::with_board;

// One R from solved; its blank is in the bottom row, not in column 0.
const Grid ONE_OFF{1, 2, 3, 4, 5, 6, 7, 0, 8};
const Grid FAR{8, 7, 6, 5, 4, 3, 2, 0, 1};

struct SequenceCase {
    const char* name;
    std::uint32_t size;
    Grid before;  // empty: the solved layout
    std::string_view sequence;
    bool solved;
    std::string_view log;
    Grid after;  // empty: the solved layout
};

class Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, PlaysTheUpperCasedCopyUntilSolved) {
    const SequenceCase& c = GetParam();
    Puzzle puzzle = with_board(c.size, c.before);
    const Grid goal = solved_layout(c.size);
    EXPECT_EQ(puzzle.move_sequence(c.sequence), c.solved);
    EXPECT_EQ(puzzle.log().view(), c.log);
    EXPECT_EQ(puzzle.position(), c.after.empty() ? goal : c.after);
    EXPECT_EQ(puzzle.check(), puzzle.position() == goal);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Sequence,
    ::testing::Values(
        // R solves it; the L after it is neither played nor logged.
        SequenceCase{"SolvesAndStops", 3, ONE_OFF, "rl", true, "R", {}},
        SequenceCase{"LeavesAndComesBack", 3, {}, "ud", true, "UD", {}},
        SequenceCase{"BlockedFirstMoveOnSolved", 3, {}, "DUL", true, "D", {}},
        SequenceCase{"NoDirectionFirstOnSolved", 3, {}, "\u00e9UL", true, "\u00c9", {}},
        SequenceCase{"EmptyOnSolved", 3, {}, "", false, "", {}},
        SequenceCase{"EmptyOnUnsolved", 3, FAR, "", false, "", FAR},
        SequenceCase{"SizeOneStopsAfterTheFirstCharacter", 1, {}, "udlr", true, "U", {}},
        SequenceCase{"SizeOneSharpSLogsOneS", 1, {}, "\u00df", true, "S", {}},
        SequenceCase{"SharpSIsTwoCharacters", 3, ONE_OFF, "\u00df", false, "SS", ONE_OFF},
        SequenceCase{
            "LigatureLMoves", 3, ONE_OFF, "\ufb02", false, "FL", {1, 2, 3, 4, 5, 6, 0, 7, 8}},
        SequenceCase{
            "LigatureFfl", 3, ONE_OFF, "\ufb04", false, "FFL", {1, 2, 3, 4, 5, 6, 0, 7, 8}},
        SequenceCase{
            "WordLetterByLetter", 3, ONE_OFF, "UP", false, "UP", {1, 2, 3, 4, 0, 6, 7, 5, 8}},
        SequenceCase{"NonAsciiIsLoggedUpperCased", 3, ONE_OFF, "\u00e9", false, "\u00c9", ONE_OFF},
        SequenceCase{"LowerCase", 3, ONE_OFF, "ulld", false, "ULLD", {1, 2, 3, 7, 4, 6, 0, 5, 8}},
        SequenceCase{
            "UpperCaseMovesAlike", 3, ONE_OFF, "ULLD", false, "ULLD", {1, 2, 3, 7, 4, 6, 0, 5, 8}},
        // L, a blocked L, U, U: every allowed move made, the whole copy logged.
        SequenceCase{
            "NeverSolves", 3, ONE_OFF, "llu\u00dfu", false, "LLUSSU", {0, 2, 3, 1, 5, 6, 4, 7, 8}},
        // A stray byte is a character of its own; a lead byte takes the next byte with it, and
        // the malformed pair passes unchanged and moves nothing.
        SequenceCase{"StrayByteThenMover",
                     3,
                     ONE_OFF,
                     "\x80"
                     "r",
                     true,
                     "\x80"
                     "R",
                     {}},
        SequenceCase{"LeadByteTakesTheMover", 3, ONE_OFF,
                     "\xc3"
                     "r",
                     false,
                     "\xc3"
                     "r",
                     ONE_OFF}),
    [](const auto& info) { return info.param.name; });

struct LimitCase {
    const char* name;
    std::string_view sequence;
    std::size_t limit;
};

class SequenceLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SequenceLimit, CopyOverTheLimitLeavesBoardAndLogAlone) {
    const LimitCase& c = GetParam();
    Puzzle puzzle = with_board(3, ONE_OFF);
    EXPECT_EQ(fault_message([&] { puzzle.move_sequence(c.sequence, c.limit); }),
              "capacity overflow");
    EXPECT_EQ(puzzle.position(), ONE_OFF);
    EXPECT_EQ(puzzle.log().view(), EARLIER);
}

INSTANTIATE_TEST_SUITE_P(Limits, SequenceLimit,
                         ::testing::Values(LimitCase{"Ascii", "lr", 1},
                                           LimitCase{"ExpansionOfAnInputThatFits", "\u0390", 5}),
                         [](const auto& info) { return info.param.name; });

TEST(SequenceLimit, CopyThatFitsExactlyIsPlayed) {
    Puzzle puzzle = with_board(3, ONE_OFF);
    EXPECT_FALSE(puzzle.move_sequence("\u0390l", 7));
    EXPECT_EQ(puzzle.log().view(), "\u0399\u0308\u0301L");
    EXPECT_EQ(puzzle.position(), (Grid{1, 2, 3, 4, 5, 6, 0, 7, 8}));
}

// A run of characters that move nothing is passed over several at a time: the move after it is
// played wherever it falls, after runs of every length around a step.
TEST(SequenceJunk, TheMoveAfterARunIsPlayedWhateverTheRunsLength) {
    for (std::size_t count = 0; count <= 9; ++count) {
        for (const char move : {'r', 'R'}) {
            std::string junk;
            for (std::size_t i = 0; i < count; ++i) junk += "x1 ?"[i % 4];
            std::string log;
            for (const char c : junk) log += c == 'x' ? 'X' : c;
            Puzzle puzzle = with_board(3, ONE_OFF);
            EXPECT_TRUE(puzzle.move_sequence(junk + move + "lxxxx")) << count << move;
            EXPECT_EQ(puzzle.log().view(), log + 'R') << count << move;
            EXPECT_EQ(puzzle.position(), solved_layout(3)) << count << move;
        }
    }
}

struct LogBlockCase {
    const char* name;
    std::string sequence;
    std::size_t log_size;
};

class LogBlock : public ::testing::TestWithParam<LogBlockCase> {};

// After a long sequence the log's block is as large; the next sequence, short or solved early,
// must not keep it.
TEST_P(LogBlock, IsNeverFarLargerThanTheLog) {
    const LogBlockCase& c = GetParam();
    Puzzle puzzle = with_board(3, ONE_OFF);
    const std::string junk(1 << 20, 'x');
    EXPECT_FALSE(puzzle.move_sequence(junk));
    ASSERT_GE(puzzle.log().capacity(), junk.size());

    puzzle.move_sequence(c.sequence);
    EXPECT_EQ(puzzle.log().size(), c.log_size);
    EXPECT_LE(puzzle.log().capacity(), std::max(Text::SLACK, 2 * c.log_size));
    // Moves grow it by doubling, which keeps it within twice the log.
    for (int i = 0; i < 10'000; ++i) puzzle.move_tile("x");
    EXPECT_LE(puzzle.log().capacity(), std::max(Text::SLACK, 2 * puzzle.log().size()));
}

// `a`, then `count` junk characters, then `b`.
std::string around_junk(std::string_view a, std::size_t count, std::string_view b = "") {
    return std::string(a).append(count, 'x').append(b);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LogBlock,
    ::testing::Values(LogBlockCase{"Empty", "", 0}, LogBlockCase{"TwoLetters", "ud", 2},
                      // R solves the board: the rest is neither played nor logged.
                      LogBlockCase{"SolvedFirst", around_junk("r", 1 << 20), 1},
                      LogBlockCase{"SolvedFirstUpperCased", around_junk("r", 1 << 20, "\u00e9"), 1},
                      LogBlockCase{"HalfAsLong", around_junk("", 1 << 19), 1 << 19},
                      LogBlockCase{"LongerUpperCased", around_junk("\u00e9", 3 << 19),
                                   2 + (3 << 19)}),
    [](const auto& info) { return info.param.name; });

// A board that differs from the goal in two neighbouring cells only, for every pair in turn, on
// sides whose cells fill no whole number of the blocks a compare may take at once and on one that
// does.
TEST(Check, ComparesEveryCell) {
    for (const std::uint32_t size : {1u, 3u, 8u, 17u}) {
        const Grid goal = solved_layout(size);
        EXPECT_TRUE(with_board(size, goal).check()) << size;
        for (std::size_t cell = 0; cell + 1 < goal.size(); ++cell) {
            Grid board = goal;
            std::swap(board[cell], board[cell + 1]);
            EXPECT_FALSE(with_board(size, board).check()) << "side " << size << ", cell " << cell;
        }
    }
    // Only the last cells differ from the goal.
    Puzzle puzzle = with_board(3, ONE_OFF);
    EXPECT_FALSE(puzzle.check());
}

}  // namespace
}  // namespace vexilo
