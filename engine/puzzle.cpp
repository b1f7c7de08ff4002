#include "puzzle.hpp"

#include <algorithm>
#include <numeric>

#include "upper.hpp"

namespace vexilo {

namespace {

const Direction* find_direction(std::string_view text) noexcept {
    if (text.size() != 1) return nullptr;
    for (const Direction& d : DIRECTIONS) {
        if (d.key[0] == text[0]) return &d;
    }
    return nullptr;
}

std::string decimal(unsigned __int128 value) {
    char digits[40];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return std::string(p, end);
}

}  // namespace

Puzzle Puzzle::solved(std::uint32_t size, Clock clock) {
    // The cells of a grid live in one block, so the block limit bounds the whole grid.
    const std::uint64_t cells = std::uint64_t{size} * size;
    if (cells > MAX_BLOCK / sizeof(std::int32_t)) capacity_overflow();
    Puzzle puzzle;
    puzzle.board.resize(cells);
    std::iota(puzzle.board.begin(), puzzle.board.end(), 1);
    // The blank goes in the bottom-right cell, which a board with no rows does not have.
    const std::uint32_t last = size - 1;
    if (last >= size) {
        throw Fault("index out of bounds: the len is " + std::to_string(size) +
                    " but the index is " + std::to_string(last));
    }
    puzzle.board[cells - 1] = 0;
    puzzle.goal = puzzle.board;
    puzzle.start_ms = now_millis(clock);
    puzzle.size = size;
    return puzzle;
}

std::string_view Puzzle::move_tile(std::string_view direction) {
    cmds.append(direction);
    const Direction* d = find_direction(direction);
    if (d == nullptr) return {};
    for (std::uint32_t r = 0; r < size; ++r) {
        const auto row = board.begin() + std::ptrdiff_t{r} * size;
        const auto blank = std::find(row, row + size, 0);
        if (blank == row + size) continue;
        const std::int64_t c = blank - row;
        const std::int64_t tr = std::int64_t{r} + d->row;
        const std::int64_t tc = c + d->column;
        if (tr < 0 || tr >= size || tc < 0 || tc >= size) return {};
        auto& target = board[static_cast<std::size_t>(tr * size + tc)];
        *blank = target;
        target = 0;
        return d->key;
    }
    return {};
}

bool Puzzle::check() const noexcept {
    // Row-major up to the first cell out of place; on a board in play that is one of the first few,
    // so this beats comparing whole blocks.
    const std::size_t cells = std::size_t{size} * size;
    for (std::size_t i = 0; i < cells; ++i) {
        if (board[i] != goal[i]) return false;
    }
    return true;
}

bool Puzzle::move_sequence(std::string_view sequence, std::size_t limit) {
    const Text upper = upper_case(sequence, limit);
    cmds.clear();
    for (std::string_view rest = upper.view(); !rest.empty();) {
        const std::size_t n = char_length(rest);
        // A view into the copy: no text is made per character.
        move_tile(rest.substr(0, n));
        if (check()) return true;
        rest.remove_prefix(n);
    }
    return false;
}

std::string Puzzle::duration(Clock clock) const {
    const MillisStamp now = now_millis(clock);
    // A clock set back below the creation stamp reads as no time elapsed, never as a wrapped count.
    const MillisStamp elapsed = now > start_ms ? now - start_ms : 0;
    return decimal(elapsed / 3'600'000) + ':' + decimal(elapsed % 3'600'000 / 60'000) + ':' +
           decimal(elapsed % 60'000 / 1'000);
}

}  // namespace vexilo
