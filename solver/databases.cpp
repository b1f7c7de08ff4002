#include "databases.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

namespace vexilo::solver {

namespace {

// States a thread takes from the frontier at a time.
constexpr std::size_t CHUNK = 4096;
// Frontiers smaller than this are expanded on the calling thread alone.
constexpr std::size_t PARALLEL_FROM = 4 * CHUNK;

using Mask = std::uint32_t;

// The number of placements of `count` distinct tiles on `cells` cells.
std::size_t placements(int cells, std::size_t count) noexcept {
    std::size_t total = 1;
    for (std::size_t i = 0; i < count; ++i) total *= static_cast<std::size_t>(cells) - i;
    return total;
}

// The index of the placement `positions` (distinct cells) among all placements of as many tiles
// on `cells` cells: a mixed-radix number whose digit i is where tile i stands among the cells the
// tiles before it left free. Comparisons count those cells: x86-64 has no baseline instruction
// for a population count.
std::uint32_t placement_index(std::span<const std::uint8_t> positions, int cells) noexcept {
    std::uint32_t index = 0;
    auto radix = static_cast<std::uint32_t>(cells);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        std::uint32_t digit = positions[i];
        for (std::size_t j = 0; j < i; ++j) digit -= positions[j] < positions[i];
        index = index * radix-- + digit;
    }
    return index;
}

Mask bit(unsigned cell) noexcept {
    return Mask{1} << cell;
}

// The board's cells as bits of a mask, and the moves between them.
class Cells {
public:
    explicit Cells(int side) : side_(side), all_(bit(static_cast<unsigned>(side * side)) - 1) {
        for (int cell = 0; cell < side * side; ++cell) {
            if (cell % side != 0) not_first_column_ |= bit(static_cast<unsigned>(cell));
            if (cell % side != side - 1) not_last_column_ |= bit(static_cast<unsigned>(cell));
        }
    }

    Mask all() const noexcept { return all_; }

    // The cells one move away from any of `cells`.
    Mask around(Mask cells) const noexcept {
        return (((cells & not_first_column_) >> 1) | ((cells & not_last_column_) << 1) |
                (cells >> side_) | (cells << side_)) &
               all_;
    }

    // The cells the blank reaches from `start` over `open` cells, `start` among them.
    Mask region(Mask start, Mask open) const noexcept {
        Mask reached = start;
        for (;;) {
            const Mask wider = (reached | around(reached)) & open;
            if (wider == reached) return reached;
            reached = wider;
        }
    }

private:
    int side_;
    Mask all_;
    Mask not_first_column_ = 0;
    Mask not_last_column_ = 0;
};

// A state of the search, four bits a cell: the cells of the pattern's tiles, then the blank's.
// The blank stands for its whole region, the cells it reaches without moving a pattern tile
// (such moves cost nothing here), as the lowest of them.
using State = std::uint32_t;

// One breadth-first search over the states of a pattern, level by level.
class Search {
public:
    explicit Search(const Pattern& pattern)
        : cells_(pattern.side),
          count_(pattern.tiles.size()),
          cell_count_(pattern.cells()),
          regions_(placements(pattern.cells(), pattern.tiles.size())),
          database_(database_size(pattern.tiles.size())) {
        Tiles start;
        Mask occupied = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            start[i] = static_cast<std::uint8_t>(pattern.tiles[i] - 1);
            occupied |= bit(start[i]);
        }
        const Mask open = cells_.all() & ~occupied;
        reach(found(start, lowest(cells_.region(bit(cell_count_ - 1), open))), frontier_);
    }

    bool done() const noexcept { return frontier_.empty(); }
    std::size_t frontier_size() const noexcept { return frontier_.size(); }
    int depth() const noexcept { return depth_; }

    // Finds the states one move of a pattern tile beyond the frontier, which becomes them. The
    // calling thread takes part, and polls `control` between its chunks.
    void advance(unsigned threads, Control& control) {
        ++depth_;
        const std::size_t size = frontier_.size();
        std::atomic<std::size_t> taken{0};
        // Expands the next chunk of the frontier into `out`; false once none is left.
        auto claim = [&](std::vector<State>& out) {
            const std::size_t begin = taken.fetch_add(CHUNK, std::memory_order_relaxed);
            if (begin >= size) return false;
            expand(begin, std::min(size, begin + CHUNK), out);
            return true;
        };
        if (threads <= 1 || size < PARALLEL_FROM) {
            std::vector<State> next;
            while (!control.stopped() && claim(next)) control.poll();
            frontier_ = std::move(next);
            return;
        }
        std::vector<std::vector<State>> found(threads);
        std::exception_ptr failure;
        std::mutex failure_lock;
        auto work = [&](std::vector<State>& out) {
            try {
                while (!control.stopped() && claim(out)) {
                }
            } catch (...) {
                const std::lock_guard hold(failure_lock);
                failure = std::current_exception();
            }
        };
        {
            std::vector<std::jthread> helpers;
            for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, std::ref(found[t]));
            while (!control.stopped() && claim(found[0])) control.poll();
        }
        if (failure) std::rethrow_exception(failure);
        std::size_t total = 0;
        for (const auto& part : found) total += part.size();
        frontier_.clear();
        frontier_.reserve(total);
        for (const auto& part : found) frontier_.insert(frontier_.end(), part.begin(), part.end());
    }

    Database finish() && { return std::move(database_); }

private:
    using Tiles = std::array<std::uint8_t, MAX_PATTERN_TILES>;

    static unsigned lowest(Mask cells) noexcept {
        return static_cast<unsigned>(std::countr_zero(cells));
    }

    State pack(const Tiles& tiles, unsigned blank) const noexcept {
        State state = blank;
        for (std::size_t i = count_; i-- > 0;) state = (state << 4) | tiles[i];
        return state;
    }

    // A state found, waiting for its entries, which are fetched meanwhile: the search spends most
    // of its time waiting for memory.
    struct Found {
        std::uint32_t index;
        State state;
    };
    static constexpr std::size_t BATCH = 256;

    // Marks the state's region reached; the first region reached for a placement gives its
    // entry, as the levels only grow. A state reached before is dropped.
    void reach(const Found& found, std::vector<State>& out) {
        std::atomic_ref<std::uint16_t> regions(regions_[found.index]);
        const auto mark = static_cast<std::uint16_t>(bit(found.state >> (4 * count_)));
        if ((regions.load(std::memory_order_relaxed) & mark) != 0) return;
        const std::uint16_t before = regions.fetch_or(mark, std::memory_order_relaxed);
        if ((before & mark) != 0) return;
        if (before == 0) {
            // The tiles' cells, four bits each, are the entry's index.
            database_[found.state & (database_.size() - 1)] = static_cast<std::uint8_t>(depth_);
        }
        out.push_back(found.state);
    }

    Found found(const Tiles& tiles, unsigned blank) const noexcept {
        const std::uint32_t index = placement_index(std::span(tiles.data(), count_), cell_count_);
        __builtin_prefetch(&regions_[index]);
        return {index, pack(tiles, blank)};
    }

    void expand(std::size_t begin, std::size_t end, std::vector<State>& out) {
        std::array<Found, BATCH + 4 * MAX_PATTERN_TILES> waiting;
        std::size_t count = 0;
        for (std::size_t s = begin; s < end; ++s) {
            State state = frontier_[s];
            Tiles tiles;
            Mask occupied = 0;
            for (std::size_t i = 0; i < count_; ++i, state >>= 4) {
                tiles[i] = static_cast<std::uint8_t>(state & 15);
                occupied |= bit(tiles[i]);
            }
            const Mask open = cells_.all() & ~occupied;
            const Mask region = cells_.region(bit(state), open);
            for (std::size_t i = 0; i < count_; ++i) {
                const unsigned from = tiles[i];
                // The tile slides into a neighbouring cell the blank can reach; the blank is
                // left where the tile was.
                for (Mask to = cells_.around(bit(from)) & region; to != 0; to &= to - 1) {
                    const unsigned cell = lowest(to);
                    Tiles next = tiles;
                    next[i] = static_cast<std::uint8_t>(cell);
                    const Mask now_open = (open & ~bit(cell)) | bit(from);
                    waiting[count++] = found(next, lowest(cells_.region(bit(from), now_open)));
                }
            }
            if (count >= BATCH || s + 1 == end) {
                for (std::size_t f = 0; f < count; ++f) reach(waiting[f], out);
                count = 0;
            }
        }
    }

    Cells cells_;
    std::size_t count_;
    int cell_count_;
    // Per placement of the tiles, the blank's regions reached, by their lowest cells.
    std::vector<std::uint16_t> regions_;
    Database database_;
    std::vector<State> frontier_;
    int depth_ = 0;
};

}  // namespace

std::optional<Database> build(const Pattern& pattern, unsigned threads, Control& control,
                              const ProgressReport& progress) {
    Search search(pattern);
    std::uint64_t states = 1;
    while (!search.done()) {
        if (control.stopped()) return std::nullopt;
        search.advance(threads, control);
        if (search.done()) break;
        states += search.frontier_size();
        progress({search.depth(), states});
    }
    if (control.stopped()) return std::nullopt;
    return std::move(search).finish();
}

}  // namespace vexilo::solver
