#pragma once

// The estimates of the moves left that the search steers by, kept up to date move by move: the
// pattern databases' where a board's tables exist, the manhattan distance plus linear conflicts
// elsewhere.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "databases.hpp"
#include "tables.hpp"

namespace vexilo::solver {

// What the search asks of an estimate, on its board of 16-bit cells: the moves from a state are
// prepared together, so that they wait for memory together; each is then peeked at, the move not
// made, and made only if it is searched below, then taken back. In each, `tile` moves from the
// cell `from` to the blank's cell `to`, and `move` carries what the estimate needs from one step
// to the next. peek() may stop working out the estimate once it is known to be over `limit`.
template <class E>
concept Estimate = std::copy_constructible<E> &&
    requires(E estimate, const E& kept, typename E::Move& move, int tile, int from, int to,
             std::span<std::uint16_t> board, int limit) {
    { kept.value() } -> std::same_as<int>;
    // Whether every tile is home.
    { kept.solved() } -> std::same_as<bool>;
    kept.prepare(tile, from, to, move);
    { estimate.peek(tile, from, to, board, move, limit) } -> std::same_as<int>;
    estimate.make(tile, from, to, move);
    estimate.take_back(tile, from, to, move);
};

// The estimate from the pattern databases, and from the same databases on the board reflected
// about its main diagonal (which leaves the solved layout as it is); the larger of the two counts.
// An entry is what a group's fewest moves exceed its tiles' manhattan distance by, halved, so the
// estimate is the board's manhattan distance plus twice the larger sum of entries.
template <Layout LAYOUT>
class PatternEstimate {
public:
    // A move of a tile: where its entries are and what they hold; once made, the entries and
    // indices it replaced.
    struct Move {
        std::uint32_t index;
        std::uint32_t mirrored_index;
        std::uint8_t group;
        std::uint8_t mirrored_group;
        std::uint8_t value;
        std::uint8_t mirrored_value;
        std::int8_t distance;
    };

    PatternEstimate(const Tables& tables, std::span<const std::uint16_t> board)
        : cells_(tables.side * tables.side) {
        const int side = tables.side;
        for (int cell = 0; cell < cells_; ++cell) {
            mirror_cell_[cell] = static_cast<std::uint8_t>(cell % side * side + cell / side);
            for (int home = 0; home < cells_; ++home) {
                distance_of_[home + 1][cell] = static_cast<std::uint8_t>(
                    std::abs(cell / side - home / side) + std::abs(cell % side - home % side));
            }
        }
        groups_ = tables.patterns.size();
        for (std::size_t p = 0; p < groups_; ++p) {
            const std::vector<int>& tiles = tables.patterns[p].tiles;
            entries_[p] = tables.databases[p].bytes().data();
            sizes_[p] = static_cast<std::uint8_t>(tiles.size());
            ranks_[p] = RankMoves(cells_, tiles.size());
            cells_of_[p].fill(RankMoves::PAST_EVERY_CELL);
            mirrored_cells_[p].fill(RankMoves::PAST_EVERY_CELL);
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                group_[tiles[i]] = static_cast<std::uint8_t>(p);
                slot_[tiles[i]] = static_cast<std::uint8_t>(i);
            }
        }
        for (int tile = 1; tile < cells_; ++tile) {
            const int image = mirror(tile);
            mirrored_group_[tile] = group_[image];
            mirrored_slot_[tile] = slot_[image];
        }
        for (int cell = 0; cell < cells_; ++cell) {
            const int tile = board[cell];
            if (tile == 0) continue;
            distance_ += distance_of_[tile][cell];
            cells_of_[group_[tile]][slot_[tile]] = static_cast<std::uint8_t>(cell);
            const int image = mirror(tile);
            mirrored_cells_[group_[image]][slot_[image]] = mirror_cell_[cell];
        }
        for (std::size_t p = 0; p < groups_; ++p) {
            index_[p] = index_of(p, cells_of_[p]);
            mirrored_index_[p] = index_of(p, mirrored_cells_[p]);
            value_[p] = entry(p, index_[p]);
            mirrored_[p] = entry(p, mirrored_index_[p]);
            sum_ += value_[p];
            mirrored_sum_ += mirrored_[p];
        }
    }

    int value() const noexcept { return distance_ + 2 * std::max(sum_, mirrored_sum_); }
    // Whether every tile is home, which the board says, not the tables.
    bool solved() const noexcept { return distance_ == 0; }

    // Works out where the entries after `tile` moves from `from` to `to` are, and asks for them
    // to be fetched, so that the moves from one state wait for memory together.
    void prepare(int tile, int from, int to, Move& move) const noexcept {
        const std::size_t p = group_[tile];
        move.group = static_cast<std::uint8_t>(p);
        move.index = moved_index(p, index_[p], cells_of_[p], slot_[tile], from, to);
        __builtin_prefetch(entries_[p] + (move.index >> 1));
        const std::size_t q = mirrored_group_[tile];
        move.mirrored_group = static_cast<std::uint8_t>(q);
        move.mirrored_index =
            moved_index(q, mirrored_index_[q], mirrored_cells_[q], mirrored_slot_[tile],
                        mirror_cell_[from], mirror_cell_[to]);
        __builtin_prefetch(entries_[q] + (move.mirrored_index >> 1));
        move.distance = static_cast<std::int8_t>(distance_of_[tile][to] - distance_of_[tile][from]);
    }

    // The estimate after the prepared move, which is not made. Once the estimate is known to be
    // over `limit`, the rest of it is left out.
    int peek(int, int, int, std::span<std::uint16_t>, Move& move, int limit) const noexcept {
        const std::size_t p = move.group;
        move.value = static_cast<std::uint8_t>(entry(p, move.index));
        const int distance = distance_ + move.distance;
        const int sum = sum_ + move.value - value_[p];
        const int direct = distance + 2 * sum;
        if (direct > limit) return direct;
        const std::size_t q = move.mirrored_group;
        move.mirrored_value = static_cast<std::uint8_t>(entry(q, move.mirrored_index));
        const int mirrored = mirrored_sum_ + move.mirrored_value - mirrored_[q];
        return distance + 2 * std::max(sum, mirrored);
    }

    // Makes a move that peek() looked at in full.
    void make(int tile, int, int to, Move& move) noexcept {
        distance_ += move.distance;
        const std::size_t p = move.group;
        std::swap(index_[p], move.index);
        if constexpr (LAYOUT == Layout::ranks) {
            cells_of_[p][slot_[tile]] = static_cast<std::uint8_t>(to);
        }
        std::swap(value_[p], move.value);
        sum_ += value_[p] - move.value;
        const std::size_t q = move.mirrored_group;
        std::swap(mirrored_index_[q], move.mirrored_index);
        if constexpr (LAYOUT == Layout::ranks) {
            mirrored_cells_[q][mirrored_slot_[tile]] = mirror_cell_[to];
        }
        std::swap(mirrored_[q], move.mirrored_value);
        mirrored_sum_ += mirrored_[q] - move.mirrored_value;
    }

    void take_back(int tile, int from, int, Move& move) noexcept {
        distance_ -= move.distance;
        const std::size_t p = move.group;
        std::swap(index_[p], move.index);
        if constexpr (LAYOUT == Layout::ranks) {
            cells_of_[p][slot_[tile]] = static_cast<std::uint8_t>(from);
        }
        sum_ += move.value - value_[p];
        std::swap(value_[p], move.value);
        const std::size_t q = move.mirrored_group;
        std::swap(mirrored_index_[q], move.mirrored_index);
        if constexpr (LAYOUT == Layout::ranks) {
            mirrored_cells_[q][mirrored_slot_[tile]] = mirror_cell_[from];
        }
        mirrored_sum_ += move.mirrored_value - mirrored_[q];
        std::swap(mirrored_[q], move.mirrored_value);
    }

private:
    static constexpr std::size_t CELLS = MAX_PATTERN_CELLS;
    using PerTile = std::array<std::uint8_t, CELLS>;
    using Cells = std::array<std::uint8_t, MAX_PATTERN_TILES>;

    // The tile whose home is the mirror image of `tile`'s home.
    int mirror(int tile) const noexcept { return mirror_cell_[tile - 1] + 1; }

    unsigned entry(std::size_t p, std::uint32_t index) const noexcept {
        return (entries_[p][index >> 1] >> ((index & 1) << 2)) & MAX_ENTRY;
    }

    std::uint32_t index_of(std::size_t p, const Cells& cells) const noexcept {
        return entry_index(LAYOUT, Placement(cells.data(), sizes_[p]), cells_);
    }

    // The index of group p's entry once its tile in `slot` moves from `from` to `to`.
    std::uint32_t moved_index(std::size_t p, std::uint32_t index, const Cells& cells,
                              std::size_t slot, unsigned from, unsigned to) const noexcept {
        if constexpr (LAYOUT == Layout::nibbles) {
            return index + ((to << (4 * slot)) - (from << (4 * slot)));
        } else {
            return ranks_[p].after(index, cells, slot, from, to);
        }
    }

    int cells_;
    std::size_t groups_ = 0;
    PerTile mirror_cell_{};
    std::array<PerTile, CELLS + 1> distance_of_{};
    PerTile group_{};
    PerTile slot_{};
    std::array<const std::uint8_t*, CELLS> entries_{};
    std::array<std::uint8_t, CELLS> sizes_{};
    PerTile mirrored_group_{};
    PerTile mirrored_slot_{};
    std::array<RankMoves, CELLS> ranks_{};
    // Per group, its tiles' cells on the board and on its mirror image.
    std::array<Cells, CELLS> cells_of_{};
    std::array<Cells, CELLS> mirrored_cells_{};
    // Per group, the index of its entry for the board and for its mirror image, and the entries.
    std::array<std::uint32_t, CELLS> index_{};
    std::array<std::uint32_t, CELLS> mirrored_index_{};
    PerTile value_{};
    PerTile mirrored_{};
    int distance_ = 0;
    int sum_ = 0;
    int mirrored_sum_ = 0;
};

// The manhattan distance plus two moves for every tile that must leave its row (column) so
// that the tiles at home in that line can pass one another: the line's tiles that belong to it,
// less the longest run of them already in order.
class LineEstimate {
public:
    // A move of a tile: the penalties of the two lines it crosses between, after it or, once it
    // is made, before it.
    struct Move {
        int first;
        int second;
    };

    LineEstimate(int side, std::span<const std::uint16_t> board) : side_(side), run_(side) {
        for (int kind : {ROWS, COLUMNS}) {
            line_of_[kind].resize(static_cast<std::size_t>(side * side));
            conflicts_of_[kind].resize(static_cast<std::size_t>(side));
        }
        for (int cell = 0; cell < side * side; ++cell) {
            line_of_[ROWS][cell] = cell / side;
            line_of_[COLUMNS][cell] = cell % side;
        }
        for (int cell = 0; cell < side * side; ++cell) {
            if (board[cell] != 0) distance_ += manhattan(board[cell], cell);
        }
        for (int kind : {ROWS, COLUMNS}) {
            for (int line = 0; line < side; ++line) {
                conflicts_of_[kind][line] = line_conflicts(board, kind, line);
                conflicts_ += conflicts_of_[kind][line];
            }
        }
    }

    int value() const noexcept { return distance_ + conflicts_; }
    bool solved() const noexcept { return distance_ == 0; }

    void prepare(int, int, int, Move&) const noexcept {}

    // The estimate after `tile` moves from `from` to the blank on `to`, the move not made; the
    // board is changed while the lines are looked at, then put back.
    int peek(int tile, int from, int to, std::span<std::uint16_t> board, Move& move, int) noexcept {
        // The tile changes lines across the move and keeps its place in the line along it.
        const int kind = crossed(from, to);
        const std::vector<int>& lines = conflicts_of_[kind];
        const int first = line_of_[kind][from];
        const int second = line_of_[kind][to];
        board[to] = static_cast<std::uint16_t>(tile);
        board[from] = 0;
        move = {line_conflicts(board, kind, first), line_conflicts(board, kind, second)};
        board[from] = static_cast<std::uint16_t>(tile);
        board[to] = 0;
        return value() + manhattan(tile, to) - manhattan(tile, from) + move.first + move.second -
               lines[first] - lines[second];
    }

    void make(int tile, int from, int to, Move& move) noexcept {
        distance_ += manhattan(tile, to) - manhattan(tile, from);
        exchange(from, to, move);
    }

    void take_back(int tile, int from, int to, Move& move) noexcept {
        distance_ -= manhattan(tile, to) - manhattan(tile, from);
        exchange(from, to, move);
    }

private:
    static constexpr int ROWS = 0;
    static constexpr int COLUMNS = 1;

    // Swaps the penalties of the lines a move crosses between with those of `move`.
    void exchange(int from, int to, Move& move) noexcept {
        const int kind = crossed(from, to);
        std::vector<int>& lines = conflicts_of_[kind];
        int& first = lines[line_of_[kind][from]];
        int& second = lines[line_of_[kind][to]];
        conflicts_ += move.first + move.second - first - second;
        std::swap(first, move.first);
        std::swap(second, move.second);
    }

    // The kind of lines a move from `from` to `to` goes across.
    int crossed(int from, int to) const noexcept {
        return line_of_[COLUMNS][from] == line_of_[COLUMNS][to] ? ROWS : COLUMNS;
    }

    int manhattan(int tile, int cell) const noexcept {
        const int home = tile - 1;
        return std::abs(line_of_[ROWS][home] - line_of_[ROWS][cell]) +
               std::abs(line_of_[COLUMNS][home] - line_of_[COLUMNS][cell]);
    }

    // The penalty of row or column `line`: its tiles at home in it, ordered by where along the
    // line their homes are.
    int line_conflicts(std::span<const std::uint16_t> board, int kind, int line) noexcept {
        const int first = kind == ROWS ? line * side_ : line;
        const int step = kind == ROWS ? 1 : side_;
        const std::vector<int>& same = line_of_[kind];
        const std::vector<int>& along = line_of_[1 - kind];
        int count = 0;
        int longest = 0;
        for (int i = 0, cell = first; i < side_; ++i, cell += step) {
            const int tile = board[cell];
            if (tile != 0 && same[tile - 1] == line) {
                longest = extend_run(along[tile - 1], longest);
                ++count;
            }
        }
        return 2 * (count - longest);
    }

    // One step of the longest increasing run: run_[i] is the least last value of a run of i + 1.
    int extend_run(int value, int longest) noexcept {
        const auto end = run_.begin() + longest;
        const auto place = std::lower_bound(run_.begin(), end, value);
        *place = value;
        return place == end ? longest + 1 : longest;
    }

    int side_;
    int distance_ = 0;
    int conflicts_ = 0;
    // Per cell, its row and its column.
    std::array<std::vector<int>, 2> line_of_;
    // Per row and per column, its penalty.
    std::array<std::vector<int>, 2> conflicts_of_;
    std::vector<int> run_;
};

static_assert(Estimate<PatternEstimate<Layout::nibbles>> &&
              Estimate<PatternEstimate<Layout::ranks>> && Estimate<LineEstimate>);

}  // namespace vexilo::solver
