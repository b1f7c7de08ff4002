#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "control.hpp"

namespace vexilo::solver {

// Pattern databases use 16-bit masks of the board's cells and four bits per cell.
inline constexpr int MAX_PATTERN_SIDE = 4;
// A database of six tiles has 16^6 entries, 16 MiB.
inline constexpr std::size_t MAX_PATTERN_TILES = 6;

// A group of tiles on a board of side `side`. Its database holds, for every placement of these
// tiles, the fewest moves of these tiles (the others count for nothing) that bring them home.
// Databases of disjoint groups therefore add up to an estimate that never overshoots.
struct Pattern {
    int side = 0;
    std::vector<int> tiles;

    int cells() const noexcept { return side * side; }
};

// One database. Entry k is for the placement that puts tile i of the pattern on the cell in bits
// 4i to 4i + 3 of k; entries of impossible placements are left at 0. This wastes two thirds of
// the space of a six-tile database but makes the index of a search's next state one addition
// away from the last one's, which more than pays for the larger table.
using Database = std::vector<std::uint8_t>;

// The number of entries of a database of `tiles` tiles.
inline std::size_t database_size(std::size_t tiles) noexcept {
    return std::size_t{1} << (4 * tiles);
}

// Where a build stands after finishing the breadth-first level `depth`.
struct BuildProgress {
    int depth;
    std::uint64_t states;
};
using ProgressReport = std::function<void(const BuildProgress&)>;

// Builds the database of `pattern` by a breadth-first search from the solved board over the
// placements of its tiles and the blank, on `threads` threads. Reports after every level; returns
// nothing once `control` asks it to stop.
std::optional<Database> build(const Pattern& pattern, unsigned threads, Control& control,
                              const ProgressReport& progress);

}  // namespace vexilo::solver
