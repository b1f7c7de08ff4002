#pragma once

// An anytime beam search: the boards some moves from the start are expanded a layer at a time,
// and only the `width` that look nearest the goal go on to the next layer. A set of the boards
// seen over all layers keeps the beam from circling. Runs of growing width take the time they
// are given; once an answer exists, boards that cannot beat it are dropped.
//
// A problem says what its boards are and how far from its goal they look:
//
//   struct Problem {
//       using Node = ...;    // a board of a layer, as the problem keeps it
//       using Child = ...;   // a move from one: a BeamChild, and what the problem needs to
//                            // make the board it leads to
//       int most_layers() const;    // a run that goes deeper is abandoned
//       Node start() const;
//       // Calls emit(child) for every move from nodes[i], whose reference is first + i, but may
//       // leave out those it finds ranked above `ceiling` at less cost.
//       template <class Emit>
//       void expand(std::span<const Node>, std::uint32_t first, int ceiling, Emit&&)
//       const; Node make(const Node& parent, const Child& child) const; bool done(const Node&)
//       const;
//       // What a goal board reached after `moves` moves is worth: the less the better.
//       int score(const Node&, int moves) const;
//   };

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control.hpp"
#include "crew.hpp"
#include "engine/grid.hpp"
#include "memory.hpp"
#include "placing.hpp"
#include "tables.hpp"

namespace vexilo::solver {

// What a beam needs of a move from a board: the board it leads to, known by `key`, from the board
// `parent` of the layer by `move` (of DIRECTIONS); ranked `rank`, the lower the better; no
// solution through it being shorter than its moves plus `least`.
struct BeamChild {
    std::uint64_t key;
    std::uint32_t parent;
    std::uint16_t rank;
    std::uint16_t least;
    std::uint8_t move;
};

// What a beam search may hold at once, at most: the set of boards seen, the layers' moves back to
// the start, and two layers of boards.
inline constexpr std::size_t BEAM_MEMORY = std::size_t{768} << 20;

// The keys of the boards seen, by open addressing without locks. A slot holds a key's top 56
// bits and the number of the run that put it there, so that a new run empties the set at once.
// The memory is mapped again only to grow, and a run uses as much of it as its width needs. Past
// three quarters full the set takes no more: a key that finds no room counts as new, so that the
// memory stays bounded and a probe stays short, at the price of boards seen twice. Two threads that
// put keys in one slot at once keep one of them; the other board may be seen twice too.
class SeenSet {
public:
    // Empty, with room for `keys` keys in a power of two of slots, but no more slots than `most`.
    void reset(std::size_t keys, std::size_t most) {
        const std::size_t slots =
            std::min(std::bit_ceil(std::max<std::size_t>(keys + keys / 3, 1024)),
                     std::bit_floor(std::max<std::size_t>(most, 1024)));
        if (slots > slots_.size()) {
            slots_ = Mapped<std::uint64_t>(slots);
            run_ = 0;
        }
        if (++run_ == 0x100) {
            std::fill(slots_.data(), slots_.data() + slots_.size(), 0);
            run_ = 1;
        }
        used_ = std::max(used_, slots);
        mask_ = slots - 1;
        room_ = slots - slots / 4;
        count_.store(0, std::memory_order_relaxed);
    }

    // The bytes of the slots used so far.
    std::size_t bytes() const noexcept { return used_ * sizeof(std::uint64_t); }

    // Where `key` would go first, to be fetched ahead of insert().
    void prefetch(std::uint64_t key) const noexcept { __builtin_prefetch(&slots_[home(key)], 1); }

    // Adds `key`; whether it was not there before. Any thread. The keys added are counted by
    // the caller, a batch at a time (added()): one count that every thread changed at every key
    // took a third of the beam's time.
    bool insert(std::uint64_t key) noexcept {
        const std::uint64_t held_as = (key & ~std::uint64_t{0xff}) | run_;
        const bool full = count_.load(std::memory_order_relaxed) >= room_;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            const std::atomic_ref<std::uint64_t> slot(slots_[i]);
            std::uint64_t held = slot.load(std::memory_order_relaxed);
            if (held == held_as) return false;
            if ((held & 0xff) == run_) continue;
            if (!full) slot.store(held_as, std::memory_order_relaxed);
            return true;
        }
    }

    // Counts `keys` more keys added.
    void added(std::size_t keys) noexcept { count_.fetch_add(keys, std::memory_order_relaxed); }

private:
    std::size_t home(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>(key * 0x9e37'79b9'7f4a'7c15 >> 20) & mask_;
    }

    Mapped<std::uint64_t> slots_;
    std::size_t used_ = 0;
    std::size_t mask_ = 0;
    std::size_t room_ = 0;
    std::uint64_t run_ = 0;
    std::atomic<std::size_t> count_{0};
};

// Where the threads of a beam meet between the steps of a layer. The last to arrive runs a step
// alone before they all go on; a thread waiting gives up once the control is stopped, as when
// the calling thread left by an exception. The members are those that have joined: the calling
// thread from the start, and a helper from the layer after the one under way when it came, since
// a helper may start late or not at all, and none may wait for one that never comes.
class Rendezvous {
public:
    // A helper that has come meets the others from the next layer on; false if the work ended
    // first, as `over` says, or the control stopped.
    template <class Over>
    bool join(const Control& control, Over&& over) {
        unsigned layer = 0;
        {
            const std::lock_guard hold(lock_);
            ++coming_;
            layer = layers_.load(std::memory_order_relaxed) + 1;
        }
        for (unsigned spins = 0; layers_.load(std::memory_order_acquire) < layer;) {
            if (over() || control.stopped()) return false;
            if (++spins > 4096) std::this_thread::yield();
        }
        return !over();
    }

    // `ends_layer` says that the step ends a layer, after which those that came join.
    template <class Step>
    bool meet(const Control& control, bool ends_layer, Step&& step) {
        const unsigned generation = generation_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 ==
            size_.load(std::memory_order_acquire)) {
            arrived_.store(0, std::memory_order_relaxed);
            step();
            if (!ends_layer) {
                generation_.fetch_add(1, std::memory_order_release);
                return true;
            }
            const std::lock_guard hold(lock_);
            size_.fetch_add(std::exchange(coming_, 0), std::memory_order_release);
            // The meeting counted before the layer: a helper that joins on seeing the layer end
            // and reads the generation before this meeting's end would take that end for the
            // end of its own first meeting, and the members would meet out of step for good.
            generation_.fetch_add(1, std::memory_order_release);
            layers_.fetch_add(1, std::memory_order_release);
            return true;
        }
        for (unsigned spins = 0; generation_.load(std::memory_order_acquire) == generation;) {
            if (control.stopped()) return false;
            if (++spins > 4096) std::this_thread::yield();
        }
        return true;
    }

private:
    std::atomic<unsigned> size_{1};
    std::atomic<unsigned> arrived_{0};
    std::atomic<unsigned> generation_{0};
    std::mutex lock_;
    // Helpers that came and meet from the next layer on, and the layers ended.
    unsigned coming_ = 0;
    std::atomic<unsigned> layers_{0};
};

template <class Problem>
class Beam {
public:
    using Node = typename Problem::Node;
    using Child = typename Problem::Child;
    using Clock = std::chrono::steady_clock;

    struct Found {
        std::string moves;
        int score;
    };

    Beam(const Problem& problem, unsigned threads, Control& control, std::size_t memory)
        : problem_(problem),
          threads_(std::clamp(threads, 1u, MOST_THREADS)),
          control_(control),
          memory_(memory) {}

    // Runs of growing width from `width`, for about `time`: the best answer found, or nothing if
    // none was. Until one finds an answer, runs go to their end whatever the time (narrow once
    // they have taken twice theirs), each up to GROWTH times wider. With `prune`, a board whose
    // moves plus `least` reach the best score so far is dropped. Throws Halted once the control
    // is stopped.
    std::optional<Found> anytime(std::size_t width, std::chrono::nanoseconds time, bool prune) {
        const Clock::time_point started = Clock::now();
        const Clock::time_point deadline = started + time;
        const Clock::time_point abandon = deadline + time / 16;
        std::optional<Found> best;
        for (;;) {
            width = std::min(width, widest());
            const Clock::time_point run_started = Clock::now();
            // Until a run has found an answer, runs go to their end whatever the time, narrow
            // once they have taken twice theirs (at the deadline itself, 16x16 edges that
            // wandered were placed worse: mixed answers 5 800 to 5 940 moves long, 5 710 to
            // 5 730 so).
            std::optional<Found> found =
                !best ? run(width, 0, deadline + time, Clock::time_point::max())
                      : run(width, prune ? best->score : 0, deadline, abandon);
            if (control_.stopped()) throw Halted{};
            if (found && (!best || found->score < best->score)) best = std::move(found);
            const Clock::time_point now = Clock::now();
            if (now >= deadline && best) break;
            const double took =
                std::max(1e-6, std::chrono::duration<double>(now - run_started).count());
            const double left = std::chrono::duration<double>(deadline - now).count();
            // A run takes somewhat more than its width's share longer than the last.
            const double factor = std::min(GROWTH, std::pow(SHARE_OF_LEFT * left / took, 0.8));
            if (!best) {
                if (width >= widest()) break;
                width = static_cast<std::size_t>(static_cast<double>(width) * GROWTH);
                continue;
            }
            if (left < 0.12 * std::chrono::duration<double>(time).count()) break;
            width = static_cast<std::size_t>(static_cast<double>(width) * std::max(1.0, factor));
        }
        return best;
    }

    // The widths run, the layers of the deepest and the bytes held at most, for the record.
    std::size_t runs() const noexcept { return runs_; }
    std::size_t peak_bytes() const noexcept { return peak_bytes_; }

private:
    // A width grows at most eightfold a run, and only while the next run, which takes about as
    // many times longer, fits in SHARE_OF_LEFT of the time left and would be LEAST_GROWTH wider.
    static constexpr double GROWTH = 8;
    static constexpr double SHARE_OF_LEFT = 0.8;
    static constexpr double LEAST_GROWTH = 1.4;
    // Past its deadline a run goes on this narrow, so that the time it took still gives an
    // answer; past a sixteenth more of its time it is abandoned.
    static constexpr std::size_t FINISHING_WIDTH = 256;
    // How far above the last cut the ceiling starts, in ranks.
    static constexpr int HEADROOM = 4;
    // Narrower layers are made on the calling thread alone: meeting would cost more than sharing
    // saves.
    static constexpr std::size_t SHARED_FROM = 1024;
    // The boards a thread takes to expand at a time.
    static constexpr std::size_t CHUNK = 64;
    // A reference to a board of a layer: the thread that made it and its place in that thread's
    // part, below the move that led to it.
    static constexpr unsigned MOVE_BITS = 2;
    static constexpr unsigned PLACE_BITS = 24;
    static constexpr unsigned MOST_THREADS = 1u << (32 - MOVE_BITS - PLACE_BITS);
    static constexpr std::size_t WIDEST = std::size_t{1} << PLACE_BITS;

    struct Goal {
        int score = 0;
        std::uint32_t ref = 0;
        bool found = false;
    };

    struct Member {
        std::vector<Child> children;
        std::vector<Node> made;
        std::vector<std::uint32_t> back;
        std::vector<std::uint32_t> histogram;
        int lowest = std::numeric_limits<int>::max();
        int highest = -1;
        // Children left out above the ceiling.
        std::size_t over = 0;
        Goal goal;
    };

    // The widest run the memory allows, by the layers of the last one: per board of a layer, its
    // way back, the key of each of its moves, and a board in each of two layers.
    std::size_t widest() const noexcept {
        const std::size_t per_board =
            layers() * (sizeof(std::uint32_t) + 2 * 2 * sizeof(std::uint64_t)) + 2 * sizeof(Node) +
            3 * sizeof(Child);
        return std::clamp<std::size_t>(memory_ / per_board, 64, WIDEST);
    }

    // What orders children of the same rank: bits of their key, other bits each run, so that a
    // run of the same width takes another way.
    unsigned tie_bits(const Child& child) const noexcept {
        return static_cast<unsigned>((child.key >> (8 * (runs_ % 8))) & 0xff);
    }

    // The layers a run is expected to take: some more than the deepest so far.
    std::size_t layers() const noexcept {
        return deepest_ == 0 ? 256 : deepest_ + deepest_ / 4 + 16;
    }

    static std::uint32_t ref(unsigned member, std::size_t place) noexcept {
        return static_cast<std::uint32_t>(member << PLACE_BITS | place);
    }

    // One run: the best goal of the first layer that holds one, or nothing if the beam died out,
    // ran past its layers or its deadline, or was stopped.
    std::optional<Found> run(std::size_t width, int shorter_than, Clock::time_point deadline,
                             Clock::time_point abandon) {
        ++runs_;
        const unsigned threads = width >= SHARED_FROM ? threads_ : 1;
        members_.resize(threads);
        seen_.reset(2 * width * layers(), memory_ / 2 / sizeof(std::uint64_t));
        back_.clear();
        layer_.assign(1, std::vector<Node>{problem_.start()});
        starts_.assign({0, CHUNK});
        taken_.store(0, std::memory_order_relaxed);
        seen_.insert(layer_[0][0].key);
        if (problem_.done(layer_[0][0])) return Found{"", problem_.score(layer_[0][0], 0)};
        width_ = width;
        shorter_than_ = shorter_than;
        deadline_ = deadline;
        abandon_ = abandon;
        ceiling_ = std::numeric_limits<int>::max();
        headroom_ = HEADROOM;
        depth_ = 0;
        over_.store(false, std::memory_order_relaxed);
        goal_ = Goal{};
        for (Member& member : members_) member = Member{};
        Rendezvous rendezvous;
        auto work = [&](unsigned member) { layers_from(member, rendezvous); };
        if (threads == 1) {
            work(0);
        } else {
            share(threads, control_, work);
        }
        deepest_ = std::max(deepest_, static_cast<std::size_t>(depth_));
        std::size_t held = seen_.bytes() + 2 * width * sizeof(Node);
        for (const auto& layer : back_) {
            for (const auto& part : layer) held += part.capacity() * sizeof(std::uint32_t);
        }
        peak_bytes_ = std::max(peak_bytes_, held);
        if (!goal_.found || control_.stopped()) return std::nullopt;
        return Found{path(goal_.ref), goal_.score};
    }

    void layers_from(unsigned member, Rendezvous& rendezvous) {
        Member& me = members_[member];
        auto over = [&] { return over_.load(std::memory_order_acquire); };
        if (member != 0 && !rendezvous.join(control_, over)) return;
        while (!over()) {
            if (member == 0) control_.poll();
            expand(member, me);
            if (!rendezvous.meet(control_, false, [&] { cut(); })) return;
            keep(member, me);
            if (!rendezvous.meet(control_, true, [&] { next_layer(); })) return;
        }
    }

    // Phase one: every move from the layer's boards that leads to a board not seen, and not to be
    // dropped, becomes a child; then the histogram of the children's ranks.
    void expand(unsigned, Member& me) {
        me.children.clear();
        me.lowest = std::numeric_limits<int>::max();
        me.highest = -1;
        const int moves = depth_ + 1;
        // The children of a chunk wait for their slots of the seen set together.
        std::array<Child, 4 * CHUNK> batch;
        std::size_t batched = 0;
        me.over = 0;
        auto emit = [&](const Child& child) {
            if (child.rank > ceiling_) {
                ++me.over;
                return;
            }
            if (shorter_than_ != 0 && moves + child.least >= shorter_than_) return;
            seen_.prefetch(child.key);
            batch[batched++] = child;
        };
        auto flush = [&] {
            const std::size_t before = me.children.size();
            for (std::size_t c = 0; c < batched; ++c) {
                const Child& child = batch[c];
                if (!seen_.insert(child.key)) continue;
                me.children.push_back(child);
                me.lowest = std::min<int>(me.lowest, child.rank);
                me.highest = std::max<int>(me.highest, child.rank);
            }
            seen_.added(me.children.size() - before);
            batched = 0;
        };
        for (;;) {
            const std::size_t start = taken_.fetch_add(CHUNK, std::memory_order_relaxed);
            if (start >= starts_.back()) break;
            // Each thread's part of the layer starts a chunk of its own.
            std::size_t part = 0;
            while (start >= starts_[part + 1]) ++part;
            const std::size_t place = start - starts_[part];
            if (place >= layer_[part].size()) continue;
            const std::size_t count = std::min(CHUNK, layer_[part].size() - place);
            problem_.expand(std::span<const Node>(layer_[part].data() + place, count),
                            ref(static_cast<unsigned>(part), place), ceiling_, emit);
            flush();
        }
        me.histogram.assign(me.highest >= me.lowest ? me.highest - me.lowest + 1 : 0, 0);
        for (const Child& child : me.children) ++me.histogram[child.rank - me.lowest];
    }

    // Alone: the rank below which every child is kept, and how many of that rank, those first
    // whose key's top bits are least.
    void cut() {
        int lowest = std::numeric_limits<int>::max();
        int highest = -1;
        for (const Member& member : members_) {
            lowest = std::min(lowest, member.lowest);
            highest = std::max(highest, member.highest);
        }
        total_.assign(highest >= lowest ? highest - lowest + 1 : 0, 0);
        for (const Member& member : members_) {
            for (std::size_t r = 0; r < member.histogram.size(); ++r) {
                total_[member.lowest - lowest + r] += member.histogram[r];
            }
        }
        std::size_t below = 0;
        total_highest_ = highest;
        cut_rank_ = highest + 1;
        for (std::size_t r = 0; r < total_.size(); ++r) {
            if (below + total_[r] > width_) {
                cut_rank_ = lowest + static_cast<int>(r);
                break;
            }
            below += total_[r];
        }
        // Of the rank cut through, the children whose top key bits fall below cut_bits_, then as
        // many of those at cut_bits_ as are left, whichever come first.
        cut_bits_ = 0;
        std::size_t wanted = width_ - below;
        if (cut_rank_ <= highest) {
            std::array<std::size_t, 256> bits{};
            for (const Member& member : members_) {
                for (const Child& child : member.children) {
                    if (child.rank == cut_rank_) ++bits[tie_bits(child)];
                }
            }
            while (bits[cut_bits_] <= wanted) wanted -= bits[cut_bits_++];
        }
        left_at_cut_.store(static_cast<std::int64_t>(wanted), std::memory_order_relaxed);
        taken_.store(0, std::memory_order_relaxed);
    }

    // Phase two: the children kept become the boards of the next layer.
    void keep(unsigned member, Member& me) {
        me.made.clear();
        me.back.clear();
        me.goal = Goal{};
        for (const Child& child : me.children) {
            if (child.rank > cut_rank_) continue;
            if (child.rank == cut_rank_) {
                const unsigned bits = tie_bits(child);
                if (bits > cut_bits_) continue;
                if (bits == cut_bits_ &&
                    left_at_cut_.fetch_sub(1, std::memory_order_relaxed) <= 0) {
                    continue;
                }
            }
            const std::uint32_t parent = child.parent;
            const Node& from = layer_[parent >> PLACE_BITS][parent & (WIDEST - 1)];
            me.made.push_back(problem_.make(from, child));
            me.back.push_back(parent << MOVE_BITS | child.move);
            const Node& made = me.made.back();
            if (problem_.done(made)) {
                const int score = problem_.score(made, depth_ + 1);
                if (!me.goal.found || score < me.goal.score) {
                    me.goal = {score, ref(member, me.made.size() - 1), true};
                }
            }
        }
    }

    // Alone: the layer made becomes the one to expand, unless the run is over.
    void next_layer() {
        ++depth_;
        back_.emplace_back(members_.size());
        std::size_t size = 0;
        layer_.resize(members_.size());
        starts_.assign(1, 0);
        for (std::size_t m = 0; m < members_.size(); ++m) {
            Member& member = members_[m];
            back_.back()[m].swap(member.back);
            layer_[m].swap(member.made);
            size += layer_[m].size();
            starts_.push_back(starts_.back() + (layer_[m].size() + CHUNK - 1) / CHUNK * CHUNK);
            if (member.goal.found && (!goal_.found || member.goal.score < goal_.score)) {
                goal_ = member.goal;
            }
        }
        // The next layer's children are cut near where this one's were; a ceiling left out
        // children that would have been kept, if the layer is short of its width: higher then.
        bool over = false;
        for (const Member& member : members_) over = over || member.over > 0;
        if (size < width_ && over) headroom_ *= 2;
        ceiling_ =
            cut_rank_ > total_highest_ ? std::numeric_limits<int>::max() : cut_rank_ + headroom_;
        const Clock::time_point now = Clock::now();
        if (now >= deadline_) width_ = std::min(width_, FINISHING_WIDTH);
        over_.store(goal_.found || size == 0 || depth_ >= problem_.most_layers() ||
                        control_.stopped() || now >= abandon_,
                    std::memory_order_release);
    }

    // The moves from the start to the board `at` of the last layer.
    std::string path(std::uint32_t at) const {
        std::string moves(back_.size(), ' ');
        for (std::size_t layer = back_.size(); layer-- > 0;) {
            const std::uint32_t back = back_[layer][at >> PLACE_BITS][at & (WIDEST - 1)];
            moves[layer] = DIRECTIONS[back & ((1u << MOVE_BITS) - 1)].key[0];
            at = back >> MOVE_BITS;
        }
        return moves;
    }

    const Problem& problem_;
    const unsigned threads_;
    Control& control_;
    const std::size_t memory_;
    SeenSet seen_;
    std::vector<Member> members_;
    // The layer being expanded, in the parts its threads made, and per layer after the start
    // the way back from each board: its parent's reference and the move.
    std::vector<std::vector<Node>> layer_;
    // Where each part's chunks start, and where the last one's end.
    std::vector<std::size_t> starts_;
    std::vector<std::vector<std::vector<std::uint32_t>>> back_;
    std::vector<std::size_t> total_;
    std::atomic<std::size_t> taken_{0};
    std::atomic<std::int64_t> left_at_cut_{0};
    int cut_rank_ = 0;
    int total_highest_ = 0;
    unsigned cut_bits_ = 0;
    // Children ranked above the ceiling are left out: the last cut and some headroom, which
    // doubles whenever it left out children that a layer short of its width wanted.
    int ceiling_ = std::numeric_limits<int>::max();
    int headroom_ = HEADROOM;
    std::size_t width_ = 0;
    int shorter_than_ = 0;
    Clock::time_point deadline_;
    Clock::time_point abandon_;
    int depth_ = 0;
    std::atomic<bool> over_{false};
    Goal goal_;
    std::size_t deepest_ = 0;
    std::size_t runs_ = 0;
    std::size_t peak_bytes_ = 0;
};

struct BeamRequest {
    // The threads the beams may run on.
    unsigned threads = 1;
    // The time the whole answer may take.
    std::chrono::nanoseconds time{std::chrono::seconds(1)};
    // What a beam may hold at once.
    std::size_t memory = BEAM_MEMORY;
};

struct Beamed {
    // Whether the beams found an answer; they can die out, every board they would go on to seen.
    bool found = false;
    std::string moves;
    // A length no solution undercuts: on 6x6 the larger of the tables' estimate and the manhattan
    // distance plus linear conflicts, above that the latter.
    int bound = 0;
    // The most memory a beam held, in bytes.
    std::size_t peak_bytes = 0;
};

// A near-shortest answer of a board that check_board accepts, of side 6 to REDUCE_UP_TO, within
// about the request's time: on 6x6 by a beam over `six`, tables of 6x6 boards; on larger sides the
// top row and left column of the square left are placed together by a beam, until a 6x6 square is
// left for that one. Windows of the answer are then replaced by shortest paths between their
// ends while time is left. Throws Refused for another side or other tables; returns nothing once
// `control` asks it to stop.
std::optional<Beamed> beam_solve(std::span<const int> tiles, int side, const Tables& six,
                                 const BeamRequest& request, Control& control);

}  // namespace vexilo::solver
