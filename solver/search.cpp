#include "search.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "engine/puzzle.hpp"

namespace vexilo::solver {

namespace {

// Directions come in pairs of opposites, so that d ^ 1 undoes d.
static_assert(DIRECTIONS[0].row == -DIRECTIONS[1].row &&
              DIRECTIONS[2].column == -DIRECTIONS[3].column);

constexpr int FOUND = -1;
constexpr int GAVE_UP = -2;
constexpr int NO_MOVE = -1;
// How many states pass between two looks at the control.
constexpr std::uint64_t STOP_CHECK = 4096;

// The estimate from the pattern databases, and from the same databases on the board reflected
// about its main diagonal (which leaves the solved layout as it is); the larger of the two counts.
class PatternEstimate {
public:
    struct Undo {
        std::uint8_t value;
        std::uint8_t mirrored;
    };

    PatternEstimate(const Tables& tables, std::span<const std::uint16_t> board)
        : databases_(tables.databases) {
        const int side = tables.side;
        for (int cell = 0; cell < side * side; ++cell) {
            mirror_cell_[cell] = static_cast<std::uint8_t>(cell % side * side + cell / side);
        }
        for (std::size_t p = 0; p < tables.patterns.size(); ++p) {
            const std::vector<int>& tiles = tables.patterns[p].tiles;
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                group_[tiles[i]] = static_cast<std::uint8_t>(p);
                shift_[tiles[i]] = static_cast<std::uint8_t>(4 * i);
            }
        }
        for (int cell = 0; cell < side * side; ++cell) {
            const int tile = board[cell];
            if (tile == 0) continue;
            index_[group_[tile]] += place(tile, cell);
            const int image = mirror(tile);
            mirrored_index_[group_[image]] += place(image, mirror_cell_[cell]);
        }
        for (std::size_t p = 0; p < tables.patterns.size(); ++p) {
            value_[p] = databases_[p][index_[p]];
            mirrored_[p] = databases_[p][mirrored_index_[p]];
            sum_ += value_[p];
            mirrored_sum_ += mirrored_[p];
        }
    }

    int value() const noexcept { return std::max(sum_, mirrored_sum_); }

    // `tile` has moved from `from` to `to`. Once the estimate is known to be over `limit`, the
    // rest of it is left out: the move is taken back without a search below it.
    int move(int tile, int from, int to, std::span<const std::uint16_t>, Undo& undo,
             int limit) noexcept {
        const std::size_t p = group_[tile];
        index_[p] += place(tile, to) - place(tile, from);
        undo.value = value_[p];
        value_[p] = databases_[p][index_[p]];
        sum_ += value_[p] - undo.value;

        const int image = mirror(tile);
        const std::size_t q = group_[image];
        mirrored_index_[q] += place(image, mirror_cell_[to]) - place(image, mirror_cell_[from]);
        undo.mirrored = mirrored_[q];
        if (sum_ > limit) return sum_;
        mirrored_[q] = databases_[q][mirrored_index_[q]];
        mirrored_sum_ += mirrored_[q] - undo.mirrored;
        return value();
    }

    void take_back(int tile, int from, int to, std::span<const std::uint16_t>,
                   const Undo& undo) noexcept {
        const std::size_t p = group_[tile];
        index_[p] -= place(tile, to) - place(tile, from);
        sum_ += undo.value - value_[p];
        value_[p] = undo.value;

        const int image = mirror(tile);
        const std::size_t q = group_[image];
        mirrored_index_[q] -= place(image, mirror_cell_[to]) - place(image, mirror_cell_[from]);
        mirrored_sum_ += undo.mirrored - mirrored_[q];
        mirrored_[q] = undo.mirrored;
    }

private:
    static constexpr std::size_t CELLS = MAX_PATTERN_SIDE * MAX_PATTERN_SIDE;
    using PerTile = std::array<std::uint8_t, CELLS>;

    // The tile whose home is the mirror image of `tile`'s home.
    int mirror(int tile) const noexcept { return mirror_cell_[tile - 1] + 1; }

    // What `tile` on `cell` adds to the index of its database's entry.
    std::uint32_t place(int tile, int cell) const noexcept {
        return static_cast<std::uint32_t>(cell) << shift_[tile];
    }

    const std::vector<Database>& databases_;
    PerTile mirror_cell_{};
    PerTile group_{};
    PerTile shift_{};
    // Per database, the index of the entry for the board and for its mirror image.
    std::array<std::uint32_t, CELLS> index_{};
    std::array<std::uint32_t, CELLS> mirrored_index_{};
    PerTile value_{};
    PerTile mirrored_{};
    int sum_ = 0;
    int mirrored_sum_ = 0;
};

// The manhattan distance plus two moves for every tile that must leave its row (column) so
// that the tiles at home in that line can pass one another: the line's tiles that belong to it,
// less the longest run of them already in order.
class LineEstimate {
public:
    struct Undo {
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

    int move(int tile, int from, int to, std::span<const std::uint16_t> board, Undo& undo,
             int) noexcept {
        distance_ += manhattan(tile, to) - manhattan(tile, from);
        // The tile changes lines across the move and keeps its place in the line along it.
        const int kind = crossed(from, to);
        const int first = line_of_[kind][from];
        const int second = line_of_[kind][to];
        std::vector<int>& lines = conflicts_of_[kind];
        undo = {lines[first], lines[second]};
        lines[first] = line_conflicts(board, kind, first);
        lines[second] = line_conflicts(board, kind, second);
        conflicts_ += lines[first] + lines[second] - undo.first - undo.second;
        return value();
    }

    void take_back(int tile, int from, int to, std::span<const std::uint16_t>,
                   const Undo& undo) noexcept {
        distance_ -= manhattan(tile, to) - manhattan(tile, from);
        const int kind = crossed(from, to);
        const int first = line_of_[kind][from];
        const int second = line_of_[kind][to];
        std::vector<int>& lines = conflicts_of_[kind];
        conflicts_ += undo.first + undo.second - lines[first] - lines[second];
        lines[first] = undo.first;
        lines[second] = undo.second;
    }

private:
    static constexpr int ROWS = 0;
    static constexpr int COLUMNS = 1;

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

// Iterative deepening A*: depth-first searches, each bounded by the estimated total length, the
// bound raised to the least total that went over it until a search reaches the goal.
template <class Estimate>
class Deepening {
public:
    Deepening(int side, std::vector<std::uint16_t> board, Estimate& estimate, std::uint64_t budget,
              Control& control)
        : board_(std::move(board)),
          moves_(board_.size()),
          estimate_(estimate),
          budget_(budget),
          control_(control) {
        blank_ = static_cast<int>(std::find(board_.begin(), board_.end(), 0) - board_.begin());
        for (int cell = 0; cell < side * side; ++cell) {
            for (int d = 0; d < 4; ++d) {
                const int r = cell / side + DIRECTIONS[d].row;
                const int c = cell % side + DIRECTIONS[d].column;
                moves_[cell][d] = r < 0 || r >= side || c < 0 || c >= side ? NO_MOVE : r * side + c;
            }
        }
        path_.reserve(MAX_LENGTH);
    }

    Result run() {
        int bound = estimate_.value();
        for (;;) {
            if (control_.stopped()) return {Outcome::stopped, "", nodes_};
            if (bound > MAX_LENGTH) return {Outcome::gave_up, "", nodes_};
            const int next = search(0, estimate_.value(), bound, NO_MOVE);
            if (next == FOUND) return {Outcome::solved, path_, nodes_};
            if (next == GAVE_UP) {
                return {control_.stopped() ? Outcome::stopped : Outcome::gave_up, "", nodes_};
            }
            bound = next;
        }
    }

private:
    // FOUND, GAVE_UP, or the least estimated total over `bound` below this state.
    int search(int cost, int estimate, int bound, int back) {
        if (estimate == 0) return FOUND;
        int least = std::numeric_limits<int>::max();
        for (int d = 0; d < 4; ++d) {
            const int cell = moves_[blank_][d];
            if (d == back || cell == NO_MOVE) continue;
            if (++nodes_ % STOP_CHECK == 0) {
                control_.poll();
                if (control_.stopped() || (budget_ != 0 && nodes_ > budget_)) return GAVE_UP;
            }
            const int tile = board_[cell];
            const int from = blank_;
            board_[from] = static_cast<std::uint16_t>(tile);
            board_[cell] = 0;
            blank_ = cell;
            typename Estimate::Undo undo;
            const int after = estimate_.move(tile, cell, from, board_, undo, bound - cost - 1);
            int result = cost + 1 + after;
            if (result <= bound) {
                path_.push_back(DIRECTIONS[d].key[0]);
                result = search(cost + 1, after, bound, d ^ 1);
                if (result == FOUND || result == GAVE_UP) return result;
                path_.pop_back();
            }
            estimate_.take_back(tile, cell, from, board_, undo);
            blank_ = from;
            board_[cell] = static_cast<std::uint16_t>(tile);
            board_[from] = 0;
            least = std::min(least, result);
        }
        return least;
    }

    std::vector<std::uint16_t> board_;
    int blank_;
    // Per cell of the blank, where each direction takes it, or NO_MOVE.
    std::vector<std::array<int, 4>> moves_;
    Estimate& estimate_;
    std::uint64_t budget_;
    Control& control_;
    std::uint64_t nodes_ = 0;
    std::string path_;
};

template <class Estimate>
Result deepen(int side, std::vector<std::uint16_t> board, Estimate& estimate, std::uint64_t budget,
              Control& control) {
    return Deepening<Estimate>(side, std::move(board), estimate, budget, control).run();
}

}  // namespace

void check_board(std::span<const int> tiles, int side) {
    const std::size_t cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    if (side < 1 || tiles.size() != cells) {
        throw Refused("a board of side " + std::to_string(side) + " holds " +
                      std::to_string(cells) + " cells, not " + std::to_string(tiles.size()));
    }
    std::vector<bool> seen(cells);
    for (const int tile : tiles) {
        if (tile < 0 || static_cast<std::size_t>(tile) >= cells || seen[tile]) {
            throw Refused("a " + std::to_string(side) + "x" + std::to_string(side) +
                          " board holds 0 ... " + std::to_string(cells - 1) + " once each");
        }
        seen[tile] = true;
    }
    // Every move is a transposition of the blank with a tile and moves the blank by one cell,
    // so the permutation's parity must equal that of the blank's distance from its home. A
    // permutation of `cells` items with c cycles is cells - c transpositions.
    std::fill(seen.begin(), seen.end(), false);
    std::size_t cycles = 0;
    std::size_t blank = 0;
    for (std::size_t start = 0; start < cells; ++start) {
        if (tiles[start] == 0) blank = start;
        if (seen[start]) continue;
        ++cycles;
        for (std::size_t cell = start; !seen[cell];) {
            seen[cell] = true;
            cell = tiles[cell] == 0 ? cells - 1 : static_cast<std::size_t>(tiles[cell]) - 1;
        }
    }
    const std::size_t distance = 2 * (static_cast<std::size_t>(side) - 1) -
                                 blank / static_cast<std::size_t>(side) -
                                 blank % static_cast<std::size_t>(side);
    if ((cells - cycles) % 2 != distance % 2) {
        throw Refused("no sequence of moves solves this board");
    }
}

Result solve(std::span<const int> tiles, int side, const Tables* tables, std::uint64_t budget,
             Control& control) {
    std::vector<std::uint16_t> board(tiles.begin(), tiles.end());
    if (tables != nullptr && tables->side == side) {
        PatternEstimate estimate(*tables, board);
        return deepen(side, std::move(board), estimate, budget, control);
    }
    LineEstimate estimate(side, board);
    return deepen(side, std::move(board), estimate, budget, control);
}

}  // namespace vexilo::solver
