// The game's record, Puzzle: a board, its goal, the command log and the creation stamp, and the
// operations on them; the scramble's length and letters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "clock.hpp"
#include "grid.hpp"
#include "random.hpp"
#include "text.hpp"

namespace vexilo {

inline constexpr std::size_t SCRAMBLE_MOVES = 1000;
// What shuffle's picks 0 to 3 name: the keys of DIRECTIONS in their order.
inline constexpr std::array<std::string_view, DIRECTIONS.size()> SCRAMBLE_DIRECTIONS = [] {
    std::array<std::string_view, DIRECTIONS.size()> keys;
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = DIRECTIONS[i].key;
    return keys;
}();

// One game: the board, its solved layout `goal`, the command log `cmds` and the creation stamp.
// Every record holds a board with each of 0 .. size * size - 1 once, so one blank: the operations
// rely on it, and nothing but them changes the board. A record moved from is only to be assigned
// to or destroyed.
class Puzzle {
public:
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

    // Both grids in the solved layout, `cmds` empty, the stamp read from `clock`.
    static Puzzle solved(std::uint32_t size, Clock clock);

    // As solved(), with `board` as the board: size * size cells, row-major, holding each of
    // 0 .. size * size - 1 once. Any other layout is a fault.
    static Puzzle laid_out(std::uint32_t size, Grid board, Clock clock);

    Puzzle(Puzzle&&) noexcept = default;
    Puzzle& operator=(Puzzle&&) noexcept = default;

    // The side, the board (row-major), the command log.
    std::uint32_t side() const noexcept { return size; }
    const Grid& position() const noexcept { return board; }
    const Text& log() const noexcept { return cmds; }

    // The bytes of the blocks the record holds: its log and its two grids.
    std::size_t held_bytes() const noexcept {
        return cmds.capacity() + (board.capacity() + goal.capacity()) * sizeof(Grid::value_type);
    }

    // SCRAMBLE_MOVES random picks, each played and added to `cmds` whether or not the border
    // blocks it. A pick is the two top bits of a draw whose bit 29 is clear; a draw with bit 29
    // set is discarded. The two top bits are a uniform index with or without that rule: it is
    // the rejection step of the widening-multiply method for an index below 4 (the draw times 4,
    // kept while its low word is below 2^31), and it stays so that a stream of draws yields the
    // picks, and uses up the number of draws, that the method does.
    template <class Draw>
    void shuffle(Draw&& draw) {
        using Source = std::remove_reference_t<Draw>;
        if constexpr (std::is_same_v<std::remove_cv_t<Source>, Generator>) {
            shuffle_from(draw);
        } else {
            shuffle_drawing(
                [](void* source) -> std::uint32_t { return (*static_cast<Source*>(source))(); },
                std::addressof(draw));
        }
    }

    // Appends `direction` to `cmds` and moves the blank if it is a key of DIRECTIONS that the
    // border allows. Returns `direction` when a tile moved, otherwise the empty text.
    std::string_view move_tile(std::string_view direction);

    // Whether `board` equals `goal`: the solved test.
    bool check() const noexcept;

    // Plays `sequence` upper-cased, one character at a time on a fresh `cmds`, until check()
    // holds. The copy is limited to `limit` bytes, at most MAX_BLOCK, as every block the engine
    // requests.
    bool move_sequence(std::string_view sequence, std::size_t limit = MAX_BLOCK);

    // Time since creation as hours:minutes:seconds.
    ElapsedText duration(Clock clock = realtime_clock) const;

private:
    Puzzle() = default;

    // A draw from `source`.
    using DrawOne = std::uint32_t (*)(void* source);

    // shuffle's loop, drawing from `source` through `draw_one`, or from a generator itself, the
    // thread's on every construction: then the draws need no call of their own.
    void shuffle_drawing(DrawOne draw_one, void* source);
    void shuffle_from(Generator& generator);

    MillisStamp start_ms = 0;
    std::uint32_t size = 0;
    Text cmds;
    Grid board;
    Grid goal;
};

}  // namespace vexilo
