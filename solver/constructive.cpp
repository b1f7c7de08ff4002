#include "constructive.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "placing.hpp"

namespace vexilo::solver {

namespace {

// Indices of DIRECTIONS.
constexpr int UP = 0;
constexpr int DOWN = 1;
constexpr int LEFT = 2;
constexpr int RIGHT = 3;

// The cells where a pair of tiles is sorted out when the second one is shut in.
constexpr std::size_t WINDOW = 6;

class Constructor {
public:
    explicit Constructor(Placing& board)
        : board_(board),
          seen_(static_cast<std::size_t>(board.cells())),
          came_(static_cast<std::size_t>(board.cells())) {}

    void solve() {
        const int n = board_.side();
        for (int row = 0; row < n - 2; ++row) {
            for (int column = 0; column < n - 2; ++column) put(row * n + column);
            place_pair(row * n + n - 2, row * n + n - 1, RIGHT, DOWN);
        }
        for (int column = 0; column < n - 2; ++column) {
            place_pair((n - 2) * n + column, (n - 1) * n + column, DOWN, RIGHT);
        }
        finish_square();
    }

private:
    bool free(int cell, int avoid) const { return board_.open(cell) && cell != avoid; }

    // Walks the blank to `goal` by a shortest way over open cells other than `avoid`; false if
    // there is none.
    bool blank_to(int goal, int avoid) {
        const int start = board_.blank();
        if (start == goal) return true;
        if (!free(goal, avoid)) return false;
        // Most walks are free along the row and then the column, or the other way round.
        if (straight(start, goal, avoid, true) || straight(start, goal, avoid, false)) return true;
        return searched(start, goal, avoid, 1) || searched(start, goal, avoid, board_.side());
    }

    // Walks the blank along its row first (or its column first) and then the other way, if every
    // cell on the way is free.
    bool straight(int start, int goal, int avoid, bool row_first) {
        const int n = board_.side();
        const int rows = goal / n - start / n;
        const int columns = goal % n - start % n;
        const std::array<int, 2> legs =
            row_first ? std::array{columns, rows} : std::array{rows, columns};
        const std::array<bool, 2> along_row{row_first, !row_first};
        const auto walk = [&](bool play) {
            int cell = start;
            for (std::size_t leg = 0; leg < 2; ++leg) {
                const int d =
                    along_row[leg] ? (legs[leg] > 0 ? RIGHT : LEFT) : (legs[leg] > 0 ? DOWN : UP);
                for (int i = 0; i < std::abs(legs[leg]); ++i) {
                    if (play) {
                        board_.step(d);
                        continue;
                    }
                    cell = board_.next(cell, d);
                    if (!free(cell, avoid)) return false;
                }
            }
            return true;
        };
        if (!walk(false)) return false;
        walk(true);
        return true;
    }

    // A breadth-first search for the blank's walk, within `margin` cells of the box around its
    // ends.
    bool searched(int start, int goal, int avoid, int margin) {
        const int n = board_.side();
        const int top = std::max(0, std::min(start / n, goal / n) - margin);
        const int bottom = std::min(n - 1, std::max(start / n, goal / n) + margin);
        const int left = std::max(0, std::min(start % n, goal % n) - margin);
        const int right = std::min(n - 1, std::max(start % n, goal % n) + margin);
        if (++stamp_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            stamp_ = 1;
        }
        queue_.clear();
        queue_.push_back(start);
        seen_[start] = stamp_;
        for (std::size_t head = 0; head < queue_.size(); ++head) {
            const int cell = queue_[head];
            for (int d = 0; d < 4; ++d) {
                const int next = board_.next(cell, d);
                if (next < 0 || seen_[next] == stamp_ || !free(next, avoid)) continue;
                const int row = next / n;
                const int column = next % n;
                if (row < top || row > bottom || column < left || column > right) continue;
                seen_[next] = stamp_;
                came_[next] = static_cast<std::uint8_t>(d);
                if (next == goal) {
                    play_back(start, goal);
                    return true;
                }
                queue_.push_back(next);
            }
        }
        return false;
    }

    // Plays the walk that the last search found from `start` to `goal`.
    void play_back(int start, int goal) {
        path_.clear();
        for (int cell = goal; cell != start; cell = board_.next(cell, came_[cell] ^ 1)) {
            path_.push_back(came_[cell]);
        }
        for (auto d = path_.rbegin(); d != path_.rend(); ++d) board_.step(*d);
    }

    // Brings `tile` to `goal` over open cells, a step at a time, the blank going round it to
    // the cell ahead; false if the blank cannot get there.
    bool place(int tile, int goal) {
        const int n = board_.side();
        int at = board_.cell_of(tile);
        while (at != goal) {
            // Of the steps toward the goal, the one whose cell ahead the blank reaches first:
            // the tile zigzags, which costs the blank two moves a step rather than four.
            std::array<int, 2> steps{goal / n < at / n ? UP : DOWN,
                                     goal % n < at % n ? LEFT : RIGHT};
            if (goal / n == at / n) steps[0] = -1;
            if (goal % n == at % n) steps[1] = -1;
            int best = -1;
            int least = INT_MAX;
            for (const int d : steps) {
                if (d < 0) continue;
                const int ahead = board_.next(at, d);
                if (!board_.open(ahead)) continue;
                int cost = board_.distance(board_.blank(), ahead);
                if (board_.blank() == board_.next(at, d ^ 1)) cost += 2;
                if (cost < least) {
                    least = cost;
                    best = d;
                }
            }
            if (best < 0) return false;
            const int ahead = board_.next(at, best);
            if (!(board_.blank() == board_.next(at, best ^ 1) && round(at, best)) &&
                !blank_to(ahead, at)) {
                return false;
            }
            board_.step(best ^ 1);
            at = ahead;
        }
        return true;
    }

    // Takes the blank from behind the tile on `at` round it to the cell ahead in direction `d`,
    // by either side that is open, without a search; false if neither is.
    bool round(int at, int d) {
        for (const int side : {d < LEFT ? LEFT : UP, d < LEFT ? RIGHT : DOWN}) {
            const int ahead = board_.next(at, d);
            const int beside = board_.next(at, side);
            if (board_.open(beside) && board_.open(board_.next(board_.blank(), side)) &&
                board_.open(board_.next(ahead, side))) {
                board_.step(side);
                board_.step(d);
                board_.step(d);
                board_.step(side ^ 1);
                return true;
            }
        }
        return false;
    }

    // Places the tile that belongs on `home` and locks it there.
    void put(int home) { put(home + 1, home); }

    void put(int tile, int goal) {
        if (!place(tile, goal)) throw std::logic_error("a tile found no way to its cell");
        board_.lock(goal);
    }

    // Fills two neighbouring home cells at the edge of the unsolved area. `along` leads from the
    // first to the second, `across` away from the solved area. The first tile waits on the
    // second cell, the second tile beside it across; then the blank, brought to the first cell,
    // turns both into place.
    void place_pair(int first, int second, int along, int across) {
        const int first_tile = first + 1;
        const int second_tile = second + 1;
        if (board_.cell_of(first_tile) != first || board_.cell_of(second_tile) != second) {
            const int stage = board_.next(second, across);
            put(first_tile, second);
            const std::size_t waiting = board_.played();
            if (place(second_tile, stage)) {
                board_.lock(stage);
                if (!blank_to(first, -1)) {
                    throw std::logic_error("the blank could not reach the first home cell");
                }
                board_.lock(second, false);
                board_.lock(stage, false);
                board_.step(along);
                board_.step(across);
            } else {
                // The second tile is shut in on the first cell, or just across from it with the
                // blank inside: the six cells there leave room to sort out the pair directly.
                board_.take_back_to(waiting);
                board_.lock(second, false);
                const int below = board_.next(first, across);
                const std::array<int, WINDOW> window{first,
                                                     second,
                                                     below,
                                                     stage,
                                                     board_.next(below, across),
                                                     board_.next(stage, across)};
                if (std::find(window.begin(), window.end(), board_.blank()) == window.end() &&
                    !blank_to(window.back(), board_.cell_of(second_tile))) {
                    throw std::logic_error("the blank could not reach the pair");
                }
                if (!carry(first_tile, second_tile, first, second, window)) {
                    throw std::logic_error("the pair could not be sorted out");
                }
            }
        }
        board_.lock(first);
        board_.lock(second);
    }

    // Plays the fewest moves, the blank staying in `window`, that bring tiles `a` and `b` (both
    // in it) to `goal_a` and `goal_b`; false if there are none.
    bool carry(int a, int b, int goal_a, int goal_b, const std::array<int, WINDOW>& window) {
        constexpr std::size_t STATES = WINDOW * WINDOW * WINDOW;
        const auto index = [&](int cell) {
            return static_cast<std::size_t>(std::find(window.begin(), window.end(), cell) -
                                            window.begin());
        };
        const auto state = [](std::size_t i, std::size_t j, std::size_t blank) {
            return (i * WINDOW + j) * WINDOW + blank;
        };
        const std::size_t start =
            state(index(board_.cell_of(a)), index(board_.cell_of(b)), index(board_.blank()));
        const std::size_t end_a = index(goal_a);
        const std::size_t end_b = index(goal_b);
        std::array<std::int8_t, STATES> came;
        came.fill(-1);
        std::array<std::size_t, STATES> queue{};
        std::size_t tail = 0;
        queue[tail++] = start;
        came[start] = 4;
        for (std::size_t head = 0; head < tail; ++head) {
            const std::size_t now = queue[head];
            const std::size_t i = now / (WINDOW * WINDOW);
            const std::size_t j = now / WINDOW % WINDOW;
            const std::size_t blank = now % WINDOW;
            if (i == end_a && j == end_b) {
                path_.clear();
                for (std::size_t at = now; at != start;) {
                    const int d = came[at];
                    path_.push_back(static_cast<std::uint8_t>(d));
                    at = undone(at, d, window, index);
                }
                for (auto d = path_.rbegin(); d != path_.rend(); ++d) board_.step(*d);
                return true;
            }
            for (int d = 0; d < 4; ++d) {
                const std::size_t to = index(board_.next(window[blank], d));
                if (to == WINDOW) continue;
                const std::size_t ni = i == to ? blank : i;
                const std::size_t nj = j == to ? blank : j;
                const std::size_t next = state(ni, nj, to);
                if (came[next] >= 0) continue;
                came[next] = static_cast<std::int8_t>(d);
                queue[tail++] = next;
            }
        }
        return false;
    }

    // The state of carry's search before the move `d` that led to `at`.
    template <class Index>
    std::size_t undone(std::size_t at, int d, const std::array<int, WINDOW>& window,
                       const Index& index) const {
        const std::size_t i = at / (WINDOW * WINDOW);
        const std::size_t j = at / WINDOW % WINDOW;
        const std::size_t blank = at % WINDOW;
        const std::size_t back = index(board_.next(window[blank], d ^ 1));
        return ((i == back ? blank : i) * WINDOW + (j == back ? blank : j)) * WINDOW + back;
    }

    // Turns the last 2x2 square, whose reachable layouts form one cycle, the shorter way round.
    void finish_square() {
        const int n = board_.side();
        const int top = (n - 2) * n + n - 2;
        // Clockwise from the top left: the blank's next cell, and the move to it.
        const std::array<int, 4> around{top, top + 1, top + n + 1, top + n};
        const std::array<int, 4> clockwise{RIGHT, DOWN, LEFT, UP};
        const std::size_t before = board_.played();
        std::size_t best = SIZE_MAX;
        bool best_clockwise = true;
        for (const bool turn : {true, false}) {
            while (!square_solved(top) && board_.played() - before < 12) {
                const std::size_t at = static_cast<std::size_t>(
                    std::find(around.begin(), around.end(), board_.blank()) - around.begin());
                board_.step(turn ? clockwise[at] : clockwise[(at + 3) % 4] ^ 1);
            }
            if (square_solved(top) && board_.played() - before < best) {
                best = board_.played() - before;
                best_clockwise = turn;
            }
            board_.take_back_to(before);
        }
        if (best == SIZE_MAX) throw std::logic_error("the last square does not turn into place");
        while (!square_solved(top)) {
            const std::size_t at = static_cast<std::size_t>(
                std::find(around.begin(), around.end(), board_.blank()) - around.begin());
            board_.step(best_clockwise ? clockwise[at] : clockwise[(at + 3) % 4] ^ 1);
        }
    }

    bool square_solved(int top) const {
        const int n = board_.side();
        return board_.tile_at(top) == top + 1 && board_.tile_at(top + 1) == top + 2 &&
               board_.tile_at(top + n) == top + n + 1;
    }

    Placing& board_;
    // Per cell, the search that last reached it (seen_) and the move that did (came_).
    std::vector<std::uint32_t> seen_;
    std::vector<std::uint8_t> came_;
    std::uint32_t stamp_ = 0;
    std::vector<int> queue_;
    std::vector<std::uint8_t> path_;
};

}  // namespace

std::optional<std::string> construct(std::span<const int> tiles, int side, Control& control) {
    try {
        Placing board(tiles, side, control);
        if (side >= 2) Constructor(board).solve();
        return board.moves();
    } catch (const Halted&) {
        return std::nullopt;
    }
}

}  // namespace vexilo::solver
