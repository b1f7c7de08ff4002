#include "puzzle.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cwchar>
#include <numeric>

#include "upper.hpp"
#include "utf8.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vexilo {

namespace {

using Cell = Grid::value_type;

constexpr std::uint8_t NO_DIRECTION = DIRECTIONS.size();

// For each byte, the index in DIRECTIONS of the key it is, or NO_DIRECTION. With `folded` the
// lower-case forms of the keys count as well, for text played before it is upper-cased.
constexpr std::array<std::uint8_t, 256> direction_of_byte(bool folded) {
    std::array<std::uint8_t, 256> table{};
    table.fill(NO_DIRECTION);
    for (std::uint8_t d = 0; d < DIRECTIONS.size(); ++d) {
        const auto key = static_cast<unsigned char>(DIRECTIONS[d].key[0]);
        table[key] = d;
        if (folded && key >= 'A' && key <= 'Z') table[key - 'A' + 'a'] = d;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> KEY_OF_BYTE = direction_of_byte(false);
constexpr std::array<std::uint8_t, 256> PLAYED_OF_BYTE = direction_of_byte(true);

// Boards up to this side look their moves up in a table made at compile time, so that a move
// costs no arithmetic on the cell's row and column.
constexpr std::uint32_t TABLE_SIDE = 16;

// Where the entries of each side up to TABLE_SIDE start in TARGETS.
constexpr std::array<std::uint32_t, TABLE_SIDE + 2> TABLE_START = [] {
    std::array<std::uint32_t, TABLE_SIDE + 2> start{};
    for (std::uint32_t n = 1; n <= TABLE_SIDE; ++n) start[n + 1] = start[n] + n * n * 4;
    return start;
}();

// For each side up to TABLE_SIDE, each cell and each direction in the order of DIRECTIONS: the
// cell the blank moves to, or the cell itself where the border blocks the move.
constexpr std::array<std::uint8_t, TABLE_START[TABLE_SIDE + 1]> TARGETS = [] {
    std::array<std::uint8_t, TABLE_START[TABLE_SIDE + 1]> targets{};
    for (int n = 1; n <= static_cast<int>(TABLE_SIDE); ++n) {
        for (int cell = 0; cell < n * n; ++cell) {
            for (std::size_t d = 0; d < DIRECTIONS.size(); ++d) {
                const int row = cell / n + DIRECTIONS[d].row;
                const int column = cell % n + DIRECTIONS[d].column;
                const bool inside = row >= 0 && row < n && column >= 0 && column < n;
                targets[TABLE_START[n] + cell * 4 + d] =
                    static_cast<std::uint8_t>(inside ? row * n + column : cell);
            }
        }
    }
    return targets;
}();

// Row-major index of the first blank of `count` cells. wmemchr is the C library's vectorised
// search over 4-byte units, the width of a cell.
std::uint32_t wide_first_blank(const Cell* cells, std::uint32_t count) noexcept {
    static_assert(sizeof(wchar_t) == sizeof(Cell));
    const auto* begin = reinterpret_cast<const wchar_t*>(cells);
    return static_cast<std::uint32_t>(std::wmemchr(begin, 0, count) - begin);
}

#ifdef __SSE2__
// The cells of a small board are read and written in groups of four, one vector of 16 bytes each,
// at multiples of four cells. A move rewrites the whole group around each cell it changes, so
// that the search of the next move, which depends on those stores, reads each group back from a
// store of the same place and width: the processor forwards that at once, while a wide load of
// a cell just stored alone waits until the store has reached the cache.
using Group = __m128i;

Group load_group(const Cell* cells) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const Group*>(cells));
}

// Bit i set where cell i of the group holds the blank.
unsigned blank_bits(Group group) noexcept {
    return static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(group, _mm_setzero_si128()))));
}

// The same for the 16 cells of four groups from `cells`.
unsigned blank_bits_16(const Cell* cells) noexcept {
    const Group zero = _mm_setzero_si128();
    const auto blanks = [&](int i) { return _mm_cmpeq_epi32(load_group(cells + i), zero); };
    const Group low = _mm_packs_epi32(blanks(0), blanks(4));
    const Group high = _mm_packs_epi32(blanks(8), blanks(12));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// For each place in a group, the mask of that place; then NOWHERE, the mask of none.
constexpr std::size_t NOWHERE = 4;
alignas(Group) constexpr std::int32_t PLACE[5][4] = {
    {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}, {0, 0, 0, 0},
};
#endif

// For each direction, one bit for each cell of a 4x4 board from which the border blocks a move in
// it. A bit test finds a move quicker than a load from TARGETS.
constexpr std::array<std::uint16_t, DIRECTIONS.size()> BLOCKED_4X4 = [] {
    std::array<std::uint16_t, DIRECTIONS.size()> blocked{};
    for (std::size_t d = 0; d < DIRECTIONS.size(); ++d) {
        for (std::uint32_t cell = 0; cell < 16; ++cell) {
            if (TARGETS[TABLE_START[4] + cell * 4 + d] == cell) blocked[d] |= 1u << cell;
        }
    }
    return blocked;
}();

// The boards below find and move the blank of one grid for the length of one call: first_blank()
// is the row-major search, which every record's board ends; target(at, d, scattered) the cell the
// blank moves to from `at` in direction `d`, or `at` where the border blocks it (with `scattered`
// the moves come in no order a branch predictor could learn, as shuffle's do, and the border
// is applied without a branch); move_blank(at, to, scattered) moves the blank from `at` to `to`,
// which may be `at` itself, and returns the tile that moved into `at`, 0 if none did.

#ifdef __SSE2__
// For each cell of a 4x4 board, the mask of that cell alone over the 16 cells.
alignas(Group) constexpr auto ONE_CELL = [] {
    std::array<std::array<std::int32_t, 16>, 16> masks{};
    for (std::size_t cell = 0; cell < 16; ++cell) masks[cell][cell] = -1;
    return masks;
}();

// The board most games are played on: its 16 cells are four groups, which the search reads from
// registers that every move updates beside the grid. The next search then waits for no store,
// and the grid, written cell by cell, stays exact throughout.
class FourByFour {
public:
    explicit FourByFour(Cell* board) noexcept
        : board_(board),
          rows_{load_group(board), load_group(board + 4), load_group(board + 8),
                load_group(board + 12)} {}

    static constexpr std::uint32_t cells() noexcept { return 16; }

    std::uint32_t first_blank() const noexcept {
        const Group zero = _mm_setzero_si128();
        const Group low =
            _mm_packs_epi32(_mm_cmpeq_epi32(rows_[0], zero), _mm_cmpeq_epi32(rows_[1], zero));
        const Group high =
            _mm_packs_epi32(_mm_cmpeq_epi32(rows_[2], zero), _mm_cmpeq_epi32(rows_[3], zero));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        return static_cast<std::uint32_t>(std::countr_zero(bits));
    }

    static std::uint32_t target(std::uint32_t at, unsigned d, bool scattered = false) noexcept {
        const auto step = static_cast<std::uint32_t>(DIRECTIONS[d].row * 4 + DIRECTIONS[d].column);
        const auto blocked = static_cast<std::uint32_t>(BLOCKED_4X4[d] >> at & 1);
        if (scattered) return at + (step & (blocked - 1));
        return blocked != 0 ? at : at + step;
    }

    Cell move_blank(std::uint32_t at, std::uint32_t to, bool scattered = false) noexcept {
        const Cell tile = board_[to];
        board_[at] = tile;
        board_[to] = 0;
        // The two cells swap a blank and the tile: each changes by the tile's bits. When the
        // border blocks the move, `to` is `at` and the tile 0, which changes nothing.
        const Group change = _mm_set1_epi32(tile);
        const Group from = _mm_set1_epi32(static_cast<int>(at));
        const Group into = _mm_set1_epi32(static_cast<int>(to));
        for (std::uint32_t row = 0; row < 4; ++row) {
            // The masks of the two cells: compared out in registers, the quickest after a move
            // that the next one waits for; loaded, which leaves the arithmetic units to the
            // draws that run beside shuffle's moves.
            const Group cell = _mm_setr_epi32(row * 4, row * 4 + 1, row * 4 + 2, row * 4 + 3);
            const Group both =
                scattered ? _mm_or_si128(load_group(&ONE_CELL[at][row * 4]),
                                         load_group(&ONE_CELL[to][row * 4]))
                          : _mm_or_si128(_mm_cmpeq_epi32(cell, from), _mm_cmpeq_epi32(cell, into));
            rows_[row] = _mm_xor_si128(rows_[row], _mm_and_si128(both, change));
        }
        return tile;
    }

private:
    Cell* board_;
    Group rows_[4];
};
#endif

// A board of side up to TABLE_SIDE: the search inline, which on so few cells costs a fraction of
// a call to wmemchr, and moves looked up in TARGETS.
class SmallBoard {
public:
    SmallBoard(Cell* board, std::uint32_t size) noexcept
        : board_(board), cells_(size * size), targets_(TARGETS.data() + TABLE_START[size]) {}

    std::uint32_t cells() const noexcept { return cells_; }

    std::uint32_t first_blank() const noexcept {
        std::uint32_t i = 0;
#ifdef __SSE2__
        for (; i + 16 <= cells_; i += 16) {
            if (const unsigned bits = blank_bits_16(board_ + i)) return i + std::countr_zero(bits);
        }
        for (; i + 4 <= cells_; i += 4) {
            if (const unsigned bits = blank_bits(load_group(board_ + i))) {
                return i + std::countr_zero(bits);
            }
        }
#endif
        while (board_[i] != 0) ++i;
        return i;
    }

    std::uint32_t target(std::uint32_t at, unsigned d, bool = false) const noexcept {
        return targets_[at * 4 + d];
    }

    Cell move_blank(std::uint32_t at, std::uint32_t to, bool = false) noexcept {
#ifdef __SSE2__
        if (in_full_group(at) && in_full_group(to)) {
            Cell* const at_group = board_ + (at & ~3u);
            Cell* const to_group = board_ + (to & ~3u);
            const Group at_cells = load_group(at_group);
            const Group to_cells = load_group(to_group);
            // The tile straight into a vector register, spread over the group.
            const Group tile = _mm_shuffle_epi32(_mm_cvtsi32_si128(board_[to]), 0);
            const Group at_place = load_group(PLACE[at & 3]);
            // Where `to` lies in the group of `at`, if it does: that group is written last.
            const Group to_in_at = load_group(PLACE[at_group == to_group ? to & 3 : NOWHERE]);
            _mm_storeu_si128(reinterpret_cast<Group*>(to_group),
                             _mm_andnot_si128(load_group(PLACE[to & 3]), to_cells));
            _mm_storeu_si128(
                reinterpret_cast<Group*>(at_group),
                _mm_or_si128(_mm_andnot_si128(_mm_or_si128(at_place, to_in_at), at_cells),
                             _mm_and_si128(at_place, tile)));
            return _mm_cvtsi128_si32(tile);
        }
#endif
        const Cell tile = board_[to];
        board_[at] = tile;
        board_[to] = 0;
        return tile;
    }

private:
    bool in_full_group(std::uint32_t cell) const noexcept {
        return (cell | 3) < cells_;
    }

    Cell* board_;
    std::uint32_t cells_;
    const std::uint8_t* targets_;
};

// A board of side above TABLE_SIDE: the search by wmemchr, the border found by arithmetic.
class LargeBoard {
public:
    // LARGEST_SIZE keeps a board below 2^31 cells, so 32-bit arithmetic holds every cell index.
    LargeBoard(Cell* board, std::uint32_t size) noexcept
        : board_(board), size_(size), cells_(size * size), reciprocal_(UINT64_MAX / size + 1) {}

    std::uint32_t cells() const noexcept { return cells_; }

    std::uint32_t first_blank() const noexcept { return wide_first_blank(board_, cells_); }

    std::uint32_t target(std::uint32_t at, unsigned d, bool = false) const noexcept {
        const Direction& direction = DIRECTIONS[d];
        const bool open = direction.row < 0      ? at >= size_
                          : direction.row > 0    ? at < cells_ - size_
                          : direction.column < 0 ? !starts_row(at)
                                                 : !starts_row(at + 1);
        return open ? at + static_cast<std::uint32_t>(direction.row) * size_ +
                          static_cast<std::uint32_t>(direction.column)
                    : at;
    }

    Cell move_blank(std::uint32_t at, std::uint32_t to, bool = false) noexcept {
        const Cell tile = board_[to];
        board_[at] = tile;
        board_[to] = 0;
        return tile;
    }

private:
    // Whether `cell` is a multiple of the side, the first cell of a row. For any 32-bit cell, the
    // product with the side's 64-bit reciprocal wraps below the reciprocal exactly for multiples
    // of the side: one multiplication instead of a division.
    bool starts_row(std::uint32_t cell) const noexcept { return cell * reciprocal_ < reciprocal_; }

    Cell* board_;
    std::uint32_t size_;
    std::uint32_t cells_;
    std::uint64_t reciprocal_;
};

// Runs `play` with the board of side `size` over the cells from `board`.
template <class Play>
decltype(auto) on_board(std::uint32_t size, Cell* board, Play&& play) {
#ifdef __SSE2__
    if (size == 4) {
        FourByFour four(board);
        return play(four);
    }
#endif
    if (size <= TABLE_SIDE) {
        SmallBoard small(board, size);
        return play(small);
    }
    LargeBoard large(board, size);
    return play(large);
}

// Counts the cells where `a` and `b` differ. A count of 32 bits holds the cells of any board, and
// vectorises without widening.
std::uint32_t differing(const Cell* a, const Cell* b, std::uint32_t count) noexcept {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count; ++i) n += a[i] != b[i];
    return n;
}

// check()'s answer carried through the moves of one call with little work per move. A board whose
// blank lies where the goal holds a tile is not solved: one load settles most moves. Otherwise the
// grids are compared, and when they agree over their first cells, where a difference would have
// been quick to find, the cells that differ are counted, so that each later move of the call
// settles the answer by updating the count. Nothing of this outlives the call.
class SolvedTest {
public:
    SolvedTest(const Cell* board, const Cell* goal, std::uint32_t cells) noexcept
        : board_(board), goal_(goal), cells_(cells) {}

    // The answer for the board as it stands, whose first blank is `blank`.
    bool now(std::uint32_t blank) noexcept {
        if (misplaced_ != UNCOUNTED) return misplaced_ == 0;
        if (goal_[blank] != 0) return false;
        return compare();
    }

    // The answer once the blank has moved from `from` to `to` and `tile` lies in `from`.
    bool after_move(std::uint32_t from, std::uint32_t to, Cell tile) noexcept {
        if (misplaced_ != UNCOUNTED) {
            misplaced_ +=
                (tile != goal_[from]) - (goal_[from] != 0) + (goal_[to] != 0) - (tile != goal_[to]);
            return misplaced_ == 0;
        }
        return goal_[to] == 0 && compare();
    }

private:
    // How far in a difference counts as quick to find: a page of cells.
    static constexpr std::uint32_t HEAD = 1024;
    static constexpr std::int64_t UNCOUNTED = -1;

    bool compare() noexcept {
        const std::uint32_t head = std::min(cells_, HEAD);
        if (!std::equal(board_, board_ + head, goal_)) return false;
        misplaced_ = differing(board_ + head, goal_ + head, cells_ - head);
        return misplaced_ == 0;
    }

    const Cell* board_;
    const Cell* goal_;
    std::uint32_t cells_;
    std::int64_t misplaced_ = UNCOUNTED;
};

// How much of a text move_sequence took, and whether the board ended solved.
struct Played {
    std::size_t length;
    bool solved;
};

// Plays `text` character by character on `board` until it equals `goal`, as move_sequence plays
// its upper-cased copy; the table of played bytes takes lower-case keys too, so that ASCII text
// plays alike before it is upper-cased.
template <bool ASCII, class Board>
Played play(Board& geometry, const Cell* board, const Cell* goal, std::string_view text) {
    SolvedTest solved(board, goal, geometry.cells());
    // Whether the board as it stands is solved: -1 until needed, which is only when no character
    // has moved the blank yet.
    int answer = -1;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = ASCII ? 1 : char_length(text.substr(i));
        const unsigned d =
            n == 1 ? PLAYED_OF_BYTE[static_cast<unsigned char>(text[i])] : NO_DIRECTION;
        i += n;
        if (d != NO_DIRECTION) {
            const std::uint32_t at = geometry.first_blank();
            const std::uint32_t to = geometry.target(at, d);
            answer = solved.after_move(at, to, geometry.move_blank(at, to));
            if (answer != 0) return {i, true};
            continue;
        }
        if (answer < 0) answer = solved.now(geometry.first_blank());
        if (answer != 0) return {i, true};
    }
    return {text.size(), false};
}

// shuffle's loop, with `fill` writing draws to a span of words.
template <class Fill>
void scramble(std::uint32_t size, Cell* board, Text& cmds, Fill&& fill) {
    // The picks, indices of SCRAMBLE_DIRECTIONS and DIRECTIONS.
    std::array<std::uint8_t, SCRAMBLE_MOVES> picks;
    std::size_t drawn = 0;
    // Draws `count` values, or as many as picks are still missing if fewer: that takes exactly
    // the draws that one pick at a time would.
    const auto draw = [&](std::size_t count) {
        std::array<std::uint64_t, 64> values;
        const std::span<std::uint64_t> batch(values.data(),
                                             std::min(count, SCRAMBLE_MOVES - drawn));
        fill(batch);
        for (const std::uint64_t v : batch) {
            picks[drawn] = static_cast<std::uint8_t>(v >> 30);
            drawn += (v & 0x2000'0000u) == 0;
        }
    };
    on_board(size, board, [&](auto& geometry) {
        // Two draws beside each move, a move's worth of picks on average: the processor draws
        // while the move waits for the one before. A lead drawn first keeps the picks ahead of
        // the moves.
        draw(64);
        for (std::size_t played = 0; played < SCRAMBLE_MOVES; ++played) {
            while (drawn == played) draw(2);
            const std::uint32_t at = geometry.first_blank();
            geometry.move_blank(at, geometry.target(at, picks[played], true), true);
            if (drawn < SCRAMBLE_MOVES) draw(2);
        }
    });
    // `cmds` takes the letters in one piece.
    const std::span<char> letters = cmds.extend(picks.size());
    for (std::size_t i = 0; i < picks.size(); ++i) letters[i] = SCRAMBLE_DIRECTIONS[picks[i]][0];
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
    // A row of cells is the unit the block limit bounds; the grid is one block of rows.
    if (size > MAX_BLOCK / sizeof(Cell)) capacity_overflow();
    if (size > LARGEST_SIZE) {
        const std::uint64_t cells = std::uint64_t{size} * size;
        throw Fault("side " + std::to_string(size) + " is too large: its tiles up to " +
                    std::to_string(cells - 1) + " do not fit in a signed 32-bit cell");
    }
    const std::size_t cells = std::size_t{size} * size;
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

Puzzle Puzzle::laid_out(std::uint32_t size, Grid board, Clock clock) {
    Puzzle puzzle = solved(size, clock);
    const std::size_t cells = puzzle.goal.size();
    const std::string side = "a board of side " + std::to_string(size);
    if (board.size() != cells) {
        throw Fault(side + " has " + std::to_string(cells) + " cells, not " +
                    std::to_string(board.size()));
    }
    std::vector<bool> seen(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const auto value = static_cast<std::size_t>(board[i]);
        if (board[i] < 0 || value >= cells || seen[value]) {
            throw Fault(side + " holds each of 0 to " + std::to_string(cells - 1) +
                        " once, but cell " + std::to_string(i) + " holds " +
                        std::to_string(board[i]));
        }
        seen[value] = true;
    }
    puzzle.board = std::move(board);
    return puzzle;
}

void Puzzle::shuffle_drawing(DrawInto draw_into, void* source) {
    scramble(size, board.data(), cmds,
             [&](std::span<std::uint64_t> values) { draw_into(source, values); });
}

void Puzzle::shuffle_from(Generator& generator) {
    // A copy whose state stays in registers through the loop, where the stores of the picks
    // could change the thread's generator as far as the compiler knows.
    Generator local = generator;
    scramble(size, board.data(), cmds, [&](std::span<std::uint64_t> values) {
        for (std::uint64_t& value : values) value = local();
    });
    generator = local;
}

std::string_view Puzzle::move_tile(std::string_view direction) {
    cmds.append(direction);
    if (direction.size() != 1) return {};
    const unsigned d = KEY_OF_BYTE[static_cast<unsigned char>(direction[0])];
    if (d == NO_DIRECTION) return {};
    const bool moved = on_board(size, board.data(), [&](auto& geometry) {
        const std::uint32_t at = geometry.first_blank();
        const std::uint32_t to = geometry.target(at, d);
        geometry.move_blank(at, to);
        return to != at;
    });
    return moved ? direction : std::string_view();
}

bool Puzzle::check() const noexcept {
    // shuffle leaves the first rows of a large board in place, and a board being solved has most
    // of its cells in place: the first difference is often far in, where a block compare is many
    // times faster than a loop over cells.
    const std::size_t cells = std::size_t{size} * size;
    return std::equal(board.begin(), board.begin() + static_cast<std::ptrdiff_t>(cells),
                      goal.begin());
}

bool Puzzle::move_sequence(std::string_view sequence, std::size_t limit) {
    const auto play_text = [&]<bool ASCII>(std::string_view text) {
        return on_board(size, board.data(), [&](auto& geometry) {
            return play<ASCII>(geometry, board.data(), goal.data(), text);
        });
    };
    if (is_ascii(sequence)) {
        // The upper-cased copy would be as long and differ only in the case of letters, which the
        // play reads either way: the text is played as it is, from a block of `cmds` sized for all
        // of it, and what was played is logged upper-cased.
        if (sequence.size() > limit) capacity_overflow();
        cmds.renew(sequence.size());
        const Played played = play_text.template operator()<true>(sequence);
        upper_ascii(sequence.substr(0, played.length), cmds.extend(played.length).data());
        cmds.shrink();
        return played.solved;
    }
    Text copy = upper_case(sequence, limit);
    const Played played = play_text.template operator()<false>(copy.view());
    copy.truncate(played.length);
    cmds = std::move(copy);
    cmds.shrink();
    return played.solved;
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
