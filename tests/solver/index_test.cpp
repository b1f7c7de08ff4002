/*
 * Checks the numbering that places a database's entries: a placement of tiles on cells turns into
 * a rank and back, and a rank can be updated for one moved tile without being computed afresh.
 * Small groups are tried in full and larger ones by samples, with placement_rank as the measure
 * for the quicker update. The last test ties ranks to entry indices, which are the ranks
 * themselves on side 5 but packed cells on side 4.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "solver/databases.hpp"

namespace vexilo::solver {
namespace {

TEST(Rank, EveryPlacementOfThreeTilesOnTwentyFiveCellsHasARankOfItsOwn) {
    const std::uint64_t count = placements(25, 3);
    ASSERT_EQ(count, 25u * 24 * 23);
    // Ranks must lie below count and never repeat; as there are as many placements as ranks, the
    // numbering then has neither gaps nor clashes.
    std::vector<bool> named(count);
    std::array<std::uint8_t, 3> cells;
    for (cells[0] = 0; cells[0] < 25; ++cells[0]) {
        for (cells[1] = 0; cells[1] < 25; ++cells[1]) {
            for (cells[2] = 0; cells[2] < 25; ++cells[2]) {
                // Two tiles cannot share a cell. Of the 25 * 25 * 25 = 15,625 triples, 13,800 get
                // past this line.
                if (cells[0] == cells[1] || cells[0] == cells[2] || cells[1] == cells[2]) continue;
                const std::uint32_t rank = placement_rank(cells, 25);
                // Must come before named is read, since a rank of count or more would index past
                // its end.
                ASSERT_LT(rank, count);
                ASSERT_FALSE(named[rank]) << rank;
                named[rank] = true;
                std::array<std::uint8_t, 3> back;
                placement_of(rank, 25, back);
                ASSERT_EQ(back, cells) << rank;
            }
        }
    }
    EXPECT_TRUE(std::all_of(named.begin(), named.end(), [](bool b) { return b; }));
}

TEST(Rank, SixTilesRoundTripFromFirstToLast) {
    const std::uint64_t count = placements(25, 6);
    ASSERT_EQ(count, 127'512'000u);
    std::array<std::uint8_t, 6> cells;
    // Samples 12,786 ranks, from 0 to 127,504,805. The stride does not land on the last rank,
    // which is therefore checked after the loop.
    for (std::uint64_t rank = 0; rank < count; rank += 9'973) {
        placement_of(static_cast<std::uint32_t>(rank), 25, cells);
        std::array<std::uint8_t, 6> sorted = cells;
        std::sort(sorted.begin(), sorted.end());
        // Sorting brings equal cells side by side, so one pass finds a cell used twice, and the
        // largest cell is then at the back.
        ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << rank;
        ASSERT_LT(sorted.back(), 25);
        ASSERT_EQ(placement_rank(cells, 25), rank);
    }
    placement_of(static_cast<std::uint32_t>(count - 1), 25, cells);
    // At the last rank, each tile stands on the highest cell that the tiles before it leave free.
    EXPECT_EQ(cells, (std::array<std::uint8_t, 6>{24, 23, 22, 21, 20, 19}));
    EXPECT_EQ(placement_rank(cells, 25), count - 1);
}

// Each move of each tile of random placements: the rank a move gives is the rank of the placement
// it leads to, on boards of each side and groups of each size, padded or not.
TEST(Rank, AMoveOfATileGivesTheRankOfThePlacementItLeadsTo) {
    std::mt19937 draw(5);
    for (const int side : {3, 4, 5, 6}) {
        const int cells = side * side;
        for (std::size_t count = 1; count <= most_tiles(side); ++count) {
            const RankMoves moves(cells, count);
            for (int sample = 0; sample < 300; ++sample) {
                std::array<std::uint8_t, MAX_PATTERN_TILES> tiles;
                // The slots past count keep this filler, because placement_of writes through the
                // span, which covers the first count slots only. The update below is given the
                // whole array.
                tiles.fill(RankMoves::PAST_EVERY_CELL);
                const std::span<std::uint8_t> placement(tiles.data(), count);
                placement_of(static_cast<std::uint32_t>(draw() % placements(cells, count)), cells,
                             placement);
                const std::uint32_t rank = placement_rank(placement, cells);
                for (std::size_t i = 0; i < count; ++i) {
                    const int from = tiles[i];
                    for (const int to : {from - side, from + side, from - 1, from + 1}) {
                        const bool along = to / side == from / side || to % side == from % side;
                        if (to < 0 || to >= cells || !along) continue;
                        // A cell held by another tile of the group is no move, and would give a
                        // placement that has no rank.
                        if (std::find(placement.begin(), placement.end(), to) != placement.end()) {
                            continue;
                        }
                        // Must be called while tiles still holds the placement before the move;
                        // only then is the tile moved, which the span sees too, and the rank
                        // computed in full to compare.
                        const std::uint32_t after = moves.after(
                            rank, tiles, i, static_cast<unsigned>(from), static_cast<unsigned>(to));
                        tiles[i] = static_cast<std::uint8_t>(to);
                        ASSERT_EQ(after, placement_rank(placement, cells))
                            << "side " << side << ", " << count << " tiles, tile " << i << " from "
                            << from << " to " << to;
                        // Puts the tile back, so that rank and tiles agree again for the next
                        // direction.
                        tiles[i] = static_cast<std::uint8_t>(from);
                    }
                }
            }
        }
    }
}

TEST(EntryIndex, UpTo4x4TheTilesCellsFourBitsEachAboveTheRank) {
    const std::array<std::uint8_t, 3> cells{3, 0, 15};
    EXPECT_EQ(layout_of(4), Layout::nibbles);
    // The first tile takes the lowest four bits: cells 3, 0 and 15 give 3 + 0 * 16 + 15 * 256 =
    // 3843.
    EXPECT_EQ(entry_index(Layout::nibbles, cells, 16), 3u | 0u << 4 | 15u << 8);
    EXPECT_EQ(layout_of(5), Layout::ranks);
    EXPECT_EQ(entry_index(Layout::ranks, cells, 25), placement_rank(cells, 25));
    // Packed cells need room for 4096 entries, tiles sharing a cell included, while ranks need
    // just one per placement.
    EXPECT_EQ(database_size({4, {1, 2, 3}}), 16u * 16 * 16);
    EXPECT_EQ(database_size({5, {1, 2, 3}}), 25u * 24 * 23);
}

}  // namespace
}  // namespace vexilo::solver
