#include "puzzle.hpp"

#include <algorithm>
#include <array>
#include <cwchar>
#include <numeric>

#include "upper.hpp"

namespace vexilo {

namespace {

// For each byte, the entry of DIRECTIONS whose one-byte key it is, or none.
constexpr std::array<const Direction*, 256> DIRECTION_OF_BYTE = [] {
    std::array<const Direction*, 256> table{};
    for (const Direction& d : DIRECTIONS) table[static_cast<unsigned char>(d.key[0])] = &d;
    return table;
}();

// Row-major index of the first blank cell of `grid`, or its size if there is none. wmemchr is the C
// library's vectorised search over 4-byte units, the width of a cell.
std::size_t first_blank(const Grid& grid) noexcept {
    static_assert(sizeof(wchar_t) == sizeof(Grid::value_type));
    const auto* cells = reinterpret_cast<const wchar_t*>(grid.data());
    const wchar_t* blank = std::wmemchr(cells, 0, grid.size());
    return blank == nullptr ? grid.size() : static_cast<std::size_t>(blank - cells);
}

// Writes `value` in decimal just before `end`; returns where the digits start.
template <class Unsigned>
char* decimal_before(char* end, Unsigned value) noexcept {
    do {
        *--end = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return end;
}

// `ms` milliseconds as hours:minutes:seconds.
template <class Unsigned>
std::string elapsed_text(Unsigned ms) {
    char text[64];
    char* const end = text + sizeof text;
    char* start = decimal_before(end, ms % 60'000 / 1'000);
    *--start = ':';
    start = decimal_before(start, ms % 3'600'000 / 60'000);
    *--start = ':';
    start = decimal_before(start, ms / 3'600'000);
    return std::string(start, end);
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
    if (direction.size() != 1) return {};
    const Direction* d = DIRECTION_OF_BYTE[static_cast<unsigned char>(direction[0])];
    if (d == nullptr) return {};
    const std::size_t blank = first_blank(board);
    if (blank == board.size()) return {};
    // The block limit keeps a grid below 2^29 cells, so 32-bit arithmetic holds every index.
    const auto at = static_cast<std::uint32_t>(blank);
    // A step off the top or left edge wraps around to a value no smaller than `size`.
    const std::uint32_t row = at / size + static_cast<std::uint32_t>(d->row);
    const std::uint32_t column = at % size + static_cast<std::uint32_t>(d->column);
    if (row >= size || column >= size) return {};
    std::int32_t& target = board[std::size_t{row} * size + column];
    board[blank] = target;
    target = 0;
    return direction;
}

bool Puzzle::check() const noexcept {
    // A scramble leaves the first rows of a large board in place, and a board being solved has most
    // of its cells in place: the first difference is often far in, where a block compare is many
    // times faster than a loop over cells.
    const std::size_t cells = std::size_t{size} * size;
    return std::equal(board.begin(), board.begin() + static_cast<std::ptrdiff_t>(cells),
                      goal.begin());
}

bool Puzzle::move_sequence(std::string_view sequence, std::size_t limit) {
    const Text upper = upper_case(sequence, limit);
    cmds.clear();
    const std::string_view copy = upper.view();
    // Only a direction letter can change the board, so between two of them the solved test keeps
    // the answer it gave for the board as it stands: a run of other characters goes to the log in
    // one piece, and needs testing only if the board is already solved.
    bool solved = check();
    std::size_t run = 0;  // where the run of characters not yet logged starts
    for (std::size_t i = 0; i < copy.size();) {
        const std::size_t n = char_length(copy.substr(i));
        if (n != 1 || DIRECTION_OF_BYTE[static_cast<unsigned char>(copy[i])] == nullptr) {
            if (solved) {
                cmds.append(copy.substr(i, n));
                return true;
            }
            i += n;
            continue;
        }
        log_run(copy.substr(run, i - run));
        if (!move_tile(copy.substr(i, 1)).empty()) solved = check();
        if (solved) return true;
        run = ++i;
    }
    log_run(copy.substr(run));
    return false;
}

void Puzzle::log_run(std::string_view run) {
    if (run.size() <= MAX_BLOCK - cmds.size()) {
        cmds.append(run);
        return;
    }
    // The log would outgrow its block part way through: log character by character, so that it
    // keeps every character before the one that does not fit.
    for (std::size_t n; !run.empty(); run.remove_prefix(n)) {
        n = char_length(run);
        cmds.append(run.substr(0, n));
    }
}

std::string Puzzle::duration(Clock clock) const {
    const MillisStamp now = now_millis(clock);
    // A clock set back below the creation stamp reads as no time elapsed, never as a wrapped count.
    const MillisStamp elapsed = now > start_ms ? now - start_ms : 0;
    // A 128-bit division costs many times a 64-bit one, and any real elapsed time fits 64 bits.
    if (elapsed <= UINT64_MAX) return elapsed_text(static_cast<std::uint64_t>(elapsed));
    return elapsed_text(elapsed);
}

}  // namespace vexilo
