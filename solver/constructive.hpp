#pragma once

// Solutions put together piece by piece, for boards of any side: not the shortest, but found in
// time that grows with their length.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control.hpp"

namespace vexilo::solver {

// A solution of a board that check_board accepts: the top rows one tile at a time (the last two
// of a row together), then the last two rows a column at a time, then the last 2x2 square. Moves
// that the next one takes back are left out. Returns nothing once `control` asks it to stop.
std::optional<std::string> construct(std::span<const int> tiles, int side, Control& control);

// The largest side that reduce takes: every cell fits in a byte of a search's state.
inline constexpr int REDUCE_UP_TO = 16;

struct Reduced {
    // Moves that bring every tile outside the bottom-right square home, the blank inside it.
    std::string moves;
    // That square after them, row-major, its tiles numbered as on a board of its own side.
    std::vector<int> rest;
};

// Shorter than construct's, on a board that check_board accepts of a side up to REDUCE_UP_TO:
// the top row and the left column in turn, until a square of side `until` (2 or more) is left,
// each line's tiles placed a few at a time by a best-first search over where those tiles and the
// blank are. Throws Refused for a side it does not take; returns nothing once `control` asks it
// to stop.
std::optional<Reduced> reduce(std::span<const int> tiles, int side, int until, Control& control);

}  // namespace vexilo::solver
