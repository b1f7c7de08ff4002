#include "databases.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "crew.hpp"

namespace vexilo::solver {

namespace {

// States a frontier keeps in one block, which is also what a thread takes to expand at a time.
constexpr std::size_t BLOCK = 1 << 13;
// Frontiers of fewer blocks are expanded on the calling thread alone: starting threads would cost
// more than they save.
constexpr std::size_t PARALLEL_FROM = 4;

// The cells of a board of side SIDE as bits of a mask, and the moves between them.
template <int SIDE>
struct Cells {
    static constexpr unsigned COUNT = SIDE * SIDE;
    using Mask = std::conditional_t<(COUNT > 32), std::uint64_t, std::uint32_t>;
    // The bits of a cell's number in a packed placement.
    static constexpr unsigned CELL_BITS = COUNT > 32 ? 6 : 5;

    static constexpr Mask bit(unsigned cell) noexcept { return Mask{1} << cell; }
    static constexpr unsigned lowest(Mask cells) noexcept {
        return static_cast<unsigned>(std::countr_zero(cells));
    }

    static constexpr Mask ALL = bit(COUNT) - 1;
    static constexpr Mask NOT_FIRST_COLUMN = [] {
        Mask cells = 0;
        for (unsigned cell = 0; cell < COUNT; ++cell) {
            if (cell % SIDE != 0) cells |= bit(cell);
        }
        return cells;
    }();
    static constexpr Mask NOT_LAST_COLUMN = NOT_FIRST_COLUMN >> 1;

    // The cells one move away from any of `cells`.
    static Mask around(Mask cells) noexcept {
        return (((cells & NOT_FIRST_COLUMN) >> 1) | ((cells & NOT_LAST_COLUMN) << 1) |
                (cells >> SIDE) | (cells << SIDE)) &
               ALL;
    }

    // The cells the blank reaches from `start` over `open` cells, `start` among them.
    static Mask region(Mask start, Mask open) noexcept {
        Mask reached = start;
        for (;;) {
            const Mask wider = (reached | around(reached)) & open;
            if (wider == reached) return reached;
            reached = wider;
        }
    }

    // The cells that `placement` leaves free.
    template <class Tiles>
    static Mask open(const Tiles& placement) noexcept {
        Mask taken = 0;
        for (const std::uint8_t cell : placement) taken |= bit(cell);
        return ALL & ~taken;
    }
};

// Calls body.operator()<SIDE, COUNT>() for a pattern of `count` tiles on a board of side `side`,
// so that the loops over the cells and the tiles are unrolled.
template <int SIDE, class Body>
decltype(auto) with_count(std::size_t count, Body& body) {
    static_assert(MAX_PATTERN_TILES == 6);
    switch (count) {
        case 1:
            return body.template operator()<SIDE, 1>();
        case 2:
            return body.template operator()<SIDE, 2>();
        case 3:
            return body.template operator()<SIDE, 3>();
        case 4:
            return body.template operator()<SIDE, 4>();
        case 5:
            return body.template operator()<SIDE, 5>();
        case 6:
            if constexpr (most_tiles(SIDE) >= 6) return body.template operator()<SIDE, 6>();
            [[fallthrough]];
        default:
            throw std::logic_error("no pattern of side " + std::to_string(SIDE) + " has " +
                                   std::to_string(count) + " tiles");
    }
}

template <class Body>
decltype(auto) with_shape(const Pattern& pattern, Body&& body) {
    const std::size_t count = pattern.tiles.size();
    static_assert(MAX_PATTERN_SIDE == 6);
    switch (pattern.side) {
        case 2:
            return with_count<2>(count, body);
        case 3:
            return with_count<3>(count, body);
        case 4:
            return with_count<4>(count, body);
        case 5:
            return with_count<5>(count, body);
        case 6:
            return with_count<6>(count, body);
        default:
            throw std::logic_error("no pattern is for side " + std::to_string(pattern.side));
    }
}

// A state of the search: tile i's cell in bits CELL_BITS * i and up, then the cells of the
// blank's region in the board's mask, the cells it reaches without moving a pattern tile (such
// moves cost nothing here). Five tiles on 6x6 take 30 bits and the region 36.
template <int SIDE, std::size_t COUNT>
using StateOf = std::conditional_t<(Cells<SIDE>::CELL_BITS * COUNT + Cells<SIDE>::COUNT > 64),
                                   unsigned __int128, std::uint64_t>;

// One breadth-first search over the states of a pattern of COUNT tiles on a board of side SIDE,
// level by level. A frontier is a list of blocks of states, so that it grows without being
// copied.
template <int SIDE, std::size_t COUNT>
class Search {
public:
    using State = StateOf<SIDE, COUNT>;
    using Frontier = std::vector<std::vector<State>>;
    using Board = Cells<SIDE>;
    using Mask = typename Board::Mask;
    using Tiles = std::array<std::uint8_t, COUNT>;

    explicit Search(const Pattern& pattern)
        : pattern_(pattern),
          layout_(layout_of(SIDE)),
          regions_(static_cast<std::size_t>(placements(Board::COUNT, COUNT))),
          whole_(static_cast<std::size_t>((placements(Board::COUNT, COUNT) + 63) / 64)),
          database_(database_size(pattern)) {
        Tiles home;
        for (std::size_t i = 0; i < COUNT; ++i) {
            home[i] = static_cast<std::uint8_t>(pattern.tiles[i] - 1);
        }
        std::array<Found, 1> start{
            found(pack(home), rank(home), Board::COUNT - 1, Board::open(home))};
        frontier_.emplace_back();
        reach(start, 1, frontier_);
    }

    bool done() const noexcept { return frontier_.empty(); }
    int depth() const noexcept { return depth_; }
    std::uint64_t frontier_size() const noexcept {
        std::uint64_t total = 0;
        for (const auto& block : frontier_) total += block.size();
        return total;
    }

    // Finds the states one move of a pattern tile beyond the frontier, which becomes them. The
    // calling thread takes part, and polls `control` between its blocks.
    void advance(unsigned threads, Control& control) {
        ++depth_;
        std::atomic<std::size_t> taken{0};
        // No more threads than blocks: one without a block would only be started and joined.
        threads = frontier_.size() < PARALLEL_FROM
                      ? 1
                      : static_cast<unsigned>(std::min<std::size_t>(threads, frontier_.size()));
        std::vector<Frontier> found(threads);
        share(threads, control, [&](unsigned member) {
            Frontier& out = found[member];
            for (;;) {
                if (member == 0) control.poll();
                if (control.stopped()) return;
                const std::size_t block = taken.fetch_add(1, std::memory_order_relaxed);
                if (block >= frontier_.size()) return;
                expand(frontier_[block], out);
            }
        });
        frontier_.clear();
        for (Frontier& part : found) {
            for (auto& block : part) {
                if (!block.empty()) frontier_.push_back(std::move(block));
            }
        }
    }

    Database finish() && { return std::move(database_); }

private:
    // The cells of a placement, packed as in a state.
    static constexpr unsigned CELL_BITS = Board::CELL_BITS;
    static constexpr std::uint32_t CELL_MASK = (1u << CELL_BITS) - 1;
    using Packed = std::uint32_t;
    static_assert(CELL_BITS * COUNT <= 32);
    static constexpr Packed ALL_CELLS =
        static_cast<Packed>((std::uint64_t{1} << (CELL_BITS * COUNT)) - 1);

    static Packed pack(const Tiles& tiles) noexcept {
        Packed cells = 0;
        for (std::size_t i = COUNT; i-- > 0;) cells = (cells << CELL_BITS) | tiles[i];
        return cells;
    }

    static Tiles unpack(Packed cells) noexcept {
        Tiles tiles;
        for (std::size_t i = 0; i < COUNT; ++i, cells >>= CELL_BITS) {
            tiles[i] = static_cast<std::uint8_t>(cells & CELL_MASK);
        }
        return tiles;
    }

    static std::uint32_t rank(const Tiles& tiles) noexcept {
        return placement_rank(Placement(tiles.data(), COUNT), Board::COUNT);
    }

    // A placement reached with the blank on `blank`, on its way through the phases of reach().
    struct Found {
        std::uint32_t rank;
        Packed cells;
        Mask open;
        // The blank's cell, then its region once worked out; 0 once the state is known to have
        // been reached before.
        Mask region;
    };
    static constexpr std::size_t BATCH = 256;

    Found found(Packed cells, std::uint32_t at, unsigned blank, Mask open) const noexcept {
        __builtin_prefetch(&whole_[at / 64]);
        return {at, cells, open, Board::bit(blank)};
    }

    // Marks the states of `batch` reached and adds those that were not to `out`; the first
    // region reached for a placement gives its entry, as the levels only grow. Most placements
    // leave one region free, and once it is reached a bit says so: the bits of all placements fit
    // the processor's last cache, which their regions would not. The regions reached of the other
    // placements are kept by their cells. Each random access is fetched a phase before it is
    // needed: the search spends much of its time waiting for memory.
    template <std::size_t N>
    void reach(std::array<Found, N>& batch, std::size_t count, Frontier& out) {
        for (std::size_t f = 0; f < count; ++f) {
            Found& found = batch[f];
            const std::uint64_t flag = std::uint64_t{1} << (found.rank % 64);
            const std::atomic_ref<std::uint64_t> whole(whole_[found.rank / 64]);
            if ((whole.load(std::memory_order_relaxed) & flag) != 0) {
                found.region = 0;
                continue;
            }
            found.region = Board::region(found.region, found.open);
            if (found.region != found.open) __builtin_prefetch(&regions_[found.rank]);
        }
        std::array<std::uint32_t, N> first;
        std::size_t firsts = 0;
        for (std::size_t f = 0; f < count; ++f) {
            Found& found = batch[f];
            if (found.region == 0) continue;
            const std::uint64_t flag = std::uint64_t{1} << (found.rank % 64);
            const std::atomic_ref<std::uint64_t> whole(whole_[found.rank / 64]);
            bool new_placement = false;
            if (found.region == found.open) {
                new_placement = (whole.fetch_or(flag, std::memory_order_relaxed) & flag) == 0;
                if (!new_placement) continue;
            } else {
                // Regions of one placement do not overlap: one reached before is this one.
                const std::atomic_ref<Mask> marks(regions_[found.rank]);
                if ((marks.load(std::memory_order_relaxed) & found.region) != 0) continue;
                const Mask before = marks.fetch_or(found.region, std::memory_order_relaxed);
                if ((before & found.region) != 0) continue;
                if ((before | found.region) == found.open) {
                    whole.fetch_or(flag, std::memory_order_relaxed);
                }
                new_placement = before == 0;
            }
            if (new_placement) {
                const Tiles tiles = unpack(found.cells);
                found.rank = entry_index(layout_, Placement(tiles.data(), COUNT), Board::COUNT);
                database_.prefetch(found.rank);
                first[firsts++] = static_cast<std::uint32_t>(f);
            }
            if (out.empty() || out.back().size() == BLOCK) {
                out.emplace_back();
                out.back().reserve(BLOCK);
            }
            out.back().push_back(State{found.region} << (CELL_BITS * COUNT) | found.cells);
        }
        for (std::size_t i = 0; i < firsts; ++i) {
            const Found& found = batch[first[i]];
            const Tiles tiles = unpack(found.cells);
            const int excess = (depth_ - manhattan(pattern_, Placement(tiles.data(), COUNT))) / 2;
            database_.put(found.rank, std::min(static_cast<unsigned>(excess), MAX_ENTRY));
        }
    }

    void expand(const std::vector<State>& block, Frontier& out) {
        std::array<Found, BATCH + 4 * COUNT> waiting;
        std::size_t count = 0;
        for (std::size_t s = 0; s < block.size(); ++s) {
            const auto cells = static_cast<Packed>(block[s] & ALL_CELLS);
            const auto region = static_cast<Mask>(block[s] >> (CELL_BITS * COUNT));
            const Tiles tiles = unpack(cells);
            const std::uint32_t here = rank(tiles);
            const Mask open = Board::open(tiles);
            for (std::size_t i = 0; i < COUNT; ++i) {
                const unsigned from = tiles[i];
                // The tile slides into a neighbouring cell the blank can reach; the blank is
                // left where the tile was.
                for (Mask to = Board::around(Board::bit(from)) & region; to != 0; to &= to - 1) {
                    const unsigned into = Board::lowest(to);
                    const Packed next = cells ^ ((from ^ into) << (CELL_BITS * i));
                    waiting[count++] = found(next, ranks_.after(here, tiles, i, from, into), from,
                                             (open & ~Board::bit(into)) | Board::bit(from));
                }
            }
            if (count >= BATCH || s + 1 == block.size()) {
                reach(waiting, count, out);
                count = 0;
            }
        }
    }

    const Pattern& pattern_;
    Layout layout_;
    // Per placement of the tiles (by rank), the cells of the blank's regions reached, for the
    // placements that leave more than one region; and per placement a bit, set once every
    // region is reached.
    Mapped<Mask> regions_;
    Mapped<std::uint64_t> whole_;
    const RankMoves ranks_{Board::COUNT, COUNT};
    Database database_;
    Frontier frontier_;
    int depth_ = 0;
};

// Random numbers for the samples of plausible(): splitmix64.
class Draw {
public:
    explicit Draw(std::uint64_t seed) noexcept : state_(seed) {}

    std::uint64_t below(std::uint64_t limit) noexcept {
        std::uint64_t z = (state_ += 0x9e37'79b9'7f4a'7c15);
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
        return (z ^ (z >> 31)) % limit;
    }

private:
    std::uint64_t state_;
};

}  // namespace

std::uint64_t placements(int cells, std::size_t count) noexcept {
    std::uint64_t total = 1;
    for (std::size_t i = 0; i < count; ++i) total *= static_cast<std::uint64_t>(cells) - i;
    return total;
}

// Comparisons count the cells taken before: x86-64 has no baseline instruction for a population
// count.
std::uint32_t placement_rank(Placement placement, int cells) noexcept {
    std::uint32_t rank = 0;
    auto radix = static_cast<std::uint32_t>(cells);
    for (std::size_t i = 0; i < placement.size(); ++i) {
        std::uint32_t digit = placement[i];
        for (std::size_t j = 0; j < i; ++j) digit -= placement[j] < placement[i];
        rank = rank * radix-- + digit;
    }
    return rank;
}

RankMoves::RankMoves(int cells, std::size_t count) noexcept {
    std::uint32_t weight = 1;
    for (std::size_t i = count; i-- > 0;) {
        weight_[i] = weight;
        weight *= static_cast<std::uint32_t>(cells) - static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < count; ++j) {
            if (j < i) passing_[i][j] = 0u - weight_[i];
            if (j > i) passing_[i][j] = weight_[j];
        }
    }
}

void placement_of(std::uint32_t rank, int cells, std::span<std::uint8_t> placement) noexcept {
    const std::size_t count = placement.size();
    for (std::size_t i = count; i-- > 0;) {
        const auto radix = static_cast<std::uint32_t>(cells) - static_cast<std::uint32_t>(i);
        placement[i] = static_cast<std::uint8_t>(rank % radix);
        rank /= radix;
    }
    // Digit i counts free cells; the cells taken before, in increasing order, push it up.
    std::array<std::uint8_t, MAX_PATTERN_TILES> taken;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned cell = placement[i];
        std::size_t j = 0;
        for (; j < i && taken[j] <= cell; ++j) ++cell;
        std::copy_backward(taken.begin() + j, taken.begin() + i, taken.begin() + i + 1);
        taken[j] = static_cast<std::uint8_t>(cell);
        placement[i] = static_cast<std::uint8_t>(cell);
    }
}

std::uint64_t database_size(const Pattern& pattern) noexcept {
    if (layout_of(pattern.side) == Layout::ranks) {
        return placements(pattern.cells(), pattern.tiles.size());
    }
    return std::uint64_t{1} << (4 * pattern.tiles.size());
}

int manhattan(const Pattern& pattern, Placement placement) noexcept {
    int total = 0;
    for (std::size_t i = 0; i < placement.size(); ++i) {
        const int home = pattern.tiles[i] - 1;
        total += std::abs(placement[i] / pattern.side - home / pattern.side) +
                 std::abs(placement[i] % pattern.side - home % pattern.side);
    }
    return total;
}

void Database::prefetch(std::uint64_t index) const noexcept {
    __builtin_prefetch(&bytes_[index >> 1], 1);
}

void Database::put(std::uint64_t index, unsigned value) noexcept {
    std::atomic_ref<std::uint8_t> byte(bytes_[index >> 1]);
    byte.fetch_or(static_cast<std::uint8_t>(value << ((index & 1) << 2)),
                  std::memory_order_relaxed);
}

std::optional<Database> build(const Pattern& pattern, unsigned threads, Control& control,
                              const ProgressReport& progress) {
    return with_shape(pattern, [&]<int SIDE, std::size_t COUNT>() -> std::optional<Database> {
        Search<SIDE, COUNT> search(pattern);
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
    });
}

bool plausible(const Pattern& pattern, const Database& database, std::size_t samples,
               std::uint64_t seed) {
    if (database.entries() != database_size(pattern)) return false;
    return with_shape(pattern, [&]<int SIDE, std::size_t COUNT>() {
        using Board = Cells<SIDE>;
        using Mask = typename Board::Mask;
        using Tiles = std::array<std::uint8_t, COUNT>;
        const Layout layout = layout_of(SIDE);
        // The fewest moves of a placement, if its free cells are all one region.
        auto moves = [&](const Tiles& tiles) -> std::optional<int> {
            const Mask open = Board::open(tiles);
            if (Board::region(Board::bit(Board::lowest(open)), open) != open) return std::nullopt;
            const Placement placement(tiles.data(), COUNT);
            const unsigned entry = database[entry_index(layout, placement, Board::COUNT)];
            return manhattan(pattern, placement) + 2 * static_cast<int>(entry);
        };
        // Whether no move of a tile from `tiles` changes the fewest moves by more than one.
        auto steady = [&](Tiles& tiles) {
            const std::optional<int> here = moves(tiles);
            if (!here) return true;
            const Mask open = Board::open(tiles);
            for (std::size_t i = 0; i < COUNT; ++i) {
                const std::uint8_t from = tiles[i];
                for (Mask to = Board::around(Board::bit(from)) & open; to != 0; to &= to - 1) {
                    tiles[i] = static_cast<std::uint8_t>(Board::lowest(to));
                    const std::optional<int> there = moves(tiles);
                    tiles[i] = from;
                    if (there && std::abs(*there - *here) > 1) return false;
                }
            }
            return true;
        };
        Tiles tiles;
        for (std::size_t i = 0; i < COUNT; ++i) {
            tiles[i] = static_cast<std::uint8_t>(pattern.tiles[i] - 1);
        }
        // Around the solved placement too, where a table that is wrong everywhere else but
        // there would break the rule.
        const Placement placement(tiles.data(), COUNT);
        if (database[entry_index(layout, placement, Board::COUNT)] != 0 || !steady(tiles)) {
            return false;
        }
        Draw draw(seed);
        const std::uint64_t all = placements(Board::COUNT, COUNT);
        for (std::size_t s = 0; s < samples; ++s) {
            placement_of(static_cast<std::uint32_t>(draw.below(all)), Board::COUNT, tiles);
            if (!steady(tiles)) return false;
        }
        return true;
    });
}

}  // namespace vexilo::solver
