/*
 * Checks the databases that build makes against distances found independently by a slow search.
 * That search spreads from the solved placement over pairs of placement and blank cell and keeps
 * the least distance per placement; the test then turns a placement's rank into a database index
 * and compares the two. Further tests compare the bytes built by one thread and by eight, follow
 * the progress reports up to a stop, and hand plausible tables altered on purpose. A test's stop
 * flag reaches build through Control.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "solver/control.hpp"
#include "solver/databases.hpp"

namespace vexilo::solver {
namespace {

// The fewest moves of the pattern's tiles that bring them home, per placement (by rank), by a
// breadth-first search over the placements and every cell of the blank, in which a move of the
// blank that slides no tile of the pattern costs nothing; the least over the blank's cells.
std::vector<int> plain_distances(const Pattern& pattern) {
    const int side = pattern.side;
    const int cells = pattern.cells();
    const std::size_t count = pattern.tiles.size();
    const auto ranks = static_cast<std::size_t>(placements(cells, count));
    constexpr int UNSEEN = std::numeric_limits<int>::max();
    // One slot per pair of placement and blank cell. Pairs with the blank on a tile's own cell are
    // never reached and stay at UNSEEN.
    std::vector<int> distance(ranks * static_cast<std::size_t>(cells), UNSEEN);
    std::vector<std::uint8_t> tiles(count);
    for (std::size_t i = 0; i < count; ++i)
        tiles[i] = static_cast<std::uint8_t>(pattern.tiles[i] - 1);
    // Reads tiles as they are at the call, so the vector must hold the wanted placement first. On
    // 25 cells, rank 2 with the blank on cell 7 is state 57.
    auto state = [&](int blank) {
        return placement_rank(tiles, cells) * static_cast<std::size_t>(cells) +
               static_cast<std::size_t>(blank);
    };
    // Starts at the goal, with the blank in the last cell. A move can be taken back at the same
    // cost, so distances from the goal are also distances to it.
    std::deque<std::size_t> queue{state(cells - 1)};
    distance[queue.front()] = 0;
    while (!queue.empty()) {
        const std::size_t at = queue.front();
        queue.pop_front();
        placement_of(static_cast<std::uint32_t>(at / static_cast<std::size_t>(cells)), cells,
                     tiles);
        const int blank = static_cast<int>(at % static_cast<std::size_t>(cells));
        for (const int cell : {blank - side, blank + side, blank - 1, blank + 1}) {
            // Keeps the blank in its row or column: on side 3, cell 3 minus 1 is cell 2, the end
            // of the row above. The test for cell < 0 is needed too, since -1 / 3 is 0 in C++ and
            // would pass as row 0.
            const bool along = cell / side == blank / side || cell % side == blank % side;
            if (cell < 0 || cell >= cells || !along) continue;
            const auto tile = std::find(tiles.begin(), tiles.end(), cell);
            const int cost = tile == tiles.end() ? 0 : 1;
            // The tile takes the blank's cell only while the next state is computed and then goes
            // back, so that the other neighbours start from the same placement.
            if (tile != tiles.end()) *tile = static_cast<std::uint8_t>(blank);
            const std::size_t next = state(cell);
            if (tile != tiles.end()) *tile = static_cast<std::uint8_t>(cell);
            // A state is queued again when a cheaper way to it turns up; ways that are no better
            // are dropped, which lets the loop end.
            if (distance[next] <= distance[at] + cost) continue;
            distance[next] = distance[at] + cost;
            // Free moves go to the front and counted ones to the back, which keeps the queue in
            // order of distance.
            if (cost == 0) {
                queue.push_front(next);
            } else {
                queue.push_back(next);
            }
        }
    }
    std::vector<int> fewest(ranks);
    for (std::size_t rank = 0; rank < ranks; ++rank) {
        const auto from =
            distance.begin() + static_cast<std::ptrdiff_t>(rank * static_cast<std::size_t>(cells));
        // UNSEEN is the largest int, so a blank cell that was never reached cannot win over one
        // that was.
        fewest[rank] = *std::min_element(from, from + cells);
    }
    return fewest;
}

// The Control has no stop flag here, so an empty result counts as a failure.
Database built(const Pattern& pattern, unsigned threads) {
    Control control;
    std::optional<Database> database =
        build(pattern, threads, control, [](const BuildProgress&) {});
    EXPECT_TRUE(database.has_value());
    return std::move(*database);
}

// Groups on each layout, some around the blank's corner, where tiles shut cells off from the
// blank and a placement has several regions.
struct Group {
    int side;
    std::vector<int> tiles;
};
// Tile numbers count from 1 and cells from 0: the first group, tiles 5 to 8 on side 3, has its
// home on cells 4 to 7, beside the blank's cell 8.
const Group GROUPS[] = {
    {3, {5, 6, 7, 8}}, {4, {1, 2, 3}},    {4, {11, 12, 15}}, {5, {1, 2, 3}},
    {5, {19, 23, 24}}, {5, {14, 18, 22}}, {6, {1, 2, 7}},    {6, {29, 34, 35}},
};

TEST(Build, EveryEntryIsTheFewestMovesOfAPlainBreadthFirstSearch) {
    for (const Group& group : GROUPS) {
        const Pattern pattern{group.side, group.tiles};
        SCOPED_TRACE("side " + std::to_string(group.side) + ", " +
                     std::to_string(group.tiles.size()) + " tiles from " +
                     std::to_string(group.tiles[0]));
        const std::vector<int> fewest = plain_distances(pattern);
        const Database database = built(pattern, 4);
        ASSERT_EQ(database.entries(), database_size(pattern));
        const Layout layout = layout_of(group.side);
        std::vector<std::uint8_t> tiles(group.tiles.size());
        std::vector<bool> named(database.entries());
        for (std::size_t rank = 0; rank < fewest.size(); ++rank) {
            placement_of(static_cast<std::uint32_t>(rank), pattern.cells(), tiles);
            const std::uint32_t index = entry_index(layout, tiles, pattern.cells());
            named[index] = true;
            // An entry holds half of what the moves exceed the Manhattan distance by. A move
            // changes that distance by one, up or down, so the excess is even: a distance of 5 and
            // an entry of 2 make 9 moves.
            const int moves = manhattan(pattern, tiles) + 2 * static_cast<int>(database[index]);
            ASSERT_EQ(moves, fewest[rank]) << "placement " << rank;
        }
        // Entries that name no placement are left at 0.
        for (std::uint64_t index = 0; index < database.entries(); ++index) {
            // On side 4, three tiles have 4096 entries but only 16 * 15 * 14 = 3360 placements;
            // the other entries stand for tiles that share a cell.
            if (!named[index]) {
                ASSERT_EQ(database[index], 0u) << index;
            }
        }
        EXPECT_TRUE(plausible(pattern, database, 2000, 1));
    }
}

// Frontiers of this group are large enough to be shared among threads.
TEST(Build, OneThreadAndSeveralBuildTheSameDatabase) {
    const Pattern pattern{5, {13, 18, 19, 20}};
    const Database alone = built(pattern, 1);
    const Database shared = built(pattern, 8);
    EXPECT_TRUE(std::equal(alone.bytes().begin(), alone.bytes().end(), shared.bytes().begin(),
                           shared.bytes().end()));
}

TEST(Build, ReportsEachLevelAndStopsWhenTold) {
    const Pattern pattern{5, {1, 2, 3}};
    std::vector<BuildProgress> levels;
    std::atomic<bool> stop{false};
    Control control(&stop);
    // The callback appends to a plain vector without a lock, so it relies on build making its
    // reports one at a time.
    ASSERT_TRUE(
        build(pattern, 2, control, [&](const BuildProgress& step) { levels.push_back(step); }));
    ASSERT_FALSE(levels.empty());
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_EQ(levels[i].depth, static_cast<int>(i) + 1);
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end(),
                               [](const auto& a, const auto& b) { return a.states < b.states; }));
    Control stopped(&stop);
    int reports = 0;
    // The flag is set from inside the third report, and the count then shows that no further level
    // was reported. The group must have at least three levels for the flag to be set.
    EXPECT_FALSE(build(pattern, 2, stopped, [&](const BuildProgress&) {
        if (++reports == 3) stop = true;
    }));
    EXPECT_EQ(reports, 3);
}

// A database wrong in a way the search would trust: the check of what it promises tells.
TEST(Plausible, TablesThatBreakTheirPromisesAreTold) {
    const Pattern pattern{5, {1, 2, 3}};
    const Database good = built(pattern, 2);
    // Copies the good table with its values passed through change. Zeros are not written, so this
    // relies on a new Database reading 0.
    auto changed = [&](auto change) {
        Database copy(good.entries());
        for (std::uint64_t index = 0; index < good.entries(); ++index) {
            const unsigned value = change(index, good[index]);
            if (value != 0) copy.put(index, value);
        }
        return copy;
    };
    EXPECT_TRUE(plausible(pattern, good, 2000, 7));
    const std::array<std::uint8_t, 3> home{0, 1, 2};
    const std::uint32_t goal = entry_index(Layout::ranks, home, 25);
    // With 1 everywhere, the solved placement would claim 0 + 2 * 1 = 2 moves instead of none.
    EXPECT_FALSE(plausible(pattern, changed([](std::uint64_t, unsigned) { return 1u; }), 2000, 7));
    // Zeros stay 0 while the others grow, up to the cap: 2 becomes 6, and 6 becomes 15 rather than
    // 18.
    EXPECT_FALSE(plausible(
        pattern, changed([](std::uint64_t, unsigned v) { return std::min(15u, 3 * v); }), 2000, 7));
    // Right at the goal only: a placement one move away would claim 1 + 2 * 15 = 31 moves.
    EXPECT_FALSE(plausible(pattern,
                           changed([&](std::uint64_t i, unsigned) { return i == goal ? 0u : 15u; }),
                           2000, 7));
    // A table for two tiles has 25 * 24 = 600 entries, where the pattern of three needs 13,800.
    EXPECT_FALSE(plausible(pattern, Database(database_size({5, {1, 2}})), 2000, 7));
}

}  // namespace
}  // namespace vexilo::solver
