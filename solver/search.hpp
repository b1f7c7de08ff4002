#pragma once

// Shortest solutions of sliding-tile boards: IDA* over additive pattern databases where a board's
// databases exist, over the manhattan distance plus linear conflicts elsewhere.

#include <cstdint>
#include <span>
#include <string>

#include "control.hpp"
#include "tables.hpp"

namespace vexilo::solver {

// Throws Refused unless `tiles` (row-major, 0 the blank) is a board of side `side` that moves
// can solve.
void check_board(std::span<const int> tiles, int side);

enum class Outcome { solved, gave_up, stopped };

struct Result {
    Outcome outcome;
    // Letters of the engine's moves of the blank, a shortest solution when solved.
    std::string moves;
    // States the search generated.
    std::uint64_t nodes;
};

// Solves a board that check_board accepts. With `tables` for its side the estimate comes from
// them; otherwise from the manhattan distance and linear conflicts. Gives up after `budget`
// states (0: never) or when no solution within MAX_LENGTH moves is left to find; stops soon after
// `control` asks it to.
Result solve(std::span<const int> tiles, int side, const Tables* tables, std::uint64_t budget,
             Control& control);

// The longest solution the search looks for.
inline constexpr int MAX_LENGTH = 4096;

}  // namespace vexilo::solver
