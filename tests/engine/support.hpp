#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>

#include "engine/clock.hpp"
#include "engine/fault.hpp"
#include "engine/grid.hpp"
#include "engine/puzzle.hpp"

namespace vexilo::testing_support {

// A clock the test sets by hand; it counts its readings so a test can tell whether one was taken.
struct FakeClock {
    static inline ClockReading reading{};
    static inline int reads = 0;

    static ClockReading read() {
        ++reads;
        return reading;
    }

    static void set(ClockReading r) {
        reading = r;
        reads = 0;
    }
};

// The reading that converts to `ms`, with a sub-millisecond part the conversion must drop.
inline ClockReading at_millis(MillisStamp ms) {
    return {static_cast<std::int64_t>(ms / 1000),
            static_cast<std::int64_t>(ms % 1000) * 1'000'000 + 456'789};
}

// What with_board's record holds in its log, so that a test sees a move append to the log and a
// sequence start it afresh.
inline constexpr std::string_view EARLIER = "earlier";

// A record of side `size` whose board a test lays out by hand (empty: the solved layout), with
// EARLIER in its log.
inline Puzzle with_board(std::uint32_t size, const Grid& board) {
    Puzzle puzzle = board.empty() ? Puzzle::solved(size, FakeClock::read)
                                  : Puzzle::laid_out(size, board, FakeClock::read);
    puzzle.move_tile(EARLIER);
    return puzzle;
}

// The solved layout: r*n + c + 1 in every cell but the bottom-right blank.
inline Grid solved_layout(std::uint32_t size) {
    Grid grid(std::size_t{size} * size);
    std::iota(grid.begin(), grid.end(), 1);
    grid.back() = 0;
    return grid;
}

// Whether `puzzle` was stamped at `start`, to the millisecond: its elapsed time reaches a second
// exactly 1000 ms later. Sets FakeClock.
inline bool stamped_at(const Puzzle& puzzle, MillisStamp start) {
    FakeClock::set(at_millis(start + 999));
    const bool under_a_second = puzzle.duration(FakeClock::read).view() == "0:0:0";
    FakeClock::set(at_millis(start + 1000));
    return under_a_second && puzzle.duration(FakeClock::read).view() == "0:0:1";
}

// The message of the fault `action` raises, or "no fault".
template <class Action>
std::string fault_message(Action&& action) {
    try {
        action();
    } catch (const Fault& fault) {
        return fault.what();
    }
    return "no fault";
}

}  // namespace vexilo::testing_support
