#include "windows.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "board.hpp"
#include "crew.hpp"
#include "engine/grid.hpp"
#include "replay.hpp"

namespace vexilo::solver {

namespace {

using Clock = std::chrono::steady_clock;

// Window lengths, each tried at steps of half its length, so that every stretch of half of it
// lies inside one window.
constexpr std::array<int, 3> LENGTHS = {WIDEST_WINDOW, 28, 16};
// How many states pass between two looks at the clock and the control.
constexpr std::uint64_t CHECK_EVERY = 4096;
constexpr int NO_MOVE = -1;
constexpr int FOUND = -1;
constexpr int ABANDONED = -2;

using Moves = std::vector<std::uint8_t>;

// The cells of a board of side `side`, and where each direction takes the blank from each.
struct Grid {
    explicit Grid(int side) : side(side), next(static_cast<std::size_t>(side * side)) {
        for (int cell = 0; cell < side * side; ++cell) {
            for (std::size_t d = 0; d < DIRECTIONS.size(); ++d)
                next[cell][d] = neighbour(cell, side, d);
        }
    }

    int distance(int from, int to) const noexcept {
        return std::abs(from / side - to / side) + std::abs(from % side - to % side);
    }

    int side;
    std::vector<std::array<int, 4>> next;
};

// IDA* from one board to another, on the manhattan distance of each tile from its cell in the
// other, for a path shorter than the one known, within a budget of states.
class Window {
public:
    explicit Window(const Grid& grid) : grid_(grid) {}

    // The moves of a shortest path from `from` to `to` shorter than `length`, if the search finds
    // one within WINDOW_STATES states; nothing once `quit` is set or `look` says so.
    template <class Look>
    std::optional<Moves> shortest(std::span<const std::uint8_t> from,
                                  std::span<const std::uint8_t> to, int length, Look& look) {
        board_.assign(from.begin(), from.end());
        target_.resize(board_.size());
        for (std::size_t cell = 0; cell < to.size(); ++cell)
            target_[to[cell]] = static_cast<int>(cell);
        distance_ = 0;
        for (std::size_t cell = 0; cell < board_.size(); ++cell) {
            if (board_[cell] != 0) {
                distance_ += grid_.distance(static_cast<int>(cell), target_[board_[cell]]);
            } else {
                blank_ = static_cast<int>(cell);
            }
        }
        states_ = 0;
        path_.clear();
        // Every path between two boards has the same parity.
        for (int bound = distance_; bound < length; bound += 2) {
            const int result = search(0, bound, NO_MOVE, look);
            if (result == FOUND) return path_;
            if (result == ABANDONED) return std::nullopt;
        }
        return std::nullopt;
    }

private:
    template <class Look>
    int search(int moves, int bound, int last, Look& look) {
        if (moves + distance_ > bound) return 0;
        if (distance_ == 0) return FOUND;
        if (++states_ > WINDOW_STATES) return ABANDONED;
        if (states_ % CHECK_EVERY == 0 && !look()) return ABANDONED;
        for (int d = 0; d < 4; ++d) {
            const int to = grid_.next[blank_][d];
            if (to == NO_MOVE || (d ^ 1) == last) continue;
            const int tile = board_[to];
            const int change =
                grid_.distance(blank_, target_[tile]) - grid_.distance(to, target_[tile]);
            board_[blank_] = static_cast<std::uint8_t>(tile);
            board_[to] = 0;
            const int from = blank_;
            blank_ = to;
            distance_ += change;
            path_.push_back(static_cast<std::uint8_t>(d));
            const int result = search(moves + 1, bound, d, look);
            if (result == FOUND) return FOUND;
            path_.pop_back();
            distance_ -= change;
            blank_ = from;
            board_[from] = 0;
            board_[to] = static_cast<std::uint8_t>(tile);
            if (result == ABANDONED) return ABANDONED;
        }
        return 0;
    }

    const Grid& grid_;
    std::vector<std::uint8_t> board_;
    std::vector<int> target_;
    int blank_ = 0;
    int distance_ = 0;
    std::uint64_t states_ = 0;
    Moves path_;
};

// The boards along a path, one after each move, the start first: the tiles of up to 16x16 fit in
// bytes.
class Boards {
public:
    Boards(const Grid& grid, std::span<const int> tiles, const Moves& moves)
        : cells_(tiles.size()), boards_((moves.size() + 1) * cells_) {
        std::copy(tiles.begin(), tiles.end(), boards_.begin());
        int blank = static_cast<int>(std::find(tiles.begin(), tiles.end(), 0) - tiles.begin());
        for (std::size_t k = 0; k < moves.size(); ++k) {
            std::copy_n(boards_.begin() + static_cast<std::ptrdiff_t>(k * cells_), cells_,
                        boards_.begin() + static_cast<std::ptrdiff_t>((k + 1) * cells_));
            std::uint8_t* board = boards_.data() + (k + 1) * cells_;
            const int to = grid.next[blank][moves[k]];
            board[blank] = board[to];
            board[to] = 0;
            blank = to;
        }
    }

    std::span<const std::uint8_t> at(std::size_t k) const noexcept {
        return {boards_.data() + k * cells_, cells_};
    }

private:
    std::size_t cells_;
    std::vector<std::uint8_t> boards_;
};

// `moves` without the stretches between two visits of the same board.
Moves without_returns(std::span<const int> tiles, const Grid& grid, const Moves& moves) {
    const Boards boards(grid, tiles, moves);
    // Where the path kept so far was on each board it visits, by the board's bytes.
    std::unordered_map<std::string_view, std::size_t> visited;
    std::vector<std::string_view> along;
    Moves kept;
    auto view = [&](std::size_t k) {
        const std::span<const std::uint8_t> board = boards.at(k);
        return std::string_view(reinterpret_cast<const char*>(board.data()), board.size());
    };
    visited.emplace(view(0), 0);
    along.push_back(view(0));
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const std::string_view board = view(k + 1);
        const auto before = visited.find(board);
        if (before == visited.end()) {
            kept.push_back(moves[k]);
            visited.emplace(board, kept.size());
            along.push_back(board);
            continue;
        }
        while (kept.size() > before->second) {
            visited.erase(along.back());
            along.pop_back();
            kept.pop_back();
        }
    }
    return kept;
}

struct Replacement {
    std::size_t start;
    std::size_t length;
    Moves moves;
};

// One pass of windows of `length` moves at steps of half of it, from `offset`: each replaced by
// the shortest path between its ends if that is shorter, those that overlap a better one left out.
// False once time is up or the control stopped the pass.
bool pass(std::span<const int> tiles, const Grid& grid, Moves& moves, int length,
          std::size_t offset, unsigned threads, Clock::time_point deadline, Control& control) {
    const auto size = static_cast<std::size_t>(length);
    if (moves.size() < size) return true;
    const Boards boards(grid, tiles, moves);
    std::vector<std::size_t> starts;
    for (std::size_t start = offset; start + size <= moves.size(); start += size / 2) {
        starts.push_back(start);
    }
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> over{false};
    std::vector<std::vector<Replacement>> found(threads);
    share(threads, control, [&](unsigned member) {
        Window window(grid);
        auto look = [&] {
            if (member == 0) {
                control.poll();
                if (Clock::now() >= deadline) over.store(true, std::memory_order_relaxed);
            }
            return !over.load(std::memory_order_relaxed) && !control.stopped();
        };
        for (;;) {
            const std::size_t w = taken.fetch_add(1, std::memory_order_relaxed);
            if (w >= starts.size() || !look()) return;
            const std::size_t start = starts[w];
            std::optional<Moves> shorter =
                window.shortest(boards.at(start), boards.at(start + size), length, look);
            if (shorter) found[member].push_back({start, size, std::move(*shorter)});
        }
    });
    std::vector<Replacement> all;
    for (auto& part : found) {
        for (Replacement& replacement : part) all.push_back(std::move(replacement));
    }
    // The largest gains first, then from the end, so that places before stay where they were.
    std::sort(all.begin(), all.end(), [](const Replacement& a, const Replacement& b) {
        return a.length - a.moves.size() > b.length - b.moves.size();
    });
    std::vector<Replacement> chosen;
    for (Replacement& replacement : all) {
        const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const Replacement& c) {
            return replacement.start + replacement.length <= c.start ||
                   c.start + c.length <= replacement.start;
        });
        if (apart) chosen.push_back(std::move(replacement));
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Replacement& a, const Replacement& b) { return a.start > b.start; });
    for (const Replacement& c : chosen) {
        const auto at = moves.begin() + static_cast<std::ptrdiff_t>(c.start);
        moves.erase(at, at + static_cast<std::ptrdiff_t>(c.length));
        moves.insert(moves.begin() + static_cast<std::ptrdiff_t>(c.start), c.moves.begin(),
                     c.moves.end());
    }
    return !over.load() && !control.stopped();
}

}  // namespace

std::optional<std::string> shorten(std::span<const int> tiles, int side, std::string moves,
                                   unsigned threads, Clock::time_point deadline, Control& control) {
    const Grid grid(side);
    Moves path;
    path.reserve(moves.size());
    for (const char letter : moves) {
        for (std::uint8_t d = 0; d < DIRECTIONS.size(); ++d) {
            if (DIRECTIONS[d].key[0] == letter) path.push_back(d);
        }
    }
    path = without_returns(tiles, grid, path);
    bool going = Clock::now() < deadline;
    for (const int length : LENGTHS) {
        for (const std::size_t offset : {std::size_t{0}, static_cast<std::size_t>(length / 4)}) {
            if (going) going = pass(tiles, grid, path, length, offset, threads, deadline, control);
        }
    }
    if (control.stopped()) return std::nullopt;
    std::string shorter(path.size(), ' ');
    for (std::size_t k = 0; k < path.size(); ++k) shorter[k] = DIRECTIONS[path[k]].key[0];
    if (shorter.size() >= moves.size() || !solves(tiles, side, shorter)) return moves;
    return shorter;
}

}  // namespace vexilo::solver
