#pragma once

// The boards the solver takes, and the refusal of what it cannot work with.

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/grid.hpp"

namespace vexilo::solver {

// The cell the blank reaches from `cell` of a board of side `side` by DIRECTIONS[d], or -1 past
// the border.
constexpr int neighbour(int cell, int side, std::size_t d) noexcept {
    const int row = cell / side + DIRECTIONS[d].row;
    const int column = cell % side + DIRECTIONS[d].column;
    return row >= 0 && row < side && column >= 0 && column < side ? row * side + column : -1;
}

// `tiles` (row-major, 0 the blank) after `moves`, letters of DIRECTIONS that keep the blank on
// the board.
template <class Tile>
std::vector<Tile> played(std::vector<Tile> tiles, int side, std::string_view moves) {
    int blank = static_cast<int>(std::find(tiles.begin(), tiles.end(), Tile{0}) - tiles.begin());
    for (const char letter : moves) {
        const auto d = std::find_if(DIRECTIONS.begin(), DIRECTIONS.end(),
                                    [&](const Direction& d) { return d.key[0] == letter; });
        const int cell = blank + d->row * side + d->column;
        tiles[blank] = tiles[cell];
        tiles[cell] = Tile{0};
        blank = cell;
    }
    return tiles;
}

// A board or a set of tables the solver cannot work with; the message says why.
class Refused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws Refused unless `tiles` (row-major, 0 the blank) holds each cell of a board of side
// `side` once.
void check_cells(std::span<const int> tiles, int side);

// Throws Refused unless `tiles` is a board of side `side` (check_cells) that moves can solve.
void check_board(std::span<const int> tiles, int side);

}  // namespace vexilo::solver
