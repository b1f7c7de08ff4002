#pragma once

// The boards the solver takes, and the refusal of what it cannot work with.

#include <span>
#include <stdexcept>

namespace vexilo::solver {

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
