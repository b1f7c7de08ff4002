#pragma once

// The last pass over an answer: boards that it comes back to are cut out, and windows of its
// moves are replaced by the shortest path between their ends, where a short search finds one
// shorter.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "control.hpp"

namespace vexilo::solver {

// The windows tried, longest first, and the states a window's search may look at.
inline constexpr int WIDEST_WINDOW = 40;
inline constexpr std::uint64_t WINDOW_STATES = 300'000;

// `moves` (engine letters), a solution of `tiles`, a board of side `side` that check_board
// accepts, made shorter until `deadline`, on up to `threads` threads; never longer, and the same
// if what it makes does not solve the board. Returns nothing once `control` asks it to stop.
std::optional<std::string> shorten(std::span<const int> tiles, int side, std::string moves,
                                   unsigned threads, std::chrono::steady_clock::time_point deadline,
                                   Control& control);

}  // namespace vexilo::solver
