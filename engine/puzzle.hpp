#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "fault.hpp"
#include "random.hpp"
#include "text.hpp"

namespace vexilo {

// A direction text and the offsets it adds to the blank's row and column.
struct Direction {
    std::string_view key;
    int row;
    int column;
};

inline constexpr std::array<Direction, 4> DIRECTIONS{{
    {"U", -1, 0},
    {"D", +1, 0},
    {"L", 0, -1},
    {"R", 0, +1},
}};

inline constexpr std::size_t SCRAMBLE_MOVES = 1000;
inline constexpr std::array<std::string_view, 4> SCRAMBLE_DIRECTIONS{"U", "D", "L", "R"};

// `size` rows of `size` cells, row-major; 0 is the blank.
using Grid = std::vector<std::int32_t>;

// One game: the board, its solved layout, the command log and the creation stamp.
struct Puzzle {
    MillisStamp start_ms = 0;
    std::uint32_t size = 0;
    Text cmds;
    Grid board;
    Grid goal;

    // A scrambled puzzle of side `size`, drawing from the calling thread's generator.
    // The generator is taken only once the record exists: a bad size is reported as such even on
    // a thread whose generator could not be seeded.
    static Puzzle create(std::uint32_t size) {
        Puzzle puzzle = solved(size, realtime_clock);
        puzzle.shuffle(thread_generator());
        return puzzle;
    }

    template <class Draw>
    static Puzzle create(std::uint32_t size, Draw&& draw, Clock clock) {
        Puzzle puzzle = solved(size, clock);
        puzzle.shuffle(draw);
        return puzzle;
    }

    // Both grids in the solved layout, the log empty, the stamp read from `clock`.
    static Puzzle solved(std::uint32_t size, Clock clock);

    // SCRAMBLE_MOVES random picks, each played and logged whether or not the border blocks it. A
    // pick keeps only a draw with bit 29 clear, which makes its two top bits a uniform index
    // below 4.
    template <class Draw>
    void shuffle(Draw&& draw) {
        // Drawing in batches of as many values as picks remain takes exactly the draws that one
        // pick at a time would, without a branch per draw that no predictor can learn.
        std::array<std::uint32_t, SCRAMBLE_MOVES> kept;
        for (std::size_t picks = 0; picks < SCRAMBLE_MOVES;) {
            std::size_t count = 0;
            for (std::size_t i = picks; i < SCRAMBLE_MOVES; ++i) {
                const std::uint32_t v = draw();
                kept[count] = v;
                count += (v & 0x2000'0000u) == 0;
            }
            for (std::size_t i = 0; i < count; ++i) move_tile(SCRAMBLE_DIRECTIONS[kept[i] >> 30]);
            picks += count;
        }
    }

    // Logs `direction` and moves the blank if it is a key of DIRECTIONS that the border allows.
    // Returns `direction` when a tile moved, otherwise the empty text.
    std::string_view move_tile(std::string_view direction);

    // Whether `board` equals `goal`.
    bool check() const noexcept;

    // Plays `sequence` upper-cased, one character at a time on a fresh log, until the board is
    // solved. The copy is limited to `limit` bytes, as every block the engine requests.
    bool move_sequence(std::string_view sequence, std::size_t limit = MAX_BLOCK);

    // Time since creation as hours:minutes:seconds.
    std::string duration(Clock clock = realtime_clock) const;

private:
    // Appends characters that name no direction to the log, as move_tile would one at a time.
    void log_run(std::string_view run);
};

}  // namespace vexilo
