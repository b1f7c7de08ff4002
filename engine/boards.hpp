// The board kernels: how the record's operations find and move the blank on each shape of board,
// the tables they look moves up in, made at compile time, and the search for the blank. Only the
// operations include it, so that the kernels are inlined into their loops.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "grid.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vexilo::boards {

// Boards up to this side look their moves up in a table made at compile time, so that a move
// costs no arithmetic on the cell's row and column.
inline constexpr std::uint32_t TABLE_SIDE = 16;

// Where the entries of each side up to TABLE_SIDE start in TARGETS.
inline constexpr std::array<std::uint32_t, TABLE_SIDE + 2> TABLE_START = [] {
    std::array<std::uint32_t, TABLE_SIDE + 2> start{};
    for (std::uint32_t n = 1; n <= TABLE_SIDE; ++n) start[n + 1] = start[n] + n * n * 4;
    return start;
}();

// For each side up to TABLE_SIDE, each cell and each direction in the order of DIRECTIONS: the
// cell the blank moves to, or the cell itself where the border blocks the move.
inline constexpr std::array<std::uint8_t, TABLE_START[TABLE_SIDE + 1]> TARGETS = [] {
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
inline std::uint32_t wide_first_blank(const Cell* cells, std::uint32_t count) noexcept {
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

inline Group load_group(const Cell* cells) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const Group*>(cells));
}

// Bit i set where cell i of the group holds the blank.
inline unsigned blank_bits(Group group) noexcept {
    return static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(group, _mm_setzero_si128()))));
}

// The same for the 16 cells of four groups from `cells`.
inline unsigned blank_bits_16(const Cell* cells) noexcept {
    const Group zero = _mm_setzero_si128();
    const auto blanks = [&](int i) { return _mm_cmpeq_epi32(load_group(cells + i), zero); };
    const Group low = _mm_packs_epi32(blanks(0), blanks(4));
    const Group high = _mm_packs_epi32(blanks(8), blanks(12));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// For each place in a group, the mask of that place; then NOWHERE, the mask of none.
inline constexpr std::size_t NOWHERE = 4;
alignas(Group) inline constexpr std::int32_t PLACE[5][4] = {
    {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}, {0, 0, 0, 0},
};
#endif

// For each direction, one bit for each cell of a 4x4 board from which the border blocks a move in
// it. A bit test finds a move quicker than a load from TARGETS.
inline constexpr std::array<std::uint16_t, DIRECTIONS.size()> BLOCKED_4X4 = [] {
    std::array<std::uint16_t, DIRECTIONS.size()> blocked{};
    for (std::size_t d = 0; d < DIRECTIONS.size(); ++d) {
        for (std::uint32_t cell = 0; cell < 16; ++cell) {
            if (TARGETS[TABLE_START[4] + cell * 4 + d] == cell) blocked[d] |= 1u << cell;
        }
    }
    return blocked;
}();

// The boards below find and move the blank of one grid for the length of one call: first_blank()
// is the row-major search, which every record's board ends; target(at, d) the cell the blank
// moves to from `at` in direction `d`, or `at` where the border blocks it; move_blank(at, to)
// moves the blank from `at` to `to`, which may be `at` itself, and returns the tile that moved
// into `at`, 0 if none did.

#ifdef __SSE2__
// The board most games are played on, as move_tile moves it: its 16 cells are four groups, which
// the search reads from registers that the move updates beside the grid, written cell by cell.
// (move_sequence plays small boards packed, where a move waits for the one before less still.)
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
        // The board has a blank, so some bit is set: the count needs no test for none.
        return static_cast<std::uint32_t>(__builtin_ctz(bits));
    }

    static std::uint32_t target(std::uint32_t at, unsigned d) noexcept {
        const auto step = static_cast<std::uint32_t>(DIRECTIONS[d].row * 4 + DIRECTIONS[d].column);
        return (BLOCKED_4X4[d] >> at & 1) != 0 ? at : at + step;
    }

    Cell move_blank(std::uint32_t at, std::uint32_t to) noexcept {
        const Cell tile = board_[to];
        board_[at] = tile;
        board_[to] = 0;
        // The two cells swap a blank and the tile: each changes by the tile's bits. When the
        // border blocks the move, `to` is `at` and the tile 0, which changes nothing.
        const Group change = _mm_set1_epi32(tile);
        const Group from = _mm_set1_epi32(static_cast<int>(at));
        const Group into = _mm_set1_epi32(static_cast<int>(to));
        for (std::uint32_t row = 0; row < 4; ++row) {
            // The masks of the two cells, compared out in registers: the next move waits for them.
            const Group cell = _mm_setr_epi32(row * 4, row * 4 + 1, row * 4 + 2, row * 4 + 3);
            const Group both =
                _mm_or_si128(_mm_cmpeq_epi32(cell, from), _mm_cmpeq_epi32(cell, into));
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

    std::uint32_t target(std::uint32_t at, unsigned d) const noexcept {
        return targets_[at * 4 + d];
    }

    Cell move_blank(std::uint32_t at, std::uint32_t to) noexcept {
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

    std::uint32_t target(std::uint32_t at, unsigned d) const noexcept {
        const Direction& direction = DIRECTIONS[d];
        const bool open = direction.row < 0      ? at >= size_
                          : direction.row > 0    ? at < cells_ - size_
                          : direction.column < 0 ? !starts_row(at)
                                                 : !starts_row(at + 1);
        return open ? at + static_cast<std::uint32_t>(direction.row) * size_ +
                          static_cast<std::uint32_t>(direction.column)
                    : at;
    }

    Cell move_blank(std::uint32_t at, std::uint32_t to) noexcept {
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

// Runs `work` with the board of side `size` over the cells from `board`.
template <class Work>
decltype(auto) on_board(std::uint32_t size, Cell* board, Work&& work) {
#ifdef __SSE2__
    if (size == 4) {
        FourByFour four(board);
        return work(four);
    }
#endif
    if (size <= TABLE_SIDE) {
        SmallBoard small(board, size);
        return work(small);
    }
    LargeBoard large(board, size);
    return work(large);
}

// Finds the blank of `geometry` and moves it in direction `d` if the border allows; whether it
// moved.
template <class Board>
bool move_in(Board& geometry, unsigned d) noexcept {
    const std::uint32_t at = geometry.first_blank();
    const std::uint32_t to = geometry.target(at, d);
    geometry.move_blank(at, to);
    return to != at;
}

// The sides whose tiles, up to 15, fit in four bits.
inline constexpr std::uint32_t PACKED_SIDE = 4;

// A move on a packed board: how far a cell's bits shift to reach the cell the blank moves to, and
// the bottom bit of each cell the border lets the blank move to in the move's direction.
struct PackedMove {
    int shift;
    std::uint64_t targets;
};

// For each side up to PACKED_SIDE, the moves in the order of DIRECTIONS.
inline constexpr auto PACKED_MOVES = [] {
    std::array<std::array<PackedMove, DIRECTIONS.size()>, PACKED_SIDE + 1> moves{};
    for (std::uint32_t n = 1; n <= PACKED_SIDE; ++n) {
        for (std::size_t d = 0; d < DIRECTIONS.size(); ++d) {
            moves[n][d].shift =
                4 * (DIRECTIONS[d].row * static_cast<int>(n) + DIRECTIONS[d].column);
            for (std::uint32_t cell = 0; cell < n * n; ++cell) {
                const std::uint32_t to = TARGETS[TABLE_START[n] + cell * 4 + d];
                if (to != cell) moves[n][d].targets |= std::uint64_t{1} << 4 * to;
            }
        }
    }
    return moves;
}();

// A board of side up to PACKED_SIDE held in one word for the moves of shuffle and move_sequence,
// four bits a cell, row-major from the lowest bits. Each move waits for the one before: on the grid
// that is a search, the target worked out from the blank's index, the load of the tile and the
// update; here the search and the move are a dozen operations on the word, with no load, no store
// and no branch, and the wait is about half as long. store() writes the cells back.
class PackedBoard {
public:
    PackedBoard(Cell* board, std::uint32_t size) noexcept
        : board_(board),
          cells_(size * size),
          moves_(PACKED_MOVES[size]),
          packed_(packed(board, size)) {}

    // The cells of a grid of side up to PACKED_SIDE as a packed board holds them: each cell's
    // bits take its tile, and the bits past the grid's cells stay set, so that the search never
    // takes them for the blank. Two grids are equal exactly when their words are.
    static std::uint64_t packed(const Cell* grid, std::uint32_t size) noexcept {
#ifdef __SSE2__
        // The common board in a dozen operations rather than a chain of sixteen: the cells
        // narrowed to bytes, then each two bytes to one.
        if (size == 4) {
            const Group bytes =
                _mm_packus_epi16(_mm_packs_epi32(load_group(grid), load_group(grid + 4)),
                                 _mm_packs_epi32(load_group(grid + 8), load_group(grid + 12)));
            const Group pairs =
                _mm_and_si128(_mm_or_si128(bytes, _mm_srli_epi16(bytes, 4)), _mm_set1_epi16(0xFF));
            return static_cast<std::uint64_t>(
                _mm_cvtsi128_si64(_mm_packus_epi16(pairs, _mm_setzero_si128())));
        }
#endif
        std::uint64_t word = ~std::uint64_t{0};
        for (std::uint32_t i = 0; i < size * size; ++i) {
            word ^= (std::uint64_t{0xF} ^ static_cast<std::uint64_t>(grid[i])) << 4 * i;
        }
        return word;
    }

    std::uint64_t word() const noexcept {
        return packed_;
    }

    // Finds the blank and moves it in direction `d`, unless the border blocks it.
    void move(unsigned d) noexcept {
        constexpr std::uint64_t BOTTOMS = 0x1111'1111'1111'1111;
        // The search, over every cell at once: the bottom bit of the cell that holds 0.
        std::uint64_t held = packed_ | packed_ >> 1;
        held |= held >> 2;
        const std::uint64_t blank = ~held & BOTTOMS;
        // The bottom bit of the cell the blank moves to, none where the border blocks the move.
        const PackedMove& m = moves_[d];
        const std::uint64_t target = std::rotl(blank, m.shift) & m.targets;
        // Its tile, shifted into the blank's cell and out of its own.
        const std::uint64_t tile = packed_ & target * 0xF;
        packed_ ^= tile ^ std::rotr(tile, m.shift);
    }

    void store() const noexcept {
#ifdef __SSE2__
        if (cells_ == 16) {
            // Each cell widened from four bits to a byte, then to a cell, four at a time.
            const Group word = _mm_cvtsi64_si128(static_cast<long long>(packed_));
            const Group low = _mm_set1_epi8(0xF);
            const Group bytes = _mm_unpacklo_epi8(_mm_and_si128(word, low),
                                                  _mm_and_si128(_mm_srli_epi16(word, 4), low));
            const Group zero = _mm_setzero_si128();
            const Group halves[2] = {_mm_unpacklo_epi8(bytes, zero),
                                     _mm_unpackhi_epi8(bytes, zero)};
            for (int i = 0; i < 4; ++i) {
                const Group half = halves[i / 2];
                const Group cells =
                    i % 2 == 0 ? _mm_unpacklo_epi16(half, zero) : _mm_unpackhi_epi16(half, zero);
                _mm_storeu_si128(reinterpret_cast<Group*>(board_ + 4 * i), cells);
            }
            return;
        }
#endif
        for (std::uint32_t i = 0; i < cells_; ++i)
            board_[i] = static_cast<Cell>(packed_ >> 4 * i & 0xF);
    }

private:
    Cell* board_;
    std::uint32_t cells_;
    std::array<PackedMove, DIRECTIONS.size()> moves_;
    std::uint64_t packed_;
};

}  // namespace vexilo::boards
