#pragma once

// The check that every answer passes before it is given: the moves are played on the board, one
// by one, as move_tile would play them. It shares nothing with the code that finds answers, so
// that no fault there (nor wrong tables) can pass a wrong answer off as a solution.

#include <span>
#include <string_view>

namespace vexilo::solver {

// Whether `moves`, each an engine letter that moves the blank of `tiles` (a board that
// check_cells accepts, of side `side`), all move it and leave every tile home.
bool solves(std::span<const int> tiles, int side, std::string_view moves);

}  // namespace vexilo::solver
