#pragma once

// Solutions of sliding-tile boards: IDA* over additive pattern databases where a board's
// databases exist, over the manhattan distance plus linear conflicts elsewhere. The proven
// shortest, or within a time limit a near-shortest one by weighted rounds and exact searches of
// its end; on several threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "control.hpp"
#include "tables.hpp"

namespace vexilo::solver {

class Cores;

// The longest solution the search looks for.
inline constexpr int MAX_LENGTH = 4096;

// Where a search stands: it has proven that no solution is shorter than `bound` and looked at
// `states` states.
struct SearchProgress {
    int bound;
    std::uint64_t states;
};

struct Request {
    // States the search may look at before it gives up; 0: no limit. A search with a budget runs
    // on the calling thread alone.
    std::uint64_t budget = 0;
    // The most threads it may run on at once.
    unsigned threads = 1;
    // Cores it shares with the searches that run beside it: its calling thread holds one, and
    // its helpers take those that are free, while they are. None: `threads` cores of its own.
    Cores* cores = nullptr;
    // Zero: the proven shortest. Otherwise the time it may take to find a solution as short as it
    // can, by weighted rounds that allow longer answers (each round pruned by the best so far),
    // then by exact searches of ever longer stretches of the best one's end, until one proves it
    // shortest or time is up.
    std::chrono::nanoseconds time{0};
    // Only solutions shorter than this are looked for; 0: any.
    int shorter_than = 0;
    // Told, on the calling thread, of each bound proven and every second or so, once the search
    // has taken half a second.
    std::function<void(const SearchProgress&)> progress;
};

enum class Outcome { solved, gave_up, stopped };

struct Result {
    Outcome outcome;
    // Letters of the engine's moves of the blank, when solved.
    std::string moves;
    // States the search looked at: each of a round once, however many threads shared it.
    std::uint64_t states = 0;
    // Whether no solution is shorter than `moves`.
    bool shortest = false;
    // A length no solution undercuts: the start estimate, or the last bound a round with the
    // plain estimate exhausted; moves.size() when shortest.
    int bound = 0;
};

// Solves a board that check_board accepts. With `tables` for its side the estimate comes from
// them; otherwise from the manhattan distance and linear conflicts. Gives up after the request's
// budget, when no solution within MAX_LENGTH moves (or shorter than asked) is left to find, or,
// with a time limit and no solution found, when time is up; stops soon after `control` asks.
Result solve(std::span<const int> tiles, int side, const Tables* tables, const Request& request,
             Control& control);

}  // namespace vexilo::solver
