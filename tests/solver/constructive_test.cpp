// The piece-by-piece solvers: every answer replayed to the goal, on boards near the goal and
// mixed, of many sides; the square a reduction leaves; stopping; what they refuse.

#include "solver/constructive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/grid.hpp"
#include "solver/board.hpp"
#include "solver/control.hpp"
#include "solver/reduction.hpp"
#include "tests/solver/support.hpp"

namespace vexilo::solver {
namespace {

using testing_support::mixed;
using testing_support::play;
using testing_support::solved;

// The board after `steps` random picks of a direction for the blank from the goal, those that
// meet the border moving nothing, as the engine deals them.
std::vector<int> walked(int side, int steps, std::mt19937& draw) {
    // The walk starts at the goal and changes the board by legal moves only, so the result can be
    // solved. What play returns is ignored, because a step into the border is allowed here.
    std::vector<int> tiles = solved(side);
    for (int i = 0; i < steps; ++i) play(tiles, side, std::string(DIRECTIONS[draw() % 4].key));
    return tiles;
}

// Looks at neighbouring pairs for a move that the next one undoes: "ULRD" is caught at "LR".
// Strings of fewer than two moves skip the loop and give false.
bool has_returns(const std::string& moves) {
    for (std::size_t i = 1; i < moves.size(); ++i) {
        const std::string pair = moves.substr(i - 1, 2);
        if (pair == "UD" || pair == "DU" || pair == "LR" || pair == "RL") return true;
    }
    return false;
}

// Takes the board by value, so the replay leaves the caller's copy as it was. A failed ASSERT
// leaves this helper only, not the test that called it.
void expect_solves(std::vector<int> tiles, int side, const std::string& moves) {
    EXPECT_FALSE(has_returns(moves));
    ASSERT_TRUE(play(tiles, side, moves));
    EXPECT_EQ(tiles, solved(side));
}

TEST(Construct, SolvesBoardsNearTheGoalAndWellMixedOfEverySmallSide) {
    // One generator runs through both loops, so a change in the number or order of draws changes
    // the boards that follow. Each side gets 15 walked boards and 15 mixed ones.
    std::mt19937 draw(1);
    for (int side = 1; side <= 12; ++side) {
        for (int round = 0; round < 30; ++round) {
            const std::vector<int> tiles =
                round % 2 == 0 ? walked(side, 1000, draw) : mixed(side, draw);
            Control control;
            const std::optional<std::string> moves = construct(tiles, side, control);
            ASSERT_TRUE(moves.has_value());
            expect_solves(tiles, side, *moves);
        }
    }
}

TEST(Construct, SolvesALargeBoardInTimeThatGrowsWithTheAnswer) {
    std::mt19937 draw(2);
    const int side = 600;
    const std::vector<int> tiles = walked(side, 1000, draw);
    Control control;
    const std::optional<std::string> moves = construct(tiles, side, control);
    ASSERT_TRUE(moves.has_value());
    // The length is bounded here, not the time. The board has 359,999 tiles, so an answer this
    // short cannot spend even one move on each of them.
    EXPECT_LT(moves->size(), 20'000u);
    expect_solves(tiles, side, *moves);
}

TEST(Reduce, LeavesTheCornerSquareNumberedAsABoardOfItsOwn) {
    std::mt19937 draw(3);
    for (int side = 3; side <= 9; ++side) {
        // When until equals side, the square is the whole board: corner is 0, and the tiles keep
        // their numbers.
        for (int until = 2; until <= std::min(side, 5); ++until) {
            const std::vector<int> tiles =
                side % 2 == 0 ? mixed(side, draw) : walked(side, 1000, draw);
            Control control;
            const std::optional<Reduced> reduced = reduce(tiles, side, until, control);
            ASSERT_TRUE(reduced.has_value());
            EXPECT_FALSE(has_returns(reduced->moves));
            std::vector<int> after = tiles;
            ASSERT_TRUE(play(after, side, reduced->moves));
            const int corner = side - until;
            std::vector<int> expected;
            for (int cell = 0; cell < side * side; ++cell) {
                const int row = cell / side;
                const int column = cell % side;
                if (row >= corner && column >= corner) {
                    const int tile = after[cell];
                    // Numbers a tile by its home row and column within the square. With side 5 and
                    // until 3, corner is 2: tile 13, at home in row 2 and column 2, becomes 1, and
                    // tile 24, in row 4 and column 3, becomes 2 * 3 + 1 + 1 = 8.
                    expected.push_back(tile == 0 ? 0
                                                 : ((tile - 1) / side - corner) * until +
                                                       (tile - 1) % side - corner + 1);
                } else {
                    // A blank out here would fail as well, being 0, so this also shows that the
                    // reduction leaves the blank inside the square.
                    EXPECT_EQ(after[cell], cell + 1) << side << " " << until;
                }
            }
            EXPECT_EQ(reduced->rest, expected);
            // The square is a solvable board; its constructive answer ends the whole one.
            const std::optional<std::string> rest = construct(reduced->rest, until, control);
            ASSERT_TRUE(rest.has_value());
            expect_solves(reduced->rest, until, *rest);
        }
    }
}

TEST(Reduce, IsShorterThanTheConstructiveAnswer) {
    std::mt19937 draw(4);
    // Totals over the five boards are compared, so a single board on which the reduction does
    // worse need not fail the test.
    std::size_t reduced_moves = 0;
    std::size_t constructed_moves = 0;
    for (int round = 0; round < 5; ++round) {
        const std::vector<int> tiles = walked(8, 1000, draw);
        Control control;
        // The 3x3 square that is left is finished by construct, so that whole solutions are
        // compared on both sides.
        const std::optional<Reduced> reduced = reduce(tiles, 8, 3, control);
        const std::optional<std::string> rest = construct(reduced->rest, 3, control);
        reduced_moves += reduced->moves.size() + rest->size();
        constructed_moves += construct(tiles, 8, control)->size();
    }
    // The product comes before the division, and the limit itself fails: against 1000 constructed
    // moves, 749 pass and 750 do not.
    EXPECT_LT(reduced_moves, constructed_moves * 3 / 4);
}

TEST(PieceByPiece, StopsWhenTheFlagIsSet) {
    std::mt19937 draw(5);
    // Set before either solver starts, so the empty results below come from the stop, not from a
    // board without an answer.
    const std::atomic<bool> stop{true};
    Control control(&stop);
    EXPECT_FALSE(construct(mixed(40, draw), 40, control).has_value());
    EXPECT_FALSE(reduce(mixed(12, draw), 12, 4, control).has_value());
}

TEST(Reduce, RefusesSidesItCannotTake) {
    std::mt19937 draw(6);
    Control control;
    // The first side above the limit. The walked boards can be solved, so a refusal must come from
    // the sizes; it is thrown, while an empty result is left to mean a stop.
    const int large = REDUCE_UP_TO + 1;
    EXPECT_THROW(reduce(walked(large, 10, draw), large, 4, control), Refused);
    EXPECT_THROW(reduce(walked(6, 10, draw), 6, 1, control), Refused);
}

}  // namespace
}  // namespace vexilo::solver
