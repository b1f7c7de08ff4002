// The words every wing shares about a board: its cells, the largest side they allow, and the
// directions the blank moves in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexilo {

// A tile, 0 for the blank.
using Cell = std::int32_t;

// `size` rows of `size` cells, row-major.
using Grid = std::vector<Cell>;

// The largest side whose tiles, up to size * size - 1, a signed 32-bit cell holds.
inline constexpr std::uint32_t LARGEST_SIZE = 46340;

// A direction text and the offsets it adds to the blank's row and column.
struct Direction {
    std::string_view key;
    int row;
    int column;
};

inline constexpr std::array<Direction, 4> DIRECTIONS{{
    {"U", -1, 0},
    {"D", +1, 0},
    {"L", 0, -1},
    {"R", 0, +1},
}};

}  // namespace vexilo
