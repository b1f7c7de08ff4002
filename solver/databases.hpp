#pragma once

// Pattern databases: for every placement of a group's tiles, the fewest moves of those tiles that
// bring them home. How a placement names its entry, how entries are held, and how a database is
// built.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "control.hpp"
#include "memory.hpp"

namespace vexilo::solver {

// Pattern databases are for boards up to 6x6, whose cells a 64-bit mask holds, and groups of up
// to six tiles, five on 6x6: a building of six tiles there would take 1.4 billion placements'
// regions, 11 GB.
inline constexpr int MAX_PATTERN_SIDE = 6;
inline constexpr int MAX_PATTERN_CELLS = MAX_PATTERN_SIDE * MAX_PATTERN_SIDE;
inline constexpr std::size_t MAX_PATTERN_TILES = 6;

// The most tiles a group of a board of side `side` holds.
constexpr std::size_t most_tiles(int side) noexcept {
    return side < MAX_PATTERN_SIDE ? MAX_PATTERN_TILES : MAX_PATTERN_TILES - 1;
}

// A group of tiles on a board of side `side`. Its database holds, for every placement of these
// tiles, the fewest moves of these tiles (the others count for nothing) that bring them home.
// Databases of disjoint groups therefore add up to an estimate that never overshoots.
struct Pattern {
    int side = 0;
    std::vector<int> tiles;

    int cells() const noexcept { return side * side; }
};

// The cells of a pattern's tiles, in the pattern's order.
using Placement = std::span<const std::uint8_t>;

// How a placement names its entry.
enum class Layout {
    // Up to 4x4: tile i's cell in bits 4i to 4i + 3. Two thirds of the entries of six tiles name
    // no placement, but the entry of the next state of a search is one addition away from the
    // last one's, and the tables still fit the processor's last cache.
    nibbles,
    // Above: the placement's rank among all placements of as many tiles (placement_rank). Six
    // tiles on 5x5 have 127 512 000 placements; four bits a cell would make it 2^30 entries.
    ranks,
};

inline Layout layout_of(int side) noexcept {
    return side <= 4 ? Layout::nibbles : Layout::ranks;
}

// The number of placements of `count` distinct tiles on `cells` cells.
std::uint64_t placements(int cells, std::size_t count) noexcept;

// The rank of `placement` among all placements of as many tiles on `cells` cells: a mixed-radix
// number whose digit i is where tile i stands among the cells the tiles before it left free.
std::uint32_t placement_rank(Placement placement, int cells) noexcept;

// How the rank of a placement of `count` tiles on `cells` cells changes when one tile moves.
// Only the digits of the moving tile and of the tiles whose cells lie between its two change: the
// moving tile's by the cells between that are free (each earlier tile there takes one off), and a
// later tile's by one, as the moving tile passes it. A move along a row passes none.
class RankMoves {
public:
    RankMoves() = default;
    RankMoves(int cells, std::size_t count) noexcept;

    // The rank of the placement `tiles` (the cells of the tiles in order; cells past the count,
    // if any, are PAST_EVERY_CELL), ranked `rank`, once tile `i` moves from `from` to the free
    // cell `into`.
    template <class Tiles>
    std::uint32_t after(std::uint32_t rank, const Tiles& tiles, std::size_t i, unsigned from,
                        unsigned into) const noexcept {
        const unsigned low = std::min(from, into);
        const unsigned high = std::max(from, into);
        std::uint32_t change = (high - low) * weight_[i];
        if (high - low > 1) {
            // Unsigned arithmetic wraps, so the sum comes out right either way.
            for (std::size_t j = 0; j < std::size(tiles); ++j) {
                const bool between = (low < tiles[j]) & (tiles[j] < high);
                change += passing_[i][j] & (0u - static_cast<std::uint32_t>(between));
            }
        }
        return into > from ? rank + change : rank - change;
    }

    // A cell no tile has, for the unused places of a placement.
    static constexpr std::uint8_t PAST_EVERY_CELL = 0xff;

private:
    // The weight of each digit: the product of the radices of the digits after it.
    std::array<std::uint32_t, MAX_PATTERN_TILES> weight_{};
    // What tile i passing tile j adds to the change.
    std::array<std::array<std::uint32_t, MAX_PATTERN_TILES>, MAX_PATTERN_TILES> passing_{};
};

// The placement of rank `rank` into `placement`, whose size is the number of tiles.
void placement_of(std::uint32_t rank, int cells, std::span<std::uint8_t> placement) noexcept;

// The entry of `placement` in a database of `layout`.
inline std::uint32_t entry_index(Layout layout, Placement placement, int cells) noexcept {
    if (layout == Layout::ranks) return placement_rank(placement, cells);
    std::uint32_t index = 0;
    for (std::size_t i = placement.size(); i-- > 0;) index = (index << 4) | placement[i];
    return index;
}

// The number of entries of the database of `pattern`.
std::uint64_t database_size(const Pattern& pattern) noexcept;

// The manhattan distance of `pattern`'s tiles, placed at `placement`, from their homes.
int manhattan(const Pattern& pattern, Placement placement) noexcept;

// The largest value an entry holds.
inline constexpr unsigned MAX_ENTRY = 15;

// One database, four bits an entry, two entries a byte (the even one in the low bits). An entry
// holds what the fewest moves exceed the tiles' manhattan distance by, halved: each move of a
// tile changes that distance by one, so the two have the same parity. The whole estimate of a
// partition is then the board's manhattan distance plus twice the sum of its entries. Entries of
// placements that no board holds (two tiles on a cell, in the nibble layout) are 0.
class Database {
public:
    Database() = default;
    explicit Database(std::uint64_t entries)
        : entries_(entries), bytes_(static_cast<std::size_t>((entries + 1) / 2)) {}

    std::uint64_t entries() const noexcept { return entries_; }

    unsigned operator[](std::uint64_t index) const noexcept {
        return (bytes_[index >> 1] >> ((index & 1) << 2)) & MAX_ENTRY;
    }
    // Sets entry `index`, still 0, beside other threads that set other entries.
    void put(std::uint64_t index, unsigned value) noexcept;
    // Asks for the byte of entry `index` to be fetched: an entry is soon to be put there.
    void prefetch(std::uint64_t index) const noexcept;

    std::span<std::uint8_t> bytes() noexcept { return bytes_.span(); }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_.span(); }

private:
    std::uint64_t entries_ = 0;
    Mapped<std::uint8_t> bytes_;
};

// Where a build stands after finishing the breadth-first level `depth`.
struct BuildProgress {
    int depth;
    std::uint64_t states;
};
using ProgressReport = std::function<void(const BuildProgress&)>;

// Builds the database of `pattern` by a breadth-first search from the solved board over the
// placements of its tiles and the blank, on up to `threads` threads. Reports after every level;
// returns nothing once `control` asks it to stop.
std::optional<Database> build(const Pattern& pattern, unsigned threads, Control& control,
                              const ProgressReport& progress);

// Whether `database` keeps the promises the search relies on, judged by `samples` placements
// drawn from `seed` (and the solved one): the solved placement's entry is 0, and no move of a
// tile changes an entry by more than the move can (an entry and its neighbour's, as moves, are
// within one of each other where the blank can reach every free cell). A wrong file fails it.
bool plausible(const Pattern& pattern, const Database& database, std::size_t samples,
               std::uint64_t seed);

}  // namespace vexilo::solver
