// Near-shortest answers above 5x5: 6x6 boards by a beam over their pattern databases; larger ones
// (up to REDUCE_UP_TO) with their top row and left column placed together by a beam, again and
// again, until a 6x6 square is left; then windows of the whole answer shortened.

#include "beam.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "board.hpp"
#include "reduction.hpp"
#include "search.hpp"
#include "windows.hpp"

namespace vexilo::solver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t NO_MOVE = 0xff;

// Per cell of a board of side `side` and direction of DIRECTIONS, the cell the blank moves to,
// or -1 past the border.
template <std::size_t CELLS>
std::array<std::array<std::int16_t, 4>, CELLS> neighbours(int side) {
    std::array<std::array<std::int16_t, 4>, CELLS> next{};
    for (int cell = 0; cell < side * side; ++cell) {
        for (std::size_t d = 0; d < DIRECTIONS.size(); ++d) {
            next[cell][d] = static_cast<std::int16_t>(neighbour(cell, side, d));
        }
    }
    return next;
}

// Random 64-bit keys from a fixed seed (splitmix64), so that runs are repeatable.
std::uint64_t key_at(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9e37'79b9'7f4a'7c15);
    z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
    z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
    return z ^ (z >> 31);
}

// The keys of tiles on cells (the blank is tile 0), of the tiles that `keyed` names; the others
// count for nothing. A board's key is the exclusive or of its keyed tiles' keys.
template <std::size_t CELLS>
class Keys {
public:
    // `keyed(tile)` gives the bits of the key that the tile's cell may change.
    template <class Keyed>
    Keys(int side, Keyed keyed) {
        std::uint64_t state = 0x7669'7865'6c6f;
        for (int tile = 0; tile < side * side; ++tile) {
            for (int cell = 0; cell < side * side; ++cell) {
                keys_[tile][cell] = key_at(state) & keyed(tile);
            }
        }
    }

    std::uint64_t operator()(int tile, int cell) const noexcept { return keys_[tile][cell]; }

    // What a move of the blank from `from` to `to`, where `tile` was, changes a key by.
    std::uint64_t move(int tile, int from, int to) const noexcept {
        return keys_[0][from] ^ keys_[0][to] ^ keys_[tile][to] ^ keys_[tile][from];
    }

private:
    std::array<std::array<std::uint64_t, CELLS>, CELLS> keys_{};
};

// The number of `tile`, not of the top row or left column of a square of side `side`, in the
// square of side `side` - 1 below and right of them.
int inner_tile(int tile, int side) noexcept {
    return tile == 0 ? 0 : ((tile - 1) / side - 1) * (side - 1) + (tile - 1) % side;
}

// The 6x6 boards of the beam, their estimate from pattern databases: the manhattan distance plus
// twice the larger of the sums of entries for the board and for its mirror image about the main
// diagonal, each entry what a group's fewest moves exceed its tiles' distance by, halved. They
// are ranked by that estimate plus the pairs of tiles of different groups that stand in their
// home line in the wrong order: no group's entry sees such a pair, and one of its tiles must
// leave the line and come back. That is no bound (an entry may already count the tile's way out),
// so it ranks and never prunes. On the bench's boards, 1 s on 4 cores, two runs: uniformly mixed
// 6x6 answers of 185-188 moves on the mean rather than 189-194, dealt ones 133 rather than 134,
// and 7x7 and 8x8 ones 2 to 3 moves shorter.
class Square {
public:
    static constexpr int SIDE = 6;
    static constexpr std::size_t CELLS = SIDE * SIDE;
    int most_layers() const noexcept { return MAX_LENGTH; }

    struct Node {
        std::uint64_t key;
        std::array<std::uint8_t, CELLS> tiles;
        std::array<std::uint8_t, CELLS> where;
        // Per group, its entry for the board and for the mirror image.
        std::array<std::uint8_t, CELLS> value;
        std::array<std::uint8_t, CELLS> mirrored;
        std::uint16_t distance;
        std::uint16_t sum;
        std::uint16_t mirrored_sum;
        // The pairs of tiles of different groups in their home line in the wrong order.
        std::uint16_t crossed;
        std::uint8_t blank;
        std::uint8_t last;
    };

    // With the entries for the board and its mirror image that the move leads to, and what it
    // changes the crossed pairs by.
    struct Child : BeamChild {
        std::uint8_t value;
        std::uint8_t mirrored;
        std::int8_t crossing;
    };

    Square(const Tables& tables, std::span<const int> tiles)
        : next_(neighbours<CELLS>(SIDE)), keys_(SIDE, [](int) { return ~std::uint64_t{0}; }) {
        for (std::size_t cell = 0; cell < CELLS; ++cell) {
            mirror_cell_[cell] = static_cast<std::uint8_t>(cell % SIDE * SIDE + cell / SIDE);
        }
        for (std::size_t tile = 1; tile < CELLS; ++tile) {
            mirror_tile_[tile] = static_cast<std::uint8_t>(mirror_cell_[tile - 1] + 1);
            for (std::size_t cell = 0; cell < CELLS; ++cell) {
                const auto apart = [](std::size_t a, std::size_t b) {
                    return a > b ? a - b : b - a;
                };
                distance_[tile][cell] = static_cast<std::uint8_t>(
                    apart(cell / SIDE, (tile - 1) / SIDE) + apart(cell % SIDE, (tile - 1) % SIDE));
            }
        }
        groups_ = tables.patterns.size();
        for (std::size_t p = 0; p < groups_; ++p) {
            const std::vector<int>& group = tables.patterns[p].tiles;
            entries_[p] = tables.databases[p].bytes().data();
            sizes_[p] = static_cast<std::uint8_t>(group.size());
            for (std::size_t i = 0; i < group.size(); ++i) {
                members_[p][i] = static_cast<std::uint8_t>(group[i]);
                group_[group[i]] = static_cast<std::uint8_t>(p);
                slot_[group[i]] = static_cast<std::uint8_t>(i);
            }
        }
        Node& start = start_;
        start.key = 0;
        start.distance = 0;
        for (std::size_t cell = 0; cell < CELLS; ++cell) {
            const int tile = tiles[cell];
            start.tiles[cell] = static_cast<std::uint8_t>(tile);
            start.where[tile] = static_cast<std::uint8_t>(cell);
            start.key ^= keys_(tile, static_cast<int>(cell));
            start.distance = static_cast<std::uint16_t>(start.distance + distance_[tile][cell]);
        }
        start.blank = start.where[0];
        start.last = NO_MOVE;
        int crossed = 0;
        for (std::size_t cell = 0; cell < CELLS; ++cell) {
            const int tile = start.tiles[cell];
            if (tile == 0) continue;
            for (const bool row : {true, false}) {
                crossed += crossings(start, tile, static_cast<int>(cell), row);
            }
        }
        // Each pair counted from both of its tiles.
        start.crossed = static_cast<std::uint16_t>(crossed / 2);
        start.sum = 0;
        start.mirrored_sum = 0;
        for (std::size_t p = 0; p < groups_; ++p) {
            start.value[p] = static_cast<std::uint8_t>(entry(p, index(start, p, 0, 0)));
            start.mirrored[p] = static_cast<std::uint8_t>(entry(p, mirrored_index(start, p, 0, 0)));
            start.sum = static_cast<std::uint16_t>(start.sum + start.value[p]);
            start.mirrored_sum = static_cast<std::uint16_t>(start.mirrored_sum + start.mirrored[p]);
        }
    }

    Node start() const { return start_; }
    // A length no solution of the start undercuts.
    int estimate() const noexcept { return estimate(start_); }

    template <class Emit>
    void expand(std::span<const Node> nodes, std::uint32_t first, int ceiling, Emit&& emit) const {
        // The moves of a batch are worked out and their entries fetched together, so that they
        // wait for memory together; the entry of the mirror image only for a move that the
        // board's own entry leaves under the ceiling.
        struct Pending {
            std::uint32_t index;
            std::uint32_t mirrored_index;
            std::uint8_t node;
            std::uint8_t move;
            std::uint8_t value;
            std::int8_t crossing;
        };
        constexpr std::size_t BATCH = 16;
        std::array<Pending, 4 * BATCH> pending;
        for (std::size_t from = 0; from < nodes.size(); from += BATCH) {
            std::size_t count = 0;
            const std::size_t end = std::min(nodes.size(), from + BATCH);
            for (std::size_t n = from; n < end; ++n) {
                const Node& node = nodes[n];
                for (int d = 0; d < 4; ++d) {
                    const int to = next_[node.blank][d];
                    if (to < 0 || (d ^ 1) == node.last) continue;
                    const int tile = node.tiles[to];
                    Pending& move = pending[count++];
                    move.node = static_cast<std::uint8_t>(n - from);
                    move.move = static_cast<std::uint8_t>(d);
                    move.index = index(node, group_[tile], tile, node.blank);
                    __builtin_prefetch(entries_[group_[tile]] + (move.index >> 1));
                }
            }
            std::size_t kept = 0;
            for (std::size_t m = 0; m < count; ++m) {
                Pending move = pending[m];
                const Node& node = nodes[from + move.node];
                const int to = next_[node.blank][move.move];
                const int tile = node.tiles[to];
                const std::size_t p = group_[tile];
                move.value = static_cast<std::uint8_t>(entry(p, move.index));
                // A move along a column takes the tile from one row to another, and changes the
                // pairs of those rows only.
                const bool row = DIRECTIONS[move.move].row != 0;
                move.crossing = static_cast<std::int8_t>(crossings(node, tile, node.blank, row) -
                                                         crossings(node, tile, to, row));
                const int direct = distance_after(node, tile, to) +
                                   2 * (node.sum - node.value[p] + move.value) + node.crossed +
                                   move.crossing;
                if (direct > ceiling) continue;
                const std::size_t q = group_[mirror_tile_[tile]];
                move.mirrored_index = mirrored_index(node, q, tile, node.blank);
                __builtin_prefetch(entries_[q] + (move.mirrored_index >> 1));
                pending[kept++] = move;
            }
            for (std::size_t m = 0; m < kept; ++m) {
                const Pending& move = pending[m];
                const Node& node = nodes[from + move.node];
                const int to = next_[node.blank][move.move];
                const int tile = node.tiles[to];
                const std::size_t p = group_[tile];
                const std::size_t q = group_[mirror_tile_[tile]];
                Child child;
                child.parent = first + static_cast<std::uint32_t>(from + move.node);
                child.move = move.move;
                child.value = move.value;
                child.mirrored = static_cast<std::uint8_t>(entry(q, move.mirrored_index));
                child.crossing = move.crossing;
                child.key = node.key ^ keys_.move(tile, node.blank, to);
                const int sum = node.sum - node.value[p] + child.value;
                const int mirrored = node.mirrored_sum - node.mirrored[q] + child.mirrored;
                child.least = static_cast<std::uint16_t>(distance_after(node, tile, to) +
                                                         2 * std::max(sum, mirrored));
                child.rank = static_cast<std::uint16_t>(child.least + node.crossed + move.crossing);
                emit(child);
            }
        }
    }

    Node make(const Node& parent, const Child& child) const {
        Node node = parent;
        const int to = next_[parent.blank][child.move];
        const int tile = parent.tiles[to];
        const std::size_t p = group_[tile];
        const std::size_t q = group_[mirror_tile_[tile]];
        node.tiles[parent.blank] = static_cast<std::uint8_t>(tile);
        node.tiles[to] = 0;
        node.where[tile] = parent.blank;
        node.where[0] = static_cast<std::uint8_t>(to);
        node.blank = static_cast<std::uint8_t>(to);
        node.last = child.move;
        node.key = child.key;
        node.distance = static_cast<std::uint16_t>(distance_after(parent, tile, to));
        node.sum = static_cast<std::uint16_t>(parent.sum - parent.value[p] + child.value);
        node.value[p] = child.value;
        node.mirrored_sum =
            static_cast<std::uint16_t>(parent.mirrored_sum - parent.mirrored[q] + child.mirrored);
        node.mirrored[q] = child.mirrored;
        node.crossed = static_cast<std::uint16_t>(node.crossed + child.crossing);
        return node;
    }

    // The board says it is solved, not the tables.
    bool done(const Node& node) const noexcept { return node.distance == 0; }
    int score(const Node&, int moves) const noexcept { return moves; }

private:
    // The tiles of other groups at home in the line of `cell` (its row if `row`, else its column)
    // that `tile`, standing there, stands in the wrong order with; none unless that line is the
    // tile's home line too.
    int crossings(const Node& node, int tile, int cell, bool row) const noexcept {
        const auto line = [row](int at) { return row ? at / SIDE : at % SIDE; };
        const auto along = [row](int at) { return row ? at % SIDE : at / SIDE; };
        const int home = tile - 1;
        if (line(home) != line(cell)) return 0;
        int count = 0;
        for (int k = 0; k < SIDE; ++k) {
            const int other = row ? line(cell) * SIDE + k : k * SIDE + line(cell);
            const int passed = node.tiles[other];
            if (passed == 0 || other == cell || group_[passed] == group_[tile] ||
                line(passed - 1) != line(cell)) {
                continue;
            }
            count += (along(cell) < along(other)) != (along(home) < along(passed - 1));
        }
        return count;
    }

    // The manhattan distance once `tile` moves from `to` into the blank.
    int distance_after(const Node& node, int tile, int to) const noexcept {
        return node.distance + distance_[tile][node.blank] - distance_[tile][to];
    }

    int estimate(const Node& node) const noexcept {
        return node.distance + 2 * std::max(node.sum, node.mirrored_sum);
    }

    unsigned entry(std::size_t p, std::uint32_t index) const noexcept {
        return (entries_[p][index >> 1] >> ((index & 1) << 2)) & MAX_ENTRY;
    }

    // The entry of group p of `node` once `tile` (0: none) moves to `cell`.
    std::uint32_t index(const Node& node, std::size_t p, int tile, int cell) const noexcept {
        std::array<std::uint8_t, MAX_PATTERN_TILES> cells;
        for (std::size_t i = 0; i < sizes_[p]; ++i) {
            const int member = members_[p][i];
            cells[i] = member == tile ? static_cast<std::uint8_t>(cell) : node.where[member];
        }
        return placement_rank(Placement(cells.data(), sizes_[p]), static_cast<int>(CELLS));
    }

    // The same for the mirror image: its tile u stands where the image of u's home stands on the
    // board, mirrored.
    std::uint32_t mirrored_index(const Node& node, std::size_t p, int tile,
                                 int cell) const noexcept {
        std::array<std::uint8_t, MAX_PATTERN_TILES> cells;
        for (std::size_t i = 0; i < sizes_[p]; ++i) {
            const int image = mirror_tile_[members_[p][i]];
            cells[i] = mirror_cell_[image == tile ? cell : node.where[image]];
        }
        return placement_rank(Placement(cells.data(), sizes_[p]), static_cast<int>(CELLS));
    }

    std::array<std::array<std::int16_t, 4>, CELLS> next_;
    Keys<CELLS> keys_;
    std::array<std::uint8_t, CELLS> mirror_cell_{};
    std::array<std::uint8_t, CELLS> mirror_tile_{};
    std::array<std::array<std::uint8_t, CELLS>, CELLS> distance_{};
    std::size_t groups_ = 0;
    std::array<const std::uint8_t*, CELLS> entries_{};
    std::array<std::uint8_t, CELLS> sizes_{};
    std::array<std::array<std::uint8_t, MAX_PATTERN_TILES>, CELLS> members_{};
    std::array<std::uint8_t, CELLS> group_{};
    std::array<std::uint8_t, CELLS> slot_{};
    Node start_{};
};

// The top row and left column of a square board of side 7 to REDUCE_UP_TO, placed together: the
// beam ranks a board by the manhattan distance of their tiles, weighed more, plus that of the
// others, and
// knows a board by those tiles and the blank alone (keyed by every tile, it wandered for
// thousands of moves among boards that differ only in the rest).
class Edges {
public:
    static constexpr std::size_t CELLS = REDUCE_UP_TO * REDUCE_UP_TO;
    // A beam that wanders this far from the goal is lost: the edges of the bench boards took up to
    // 3.3 moves a step of their tiles' distance.
    int most_layers() const noexcept { return 6 * start_.edge + 256; }

    struct Node {
        std::uint64_t key;
        std::array<std::uint8_t, CELLS> tiles;
        std::uint16_t edge;
        std::uint16_t rest;
        std::uint8_t blank;
        std::uint8_t last;
    };

    using Child = BeamChild;

    Edges(std::span<const int> tiles, int side)
        : side_(side),
          weight_(side <= 8 ? 2 : side / 2),
          next_(neighbours<CELLS>(side)),
          keys_(side, [side](int tile) {
              return tile == 0 || edge_tile(tile, side) ? ~std::uint64_t{0} : 0;
          }) {
        start_.key = 0;
        start_.edge = 0;
        start_.rest = 0;
        for (int cell = 0; cell < side * side; ++cell) {
            const int tile = tiles[cell];
            start_.tiles[cell] = static_cast<std::uint8_t>(tile - 1);
            start_.key ^= keys_(tile, cell);
            if (tile == 0) {
                start_.blank = static_cast<std::uint8_t>(cell);
            } else if (edge_tile(tile, side)) {
                start_.edge = static_cast<std::uint16_t>(start_.edge + distance(tile, cell));
            } else {
                start_.rest = static_cast<std::uint16_t>(start_.rest + distance(tile, cell));
            }
        }
        start_.last = NO_MOVE;
    }

    Node start() const { return start_; }

    template <class Emit>
    void expand(std::span<const Node> nodes, std::uint32_t first, int, Emit&& emit) const {
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const Node& node = nodes[n];
            for (int d = 0; d < 4; ++d) {
                const int to = next_[node.blank][d];
                if (to < 0 || (d ^ 1) == node.last) continue;
                const int tile = tile_at(node, to);
                const int change = distance(tile, node.blank) - distance(tile, to);
                const bool edge = edge_tile(tile, side_);
                Child child;
                child.parent = first + static_cast<std::uint32_t>(n);
                child.move = static_cast<std::uint8_t>(d);
                child.key = node.key ^ keys_.move(tile, node.blank, to);
                child.rank = static_cast<std::uint16_t>(weight_ * node.edge + node.rest +
                                                        (edge ? weight_ : 1) * change);
                child.least = 0;
                emit(child);
            }
        }
    }

    Node make(const Node& parent, const Child& child) const {
        Node node = parent;
        const int to = next_[parent.blank][child.move];
        const int tile = tile_at(parent, to);
        const int change = distance(tile, parent.blank) - distance(tile, to);
        if (edge_tile(tile, side_)) {
            node.edge = static_cast<std::uint16_t>(node.edge + change);
        } else {
            node.rest = static_cast<std::uint16_t>(node.rest + change);
        }
        node.tiles[parent.blank] = static_cast<std::uint8_t>(tile - 1);
        node.tiles[to] = 0xff;
        node.blank = static_cast<std::uint8_t>(to);
        node.last = child.move;
        node.key = child.key;
        return node;
    }

    bool done(const Node& node) const noexcept { return node.edge == 0; }
    // What is left: the moves made and the manhattan distance of the square left. (The tables'
    // estimate of a 6x6 square left chose no better on 7x7 boards.)
    int score(const Node& node, int moves) const noexcept { return moves + node.rest; }

private:
    // Tiles are kept less one, so that 256 cells fit in bytes; the blank is 0xff.
    static int tile_at(const Node& node, int cell) noexcept {
        return static_cast<std::uint8_t>(node.tiles[cell] + 1);
    }

    static bool edge_tile(int tile, int side) noexcept {
        return tile != 0 && ((tile - 1) / side == 0 || (tile - 1) % side == 0);
    }

    int distance(int tile, int cell) const noexcept {
        return std::abs((tile - 1) / side_ - cell / side_) +
               std::abs((tile - 1) % side_ - cell % side_);
    }

    int side_;
    // What the distance of the edges' tiles weighs against the rest's: on 8x8 boards 2 beat 1,
    // 3 and 5; above, the rest holds far more tiles, and on 12x12 boards 2, 4 and 6 made mixed
    // answers 2303, 2218 and 2194 moves long, on 16x16 4, 6 and 8 made 5941, 5783 and 5867.
    int weight_;
    std::array<std::array<std::int16_t, 4>, CELLS> next_;
    Keys<CELLS> keys_;
    Node start_{};
};

// The first widths of the beams: the edges are given a small share of the time each.
constexpr std::size_t SQUARE_WIDTH = 512;
constexpr std::size_t EDGES_WIDTH = 128;
// The edges of all the lines together take EDGES_SHARE of the time on 7x7, more a side above; the
// 6x6 beam then takes the larger share of what is left on 6x6, where the windows find little to
// shorten, and the smaller after edges, whose joins the windows shorten most; the windows take the
// rest. (On 8x8 boards, giving the edges 0.25 rather than 0.4 of the time and the 6x6 beam 0.85
// rather than 0.5 of the rest made mixed answers 557 moves long rather than 531.)
constexpr double EDGES_SHARE = 0.4;
constexpr double EDGES_SHARE_A_SIDE = 0.05;
constexpr double MOST_EDGES_SHARE = 0.85;
constexpr double SQUARE_SHARE = 0.9;
constexpr double REDUCED_SQUARE_SHARE = 0.5;

// The edges' share of the time on a board of side `side`: larger boards spend nearly all their
// moves on edges.
double edges_share(int side) noexcept {
    return std::min(MOST_EDGES_SHARE, EDGES_SHARE + EDGES_SHARE_A_SIDE * (side - 7));
}

std::chrono::nanoseconds share_of(std::chrono::nanoseconds time, double share) {
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(time.count()) * share));
}

// Plays `moves` on the square `tiles` of side `side`; returns the bottom-right square of side
// `side` - 1 after them, its tiles numbered as on a board of its own side.
std::vector<int> inner_square(std::vector<int> tiles, int side, const std::string& moves) {
    tiles = played(std::move(tiles), side, moves);
    std::vector<int> inner;
    for (int row = 1; row < side; ++row) {
        for (int column = 1; column < side; ++column) {
            inner.push_back(inner_tile(tiles[row * side + column], side));
        }
    }
    return inner;
}

template <class Problem>
std::optional<typename Beam<Problem>::Found> beam_answer(const Problem& problem,
                                                         const BeamRequest& request,
                                                         Control& control, std::size_t width,
                                                         std::chrono::nanoseconds time, bool prune,
                                                         std::size_t& peak) {
    Beam<Problem> beam(problem, request.threads, control, request.memory);
    auto found = beam.anytime(width, time, prune);
    peak = std::max(peak, beam.peak_bytes());
    return found;
}

}  // namespace

std::optional<Beamed> beam_solve(std::span<const int> tiles, int side, const Tables& six,
                                 const BeamRequest& request, Control& control) {
    if (side < 6 || side > REDUCE_UP_TO || six.side != 6) {
        throw Refused("the beam takes boards of side 6 to " + std::to_string(REDUCE_UP_TO) +
                      ", with tables of 6x6");
    }
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + request.time;
    Beamed beamed;
    try {
        Request first_state;
        first_state.budget = 1;
        beamed.bound = solve(tiles, side, nullptr, first_state, control).bound;
        std::vector<int> square(tiles.begin(), tiles.end());
        // The edges, a line pair at a time, each its share of the time by its tiles.
        const std::chrono::nanoseconds edges_time = share_of(request.time, edges_share(side));
        // A line pair's moves grow as its tiles and their distances do.
        auto weight = [](int s) { return (2 * s - 1) * s; };
        int tiles_left = 0;
        for (int s = side; s > 6; --s) tiles_left += weight(s);
        for (int s = side; s > 6; --s) {
            const auto spent = Clock::now() - started;
            const auto left = std::max(std::chrono::nanoseconds(0), edges_time - spent);
            const double share = static_cast<double>(weight(s)) / tiles_left;
            tiles_left -= weight(s);
            const Edges edges(square, s);
            auto found = beam_answer(edges, request, control, EDGES_WIDTH, share_of(left, share),
                                     false, beamed.peak_bytes);
            if (!found) return Beamed{};
            beamed.moves += found->moves;
            square = inner_square(std::move(square), s, found->moves);
        }
        const Square board(six, square);
        if (side == 6) beamed.bound = std::max(beamed.bound, board.estimate());
        const auto spent = Clock::now() - started;
        const auto left = std::max(std::chrono::nanoseconds(0), request.time - spent);
        auto found = beam_answer(board, request, control, SQUARE_WIDTH,
                                 share_of(left, side == 6 ? SQUARE_SHARE : REDUCED_SQUARE_SHARE),
                                 true, beamed.peak_bytes);
        if (!found) return Beamed{};
        beamed.moves += found->moves;
        std::optional<std::string> shorter =
            shorten(tiles, side, beamed.moves, request.threads, deadline, control);
        if (!shorter) throw Halted{};
        beamed.moves = std::move(*shorter);
        beamed.found = true;
    } catch (const Halted&) {
        if (control.stopped()) return std::nullopt;
        throw;
    }
    return beamed;
}

}  // namespace vexilo::solver
