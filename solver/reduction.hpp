#pragma once

// Answers shorter than construct's for boards up to REDUCE_UP_TO: the outer lines placed a few
// tiles at a time, each few by a best-first search over where those tiles and the blank are, the
// other tiles left to go where they will, until a square is left.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control.hpp"

namespace vexilo::solver {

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
