#pragma once

// Solutions put together piece by piece, for boards of any side: not the shortest, but found in
// time that grows with their length.

#include <optional>
#include <span>
#include <string>

#include "control.hpp"

namespace vexilo::solver {

// A solution of a board that check_board accepts: the top rows one tile at a time (the last two
// of a row together), then the last two rows a column at a time, then the last 2x2 square. Moves
// that the next one takes back are left out. Returns nothing once `control` asks it to stop.
std::optional<std::string> construct(std::span<const int> tiles, int side, Control& control);

}  // namespace vexilo::solver
