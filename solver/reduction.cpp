#include "reduction.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "board.hpp"
#include "placing.hpp"

namespace vexilo::solver {

namespace {

// Tiles placed by one search. On dealt 12x12 boards, chunks of 2, 3, 4 and 5 tiles gave 1048,
// 890, 814 and 776 moves on average, for much the same time: the tables of single_costs cost
// more than the searches.
constexpr std::size_t CHUNK = 5;
// The search orders states by CAREFUL times the moves made plus the estimate, which overshoots:
// closer to the fewest moves than the plain sum (713 moves rather than 776), unless it needs more
// than CAREFUL_STATES states, when it starts again with the plain sum. On well-mixed boards most
// chunks of the first lines need more.
constexpr std::size_t CAREFUL = 2;
constexpr std::uint64_t CAREFUL_STATES = 20'000;
// A search's state: a byte per tile's cell, the blank's cell in the top byte.
using State = std::uint64_t;
constexpr State NO_STATE = std::numeric_limits<State>::max();
constexpr unsigned BLANK_SHIFT = 56;
constexpr std::uint16_t UNREACHABLE = std::numeric_limits<std::uint16_t>::max();
// How many states a search expands between two looks at the control.
constexpr std::uint64_t STOP_CHECK = 4096;

int blank_of(State state) {
    return static_cast<int>(state >> BLANK_SHIFT);
}
int cell_of(State state, std::size_t tile) {
    return static_cast<int>(state >> (8 * tile) & 0xFF);
}

// The states a search has reached, by open addressing; a generation number empties it at once.
class Reached {
public:
    struct Entry {
        State state = NO_STATE;
        std::uint32_t generation = 0;
        std::uint16_t cost = 0;
        std::uint8_t move = 0;
        bool closed = false;
    };

    void clear() {
        if (++generation_ == 0) {
            std::fill(entries_.begin(), entries_.end(), Entry{});
            generation_ = 1;
        }
        count_ = 0;
        if (entries_.empty()) entries_.resize(1 << 16);
    }

    // The entry of `state`, made (cost unset, `fresh` true) if it was not there.
    Entry& at(State state, bool& fresh) {
        if (2 * (count_ + 1) > entries_.size()) grow();
        Entry& entry = slot(entries_, state);
        fresh = entry.generation != generation_;
        if (fresh) {
            entry = Entry{state, generation_, 0, 0, false};
            ++count_;
        }
        return entry;
    }

    const Entry& find(State state) { return slot(entries_, state); }

private:
    Entry& slot(std::vector<Entry>& entries, State state) const {
        const std::size_t mask = entries.size() - 1;
        std::size_t i = static_cast<std::size_t>(state * 0x9E3779B97F4A7C15ull >> 20) & mask;
        while (entries[i].generation == generation_ && entries[i].state != state) {
            i = (i + 1) & mask;
        }
        return entries[i];
    }

    void grow() {
        std::vector<Entry> larger(2 * entries_.size());
        for (const Entry& entry : entries_) {
            if (entry.generation == generation_) slot(larger, entry.state) = entry;
        }
        entries_.swap(larger);
    }

    std::vector<Entry> entries_;
    std::uint32_t generation_ = 0;
    std::size_t count_ = 0;
};

class Reducer {
public:
    Reducer(Placing& board, Control& control)
        : board_(board),
          control_(control),
          cells_(static_cast<std::size_t>(board.cells())),
          costs_(CHUNK, std::vector<std::uint16_t>(cells_ * cells_)) {}

    // Places the tiles of `homes`, a line of cells at the edge of the unsolved area that leads
    // away from its corner, and locks them. The last two go together: the last cell can be
    // filled only with the one before it open.
    void line(std::span<const int> homes) {
        std::size_t size = homes.size() % CHUNK == 0 ? CHUNK : homes.size() % CHUNK;
        for (std::size_t start = 0; start < homes.size(); start += size, size = CHUNK) {
            chunk(homes.subspan(start, std::min(size, homes.size() - start)));
        }
    }

private:
    // Brings the tiles of `homes` home by a best-first search (the estimate: the sum of each
    // tile's fewest moves on its own), plays its moves, and locks the cells.
    void chunk(std::span<const int> homes) {
        count_ = homes.size();
        goal_ = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            single_costs(homes[i], costs_[i]);
            goal_ |= static_cast<State>(homes[i]) << (8 * i);
        }
        State start = static_cast<State>(board_.blank()) << BLANK_SHIFT;
        for (std::size_t i = 0; i < count_; ++i) {
            start |= static_cast<State>(board_.cell_of(homes[i] + 1)) << (8 * i);
        }
        State end = search(start, CAREFUL, CAREFUL_STATES);
        if (end == NO_STATE) end = search(start, 1, 0);
        play(end, start);
        for (const int home : homes) board_.lock(home);
    }

    // The fewest moves that bring the tile of `home` there, the blank going anywhere open, for
    // every cell of the tile and of the blank: a breadth-first search from the goal, moves
    // being their own inverses.
    void single_costs(int home, std::vector<std::uint16_t>& costs) {
        const int cells = board_.cells();
        std::fill(costs.begin(), costs.end(), UNREACHABLE);
        queue_.clear();
        for (int blank = 0; blank < cells; ++blank) {
            if (blank == home || !board_.open(blank)) continue;
            costs[pair(home, blank)] = 0;
            queue_.push_back(pair(home, blank));
        }
        for (std::size_t head = 0; head < queue_.size(); ++head) {
            const std::size_t now = queue_[head];
            const int tile = static_cast<int>(now / cells_);
            const int blank = static_cast<int>(now % cells_);
            for (int d = 0; d < 4; ++d) {
                const int to = board_.next(blank, d);
                if (!board_.open(to)) continue;
                const std::size_t next = to == tile ? pair(blank, tile) : pair(tile, to);
                if (costs[next] != UNREACHABLE) continue;
                costs[next] = static_cast<std::uint16_t>(costs[now] + 1);
                queue_.push_back(next);
            }
        }
    }

    std::size_t pair(int tile, int blank) const {
        return static_cast<std::size_t>(tile) * cells_ + static_cast<std::size_t>(blank);
    }

    // The estimate of `state`, or UNREACHABLE.
    std::uint32_t estimate(State state) const {
        const int blank = blank_of(state);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint16_t cost = costs_[i][pair(cell_of(state, i), blank)];
            if (cost == UNREACHABLE) return UNREACHABLE;
            sum += cost;
        }
        return sum;
    }

    // The state after the blank moves in direction `d`, or NO_STATE where it cannot.
    State moved(State state, int d) const {
        const int blank = blank_of(state);
        const int to = board_.next(blank, d);
        if (!board_.open(to)) return NO_STATE;
        State after = static_cast<State>(to) << BLANK_SHIFT;
        for (std::size_t i = 0; i < count_; ++i) {
            const int cell = cell_of(state, i);
            after |= static_cast<State>(cell == to ? blank : cell) << (8 * i);
        }
        return after;
    }

    bool done(State state) const { return (state & ((State{1} << (8 * count_)) - 1)) == goal_; }

    // Best first, by `weight` times the moves made plus the estimate (which may overshoot): the
    // first goal state taken from the queue, or NO_STATE after `most` states (0: no limit).
    State search(State start, std::size_t weight, std::uint64_t most) {
        reached_.clear();
        for (std::vector<State>& bucket : queue_by_total_) bucket.clear();
        bool fresh = false;
        reached_.at(start, fresh);
        std::size_t least = estimate(start);
        if (least == UNREACHABLE) throw std::logic_error("a tile of a line cannot reach its cell");
        push(least, start);
        std::uint64_t expanded = 0;
        while (least < queue_by_total_.size()) {
            std::vector<State>& bucket = queue_by_total_[least];
            if (bucket.empty()) {
                ++least;
                continue;
            }
            const State state = bucket.back();
            bucket.pop_back();
            Reached::Entry& entry = reached_.at(state, fresh);
            if (entry.closed || weight * entry.cost + estimate(state) != least) continue;
            if (done(state)) return state;
            entry.closed = true;
            const std::uint16_t cost = static_cast<std::uint16_t>(entry.cost + 1);
            if (most != 0 && expanded == most) return NO_STATE;
            if (++expanded % STOP_CHECK == 0) {
                control_.poll();
                if (control_.stopped()) throw Halted{};
            }
            for (int d = 0; d < 4; ++d) {
                const State next = moved(state, d);
                if (next == NO_STATE) continue;
                const std::uint32_t left = estimate(next);
                if (left == UNREACHABLE) continue;
                Reached::Entry& reached = reached_.at(next, fresh);
                if (!fresh && reached.cost <= cost) continue;
                reached.cost = cost;
                reached.move = static_cast<std::uint8_t>(d);
                reached.closed = false;
                const std::size_t total = weight * cost + left;
                push(total, next);
                if (total < least) least = total;
            }
        }
        throw std::logic_error("the tiles of a line cannot be placed");
    }

    void push(std::size_t total, State state) {
        if (total >= queue_by_total_.size()) queue_by_total_.resize(total + 1);
        queue_by_total_[total].push_back(state);
    }

    // Plays the moves that the search found from `start` to `end`.
    void play(State end, State start) {
        path_.clear();
        for (State state = end; state != start;) {
            const int d = reached_.find(state).move;
            path_.push_back(static_cast<std::uint8_t>(d));
            state = moved(state, d ^ 1);
        }
        for (auto d = path_.rbegin(); d != path_.rend(); ++d) board_.step(*d);
    }

    Placing& board_;
    Control& control_;
    std::size_t cells_;
    // The tiles of the chunk being placed, their homes as a state's tile bytes, and per tile
    // the table of single_costs.
    std::size_t count_ = 0;
    State goal_ = 0;
    std::vector<std::vector<std::uint16_t>> costs_;
    std::vector<std::size_t> queue_;
    Reached reached_;
    std::vector<std::vector<State>> queue_by_total_;
    std::vector<std::uint8_t> path_;
};

}  // namespace

std::optional<Reduced> reduce(std::span<const int> tiles, int side, int until, Control& control) {
    if (side > REDUCE_UP_TO || until < 2) {
        throw Refused("reduce takes boards of side up to " + std::to_string(REDUCE_UP_TO) +
                      ", down to a square of side 2 or more");
    }
    try {
        Placing board(tiles, side, control);
        Reducer reducer(board, control);
        std::vector<int> homes;
        const int corner = std::max(0, side - until);
        for (int t = 0; t < corner; ++t) {
            homes.clear();
            for (int column = t; column < side; ++column) homes.push_back(t * side + column);
            reducer.line(homes);
            homes.clear();
            for (int row = t + 1; row < side; ++row) homes.push_back(row * side + t);
            reducer.line(homes);
        }
        Reduced reduced{board.moves(), {}};
        const int left = side - corner;
        for (int row = corner; row < side; ++row) {
            for (int column = corner; column < side; ++column) {
                const int tile = board.tile_at(row * side + column);
                const int home = tile - 1;
                reduced.rest.push_back(
                    tile == 0 ? 0 : (home / side - corner) * left + home % side - corner + 1);
            }
        }
        return reduced;
    } catch (const Halted&) {
        return std::nullopt;
    }
}

}  // namespace vexilo::solver
