#include "search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "board.hpp"
#include "crew.hpp"
#include "databases.hpp"
#include "engine/grid.hpp"
#include "estimates.hpp"

namespace vexilo::solver {

namespace {

// Directions come in pairs of opposites, so that d ^ 1 undoes d.
static_assert(DIRECTIONS[0].row == -DIRECTIONS[1].row &&
              DIRECTIONS[2].column == -DIRECTIONS[3].column);

constexpr int NO_MOVE = -1;
// How many states pass between two looks at the control.
constexpr std::uint64_t STOP_CHECK = 4096;

// What a depth-first search below a state returns, beside the least total over its bound.
constexpr int FOUND = -1;
constexpr int ABANDONED = -2;
constexpr int NOTHING_OVER = std::numeric_limits<int>::max();

// A state's total weighs the moves made at SIXTEENTHS and the estimate of those left at a round's
// weight, in sixteenths: SIXTEENTHS itself for the plain estimate, more to let a round look deeper
// along the paths that seem to lead home, for answers up to that much longer.
constexpr int SIXTEENTHS = 16;

// The anytime schedule of weights, from quick long answers to the plain estimate, which proves.
// Steps of a sixteenth near the end: on uniformly random 5x5 boards a round at 1.1875 found
// answers that those at 1.25 and 1.125 missed in the time.
constexpr std::array<int, 8> WEIGHTS = {32, 24, 22, 20, 19, 18, 17, SIXTEENTHS};

// The share of a near-shortest search's time and budget, in percent, that its weighted rounds
// take; the rest shortens the end of their answer.
constexpr int WEIGHTED_SHARE = 40;
// The stretch of an answer's end that the exact search shortens first, in moves, and how much
// longer each stretch after is, at least and at most.
constexpr int FIRST_REST = 60;
constexpr int REST_STEP = 4;
constexpr int LONGEST_STEP = 32;
// The states the search of an answer's end may look at as the weighted rounds find it.
constexpr std::uint64_t SHORTENING_STATES = std::uint64_t{1} << 20;
// The share, one in so many, of what is left that the whole answer's search takes first.
constexpr int WHOLE_SHARE = 4;

// A round expected to look at this many states or more is worth sharing among threads.
constexpr std::uint64_t PARALLEL_FROM = std::uint64_t{1} << 18;
// The parts a shared round is cut into per thread, at least, so that they even out.
constexpr std::size_t PARTS_PER_THREAD = 256;
// The deepest cut: a part's moves from the start are kept two bits each.
constexpr int DEEPEST_CUT = 32;

// How often a search reports how it stands, besides each bound it proves, once it has run long
// enough for someone to wait on it: quick searches say nothing.
constexpr std::chrono::seconds REPORT_EVERY{1};
constexpr std::chrono::milliseconds REPORT_AFTER{500};

// A part of a shared round: a state some moves from the start, and its estimate.
struct Part {
    std::uint64_t moves;
    int estimate;
};

// The limits of one round of depth-first searches.
struct Round {
    // The largest total a state may have.
    int bound;
    // The estimate's weight, in sixteenths.
    int weight;
    // Only states whose moves plus estimate are less than this are looked at.
    int shorter_than;
};

// Shortens `moves`, a solution of the board searched, in place, looking at no more than `most`
// states: the states it looked at.
using Shorten = std::function<std::uint64_t(std::string& moves, std::uint64_t most)>;

template <Estimate E>
class Hunt;

// One thread's depth-first search: a board, its estimate and the moves made from the start.
template <Estimate E>
class Walker {
public:
    Walker(Hunt<E>& hunt, bool calling)
        : hunt_(hunt),
          calling_(calling),
          board_(hunt.board_),
          blank_(hunt.blank_),
          estimate_(hunt.estimate_) {
        path_.reserve(MAX_LENGTH + DEEPEST_CUT);
    }

    // Starts a round, which may look at `budget` states more (0: any number). The walker stands
    // at the start, as after the last round unless that one found a solution or was left.
    void start(const Round& round, std::uint64_t budget) noexcept {
        round_ = round;
        last_ = budget == 0 ? UINT64_MAX : nodes_ + budget;
        next_check_ = std::min(nodes_ + STOP_CHECK, last_ == UINT64_MAX ? last_ : last_ + 1);
    }

    // FOUND, ABANDONED, or the least total over the round's bound below the current state, which
    // is `moves` moves from the start, `back` the direction that would take the last one back.
    int search(int moves, int back) {
        return round_.weight == SIXTEENTHS ? search<false>(moves, back) : search<true>(moves, back);
    }

    // The moves from a state are prepared together, so that they wait for memory together, and
    // each is made only if it is searched below. A weighted round searches those that seem
    // nearest the goal first, so that it dives to a solution; a plain one, which must look at them
    // all unless this is its last round, takes them as they come.
    template <bool ORDERED>
    int search(int moves, int back) {
        if (estimate_.solved()) {
            hunt_.found(path_);
            return FOUND;
        }
        std::array<typename E::Move, 4> tried;
        std::array<int, 4> directions;
        int count = 0;
        for (int d = 0; d < 4; ++d) {
            const int cell = hunt_.moves_[blank_][d];
            if (d == back || cell == NO_MOVE) continue;
            estimate_.prepare(board_[cell], cell, blank_, tried[count]);
            directions[count++] = d;
        }
        const int limit = largest_estimate(moves + 1);
        int least = NOTHING_OVER;
        std::array<int, 4> estimates;
        std::array<int, 4> order;
        int searched = 0;
        for (int i = 0; i < count; ++i) {
            if (++nodes_ >= next_check_ && checkpoint()) return ABANDONED;
            const int estimate = peek(directions[i], tried[i], limit);
            if (estimate > limit) {
                least = std::min(least, over(moves + 1, estimate));
            } else if constexpr (ORDERED) {
                int at = searched++;
                for (; at > 0 && estimates[at - 1] > estimate; --at) {
                    estimates[at] = estimates[at - 1];
                    order[at] = order[at - 1];
                }
                estimates[at] = estimate;
                order[at] = i;
            } else {
                const int result = below<ORDERED>(moves, directions[i], tried[i]);
                if (result == FOUND || result == ABANDONED) return result;
                least = std::min(least, result);
            }
        }
        for (int k = 0; k < searched; ++k) {
            const int result = below<ORDERED>(moves, directions[order[k]], tried[order[k]]);
            if (result == FOUND || result == ABANDONED) return result;
            least = std::min(least, result);
        }
        return least;
    }

    // Makes the move in direction `d` from a state `moves` moves from the start, searches below
    // it, and takes it back unless that ended the round.
    template <bool ORDERED>
    int below(int moves, int d, typename E::Move& move) {
        const Made made = make(d, move);
        const int result = search<ORDERED>(moves + 1, d ^ 1);
        if (result == FOUND || result == ABANDONED) return result;
        take_back(made, move);
        return result;
    }

    // Cuts the round into parts: the states `depth` moves from the start that it would look at,
    // in `parts`; FOUND if a solution is nearer, ABANDONED, or the least total over the bound on
    // the way.
    int cut(int moves, int back, int depth, std::uint64_t path, std::vector<Part>& parts) {
        if (estimate_.solved()) {
            hunt_.found(path_);
            return FOUND;
        }
        if (moves == depth) {
            parts.push_back({path, estimate_.value()});
            return NOTHING_OVER;
        }
        const int limit = largest_estimate(moves + 1);
        int least = NOTHING_OVER;
        for (int d = 0; d < 4; ++d) {
            const int cell = hunt_.moves_[blank_][d];
            if (d == back || cell == NO_MOVE) continue;
            if (++nodes_ >= next_check_ && checkpoint()) return ABANDONED;
            typename E::Move move;
            estimate_.prepare(board_[cell], cell, blank_, move);
            const int estimate = peek(d, move, limit);
            if (estimate > limit) {
                least = std::min(least, over(moves + 1, estimate));
                continue;
            }
            const Made made = make(d, move);
            const std::uint64_t step = static_cast<std::uint64_t>(d) << (2 * moves);
            const int result = cut(moves + 1, d ^ 1, depth, path | step, parts);
            if (result == FOUND || result == ABANDONED) return result;
            take_back(made, move);
            least = std::min(least, result);
        }
        return least;
    }

    // Searches below the part `part`, `depth` moves from the start: FOUND, ABANDONED or the least
    // total over the bound.
    int search_part(const Part& part, int depth) {
        return at_part(part, depth, [&](int back) { return search(depth, back); });
    }

    // Cuts the parts `parts`, `depth` moves from the start, a move deeper, into `deeper`, in the
    // order a cut that deep would give: FOUND, ABANDONED, or the least total over the bound at
    // that move. The states before it are not looked at again.
    int deepen(const std::vector<Part>& parts, int depth, std::vector<Part>& deeper) {
        int least = NOTHING_OVER;
        for (const Part& part : parts) {
            const int result = at_part(part, depth, [&](int back) {
                return cut(depth, back, depth + 1, part.moves, deeper);
            });
            if (result == FOUND || result == ABANDONED) return result;
            least = std::min(least, result);
        }
        return least;
    }

    std::uint64_t nodes() const noexcept { return nodes_; }
    // The states looked at since the last call.
    std::uint64_t take_count() noexcept { return nodes_ - std::exchange(counted_, nodes_); }

private:
    int largest_estimate(int moves) const noexcept { return hunt_.largest_[moves]; }

    // Goes to the part `part`, `depth` moves from the start, runs `below(back)` there, `back` the
    // direction that takes its last move back, and comes back unless that ended the round.
    template <class Below>
    int at_part(const Part& part, int depth, Below&& below) {
        std::array<typename E::Move, DEEPEST_CUT> moves;
        std::array<Made, DEEPEST_CUT> made;
        int d = NO_MOVE;
        for (int m = 0; m < depth; ++m) {
            d = static_cast<int>((part.moves >> (2 * m)) & 3);
            const int cell = hunt_.moves_[blank_][d];
            estimate_.prepare(board_[cell], cell, blank_, moves[m]);
            peek(d, moves[m], NOTHING_OVER);
            made[m] = make(d, moves[m]);
        }
        const int result = below(d ^ 1);
        if (result == FOUND || result == ABANDONED) return result;
        for (int m = depth; m-- > 0;) take_back(made[m], moves[m]);
        return result;
    }

    // What a state over the round's limits counts for the next bound: nothing if it is over the
    // length wanted.
    int over(int moves, int estimate) const noexcept {
        if (moves + estimate >= round_.shorter_than) return NOTHING_OVER;
        return SIXTEENTHS * moves + round_.weight * estimate;
    }

    // A move made: the tile that moved, and the cell it moved to, where the blank was.
    struct Made {
        int tile;
        int cell;
    };

    // The estimate after the prepared move of the blank in direction `d`, the move not made.
    int peek(int d, typename E::Move& move, int limit) {
        const int cell = hunt_.moves_[blank_][d];
        return estimate_.peek(board_[cell], cell, blank_, board_, move, limit);
    }

    // Makes the move in direction `d`, which peek() looked at in full.
    Made make(int d, typename E::Move& move) {
        const int cell = hunt_.moves_[blank_][d];
        const Made made{board_[cell], blank_};
        board_[blank_] = static_cast<std::uint16_t>(made.tile);
        board_[cell] = 0;
        blank_ = cell;
        path_.push_back(DIRECTIONS[d].key[0]);
        estimate_.make(made.tile, cell, made.cell, move);
        return made;
    }

    // Takes back the last move made, `made`, whose estimate's steps are in `move`.
    void take_back(const Made& made, typename E::Move& move) {
        estimate_.take_back(made.tile, blank_, made.cell, move);
        board_[blank_] = static_cast<std::uint16_t>(made.tile);
        board_[made.cell] = 0;
        blank_ = made.cell;
        path_.pop_back();
    }

    // Every STOP_CHECK states: true if the search is to be left.
    bool checkpoint() {
        hunt_.count(take_count());
        if (calling_) hunt_.look();
        if (hunt_.over()) return true;
        if (nodes_ > last_) {
            hunt_.give_up();
            return true;
        }
        next_check_ = std::min(nodes_ + STOP_CHECK, last_ == UINT64_MAX ? last_ : last_ + 1);
        return false;
    }

    Hunt<E>& hunt_;
    bool calling_;
    std::vector<std::uint16_t> board_;
    int blank_;
    E estimate_;
    std::string path_;
    Round round_{};
    // The last state the round may look at.
    std::uint64_t last_ = UINT64_MAX;
    std::uint64_t nodes_ = 0;
    std::uint64_t counted_ = 0;
    std::uint64_t next_check_ = STOP_CHECK;
};

// Iterative deepening A*: depth-first searches, each bounded by the estimated total length, the
// bound raised to the least total that went over it. Rounds expected to be large are cut into
// parts, the states a few moves from the start, which threads take one at a time.
template <Estimate E>
class Hunt {
public:
    Hunt(int side, std::vector<std::uint16_t> board, const E& estimate, const Request& request,
         Control& control, const Shorten& shorten)
        : board_(std::move(board)),
          moves_(board_.size()),
          estimate_(estimate),
          request_(request),
          control_(control),
          shorten_(shorten),
          threads_(request.budget == 0 ? std::max(1u, request.threads) : 1),
          cores_(request.cores != nullptr ? *request.cores : own_cores_.emplace(threads_)),
          seat_(cores_),
          shorter_than_(request.shorter_than > 0 ? request.shorter_than : MAX_LENGTH + 1),
          bound_(estimate.value()) {
        blank_ = static_cast<int>(std::find(board_.begin(), board_.end(), 0) - board_.begin());
        for (int cell = 0; cell < side * side; ++cell) {
            for (std::size_t d = 0; d < DIRECTIONS.size(); ++d)
                moves_[cell][d] = neighbour(cell, side, d);
        }
    }

    Result run() {
        if (request_.time.count() == 0) return exact();
        control_.expire_at(std::chrono::steady_clock::now() + request_.time);
        return anytime();
    }

private:
    friend class Walker<E>;

    // Rounds with the plain estimate until one finds a solution, which is then a shortest one.
    Result exact() {
        int bound = SIXTEENTHS * bound_;
        for (;;) {
            tell();
            const int next = round({bound, SIXTEENTHS, shorter_than_});
            if (next == FOUND) return finish(true);
            if (next == ABANDONED) return finish(false);
            if (next == NOTHING_OVER) {
                // Every state over the bound was one of the lengths not wanted.
                bound_ = shorter_than_;
                return finish(false);
            }
            bound_ = next / SIXTEENTHS;
            if (bound_ > MAX_LENGTH) return finish(false);
            bound = next;
        }
    }

    // Rounds of decreasing weight, each ended by the first solution it finds, which the later
    // ones must beat, until time is up or a round with the plain estimate ends the search.
    Result anytime() {
        for (const int weight : WEIGHTS) {
            int bound = weight * bound_;
            // The first rounds of a new weight are small again.
            expected_ = 0;
            last_size_ = 0;
            // How far the bound is raised at least, in sixteenths: totals of a heavy estimate are
            // fine grained, and rounds that each add little would repeat most of the last.
            int step = 2 * SIXTEENTHS;
            for (;;) {
                const std::uint64_t before = last_size_;
                const int next = round({bound, weight, shorter_than_});
                if (next == FOUND) {
                    if (weight == SIXTEENTHS) return finish(true);
                    // A shorter answer prunes the rounds after more.
                    const std::uint64_t spent = states_.load(std::memory_order_relaxed);
                    const std::uint64_t most =
                        request_.budget == 0 ? SHORTENING_STATES
                        : spent >= request_.budget
                            ? 0
                            : std::min(SHORTENING_STATES, request_.budget - spent);
                    if (shorten_ && most != 0) count(shorten_(best_, most));
                    shorter_than_ = static_cast<int>(best_.size());
                    break;
                }
                if (next == ABANDONED) return finish(false);
                // Nothing shorter than the best so far, or than asked, is left, at any weight.
                if (next == NOTHING_OVER) {
                    bound_ = shorter_than_;
                    return finish(found_);
                }
                if (weight == SIXTEENTHS) {
                    // Rounds of the plain estimate prove bounds, so none may be passed over.
                    bound_ = next / SIXTEENTHS;
                    tell();
                    bound = next;
                    continue;
                }
                if (last_size_ < 4 * before) step *= 2;
                if (last_size_ > 32 * before && step > 2 * SIXTEENTHS) step /= 2;
                bound = std::max(next, bound + step);
            }
        }
        return finish(found_);
    }

    Result finish(bool shortest) {
        Result result;
        result.states = states_.load(std::memory_order_relaxed);
        result.bound = bound_;
        if (found_) {
            result.outcome = Outcome::solved;
            result.moves = best_;
            result.shortest = shortest;
            if (shortest) result.bound = static_cast<int>(best_.size());
        } else {
            result.outcome = control_.stopped() ? Outcome::stopped : Outcome::gave_up;
        }
        if (control_.stopped()) result.outcome = Outcome::stopped;
        return result;
    }

    // One round: FOUND, ABANDONED, or the least total over its bound.
    int round(const Round& round) {
        // The largest estimate a state some moves from the start may have in this round; less
        // than 0 if none will do, as for any state past the bound's number of moves. Worked out
        // once, since a division would cost the search.
        const int deepest = std::min(round.bound / SIXTEENTHS + 1, MAX_LENGTH + 1);
        for (int moves = 0; moves <= deepest; ++moves) {
            const int room = round.bound - SIXTEENTHS * moves;
            largest_[moves] =
                room < 0 ? -1 : std::min(room / round.weight, round.shorter_than - 1 - moves);
        }
        round_over_.store(false, std::memory_order_relaxed);
        found_now_ = false;
        const std::uint64_t before = states_.load(std::memory_order_relaxed);
        const bool shared = threads_ > 1 && expected_ >= PARALLEL_FROM;
        const int result = shared ? shared_round(round) : lone_round(round);
        const std::uint64_t size = states_.load(std::memory_order_relaxed) - before;
        // Each round is about as many times larger than the last as that one was.
        const std::uint64_t growth =
            last_size_ == 0
                ? 1
                : std::max<std::uint64_t>(1, size / std::max<std::uint64_t>(1, last_size_));
        last_size_ = size;
        expected_ = size * growth;
        if (result == FOUND || found_now_) return FOUND;
        if (over()) return ABANDONED;
        return result;
    }

    // A round on the calling thread, whose walker serves every such round until one ends the
    // search or leaves the walker away from the start.
    int lone_round(const Round& round) {
        // The budget is for the whole search: what the earlier rounds left of it.
        const std::uint64_t spent = states_.load(std::memory_order_relaxed);
        if (request_.budget != 0 && spent >= request_.budget) {
            give_up();
            return ABANDONED;
        }
        if (!lone_) lone_.emplace(*this, true);
        lone_->start(round, request_.budget == 0 ? 0 : request_.budget - spent);
        const int result = lone_->search(0, NO_MOVE);
        count(lone_->take_count());
        if (result == FOUND || result == ABANDONED) lone_.reset();
        return result;
    }

    int shared_round(const Round& round) {
        std::vector<Part> parts;
        int least = NOTHING_OVER;
        {
            Walker<E> cutter(*this, true);
            cutter.start(round, 0);
            const std::size_t wanted = PARTS_PER_THREAD * threads_;
            least = cutter.cut(0, NO_MOVE, depth_, 0, parts);
            // A round smaller than foreseen has few parts at any depth.
            for (std::size_t before = 0; least != FOUND && least != ABANDONED &&
                                         parts.size() < wanted && parts.size() > before &&
                                         depth_ < DEEPEST_CUT;) {
                before = parts.size();
                std::vector<Part> deeper;
                least = std::min(least, cutter.deepen(parts, depth_, deeper));
                parts.swap(deeper);
                ++depth_;
            }
            count(cutter.take_count());
            if (least == FOUND || least == ABANDONED) return least;
        }
        // The parts that look nearest the goal first: they hold the largest searches.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const Part& a, const Part& b) { return a.estimate < b.estimate; });
        std::atomic<std::size_t> taken{0};
        std::mutex lock;
        share(cores_, threads_, control_, [&](unsigned member, auto& crew) {
            Walker<E> walker(*this, member == 0);
            walker.start(round, 0);
            int mine = NOTHING_OVER;
            while (crew.carry_on(member)) {
                const std::size_t p = taken.fetch_add(1, std::memory_order_relaxed);
                if (p >= parts.size() || over()) break;
                const int result = walker.search_part(parts[p], depth_);
                if (result == FOUND || result == ABANDONED) break;
                mine = std::min(mine, result);
            }
            count(walker.take_count());
            const std::lock_guard hold(lock);
            least = std::min(least, mine);
        });
        // Fewer parts next time if there were far more than needed.
        if (parts.size() > 16 * PARTS_PER_THREAD * threads_ && depth_ > 1) --depth_;
        return least;
    }

    // A walker found a solution; the shortest of those found is kept.
    void found(const std::string& path) {
        const std::lock_guard hold(best_lock_);
        if (!found_ || path.size() < best_.size()) best_ = path;
        found_ = true;
        found_now_ = true;
        round_over_.store(true, std::memory_order_relaxed);
    }

    void give_up() noexcept { round_over_.store(true, std::memory_order_relaxed); }

    // Whether the round is to be left: a solution found, the budget spent, time up, or stopped.
    bool over() const noexcept {
        return round_over_.load(std::memory_order_relaxed) || control_.stopped() ||
               control_.expired();
    }

    void count(std::uint64_t states) noexcept {
        states_.fetch_add(states, std::memory_order_relaxed);
    }

    // On the calling thread, every STOP_CHECK states: the control, and now and then a report.
    void look() {
        control_.poll();
        if (std::chrono::steady_clock::now() - told_ >= REPORT_EVERY) tell();
    }

    void tell() {
        const auto now = std::chrono::steady_clock::now();
        if (!request_.progress || now - started_ < REPORT_AFTER) return;
        told_ = now;
        request_.progress({bound_, states_.load(std::memory_order_relaxed)});
    }

    std::vector<std::uint16_t> board_;
    int blank_ = 0;
    // Per cell of the blank, where each direction takes it, or NO_MOVE.
    std::vector<std::array<int, 4>> moves_;
    E estimate_;
    const Request& request_;
    Control& control_;
    const Shorten& shorten_;
    // The most threads it runs on at once.
    unsigned threads_;
    // The cores it shares with the searches beside it, or its own; its calling thread's seat.
    std::optional<Cores> own_cores_;
    Cores& cores_;
    const Seat seat_;
    // Solutions of this length or longer are not wanted.
    int shorter_than_;
    // The least length a solution may have, as proven so far.
    int bound_;
    std::atomic<std::uint64_t> states_{0};
    std::atomic<bool> round_over_{false};
    std::mutex best_lock_;
    // Whether a solution was found at all, and in this round.
    bool found_ = false;
    bool found_now_ = false;
    std::string best_;
    // The size expected of the next round, and that of the last one.
    std::uint64_t expected_ = 0;
    std::uint64_t last_size_ = 0;
    // How many moves from the start a shared round is cut.
    int depth_ = 1;
    // Per number of moves from the start, the largest estimate a state may have in the round,
    // as far as the round may go.
    std::array<int, MAX_LENGTH + 2> largest_;
    std::optional<Walker<E>> lone_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point told_{};
};

template <Estimate E>
Result hunt(int side, std::vector<std::uint16_t> board, const E& estimate, const Request& request,
            Control& control, const Shorten& shorten) {
    return Hunt<E>(side, std::move(board), estimate, request, control, shorten).run();
}

// The search of one board, over its tables if there are any; the weighted rounds' answers
// shortened by `shorten` as they come.
Result search(std::span<const std::uint16_t> board, int side, const Tables* tables,
              const Request& request, Control& control, const Shorten& shorten = {}) {
    std::vector<std::uint16_t> cells(board.begin(), board.end());
    if (tables != nullptr && tables->side == side) {
        if (layout_of(side) == Layout::nibbles) {
            const PatternEstimate<Layout::nibbles> estimate(*tables, cells);
            return hunt(side, std::move(cells), estimate, request, control, shorten);
        }
        const PatternEstimate<Layout::ranks> estimate(*tables, cells);
        return hunt(side, std::move(cells), estimate, request, control, shorten);
    }
    const LineEstimate estimate(side, cells);
    return hunt(side, std::move(cells), estimate, request, control, shorten);
}

// Searches the board after the first `kept` of `moves` by `exact` for a shorter way home than the
// rest of them, and puts the one it finds in their place.
Result shorten_after(const std::vector<std::uint16_t>& board, int side, const Tables* tables,
                     std::string& moves, int kept, Request exact, Control& control) {
    exact.shorter_than = static_cast<int>(moves.size()) - kept;
    const std::string_view before = std::string_view(moves).substr(0, kept);
    const Result end = search(played(board, side, before), side, tables, exact, control);
    if (end.outcome == Outcome::solved) moves = std::string(before) + end.moves;
    return end;
}

// A near-shortest answer's last moves replaced by a shortest path from the board where they
// start, if the exact search finds a shorter one, for ever longer stretches from the end, until
// time is up. The exact search of a board some 60 to 80 moves from the goal takes milliseconds,
// where one 100 moves away takes minutes; once the stretch is the whole answer, the search has
// proven it shortest or found a shortest one. A stretch whose search took a small part of what is
// left is followed by a longer one. Before them, the whole answer gets a share of the time: that
// proves bounds, up to some moves below the shortest, for little, and it proves a board shortest
// whose proof is quick. Each search also bounds the whole answer: the board where the stretch
// starts is no farther from the goal than the moves before it and the shortest solution of the
// start.
void shorten_end(const std::vector<std::uint16_t>& board, int side, const Tables* tables,
                 const Request& request, std::chrono::steady_clock::time_point deadline,
                 Control& control, Result& result) {
    using Clock = std::chrono::steady_clock;
    // Searches the stretch after the first `kept` moves, looking at no more than `most` states
    // (0: any number, or what is left of the budget) until `until`: whether it reached its end,
    // nothing if stopped.
    auto stretch = [&](int kept, std::uint64_t most,
                       Clock::time_point until) -> std::optional<bool> {
        const int rest = static_cast<int>(result.moves.size()) - kept;
        Request exact;
        exact.threads = request.threads;
        exact.cores = request.cores;
        if (request.budget != 0) {
            if (result.states >= request.budget) return false;
            exact.budget = request.budget - result.states;
            if (most != 0) exact.budget = std::min(exact.budget, most);
        }
        control.expire_at(until);
        const Result end = shorten_after(board, side, tables, result.moves, kept, exact, control);
        control.expire_at(deadline);
        result.states += end.states;
        if (end.outcome == Outcome::stopped) {
            result.outcome = Outcome::stopped;
            return std::nullopt;
        }
        const bool found = end.outcome == Outcome::solved;
        const bool exhausted = found || end.bound == rest;
        const int at_least = found ? static_cast<int>(end.moves.size()) : end.bound;
        result.bound = std::max(result.bound, at_least - kept);
        if (kept == 0 && exhausted) {
            result.shortest = true;
            result.bound = static_cast<int>(result.moves.size());
        }
        return exhausted;
    };
    const auto now = Clock::now();
    const std::uint64_t left = request.budget > result.states ? request.budget - result.states : 0;
    const std::optional<bool> whole = stretch(0, std::max<std::uint64_t>(1, left / WHOLE_SHARE),
                                              now + (deadline - now) / WHOLE_SHARE);
    if (!whole || *whole) return;
    int step = REST_STEP;
    for (int rest = FIRST_REST;; rest += step) {
        const int kept = std::max(0, static_cast<int>(result.moves.size()) - rest);
        const auto started = Clock::now();
        const std::uint64_t states = result.states;
        const std::optional<bool> exhausted = stretch(kept, 0, deadline);
        if (kept == 0 || !exhausted || !*exhausted) return;
        const auto ended = Clock::now();
        const bool quick = request.budget != 0
                               ? (result.states - states) * 64 < request.budget - result.states
                               : (ended - started) * 64 < deadline - ended;
        step = quick ? std::min(2 * step, LONGEST_STEP) : REST_STEP;
    }
}

}  // namespace

Result solve(std::span<const int> tiles, int side, const Tables* tables, const Request& request,
             Control& control) {
    const std::vector<std::uint16_t> board(tiles.begin(), tiles.end());
    if (request.time.count() == 0) return search(board, side, tables, request, control);
    const auto deadline = std::chrono::steady_clock::now() + request.time;
    Request weighted = request;
    // A time of 0 would ask for the proven shortest, a budget of 0 for no limit.
    weighted.time = std::max(request.time * WEIGHTED_SHARE / 100, std::chrono::nanoseconds(1));
    if (request.budget != 0) {
        weighted.budget = std::max<std::uint64_t>(1, request.budget * WEIGHTED_SHARE / 100);
    }
    // Each answer of the weighted rounds gets its end shortened at once, as far as a search of a
    // few states goes, so that the rounds after it look for shorter ones.
    const Shorten shorten = [&](std::string& moves, std::uint64_t most) {
        Request exact;
        exact.budget = most;
        const int kept = std::max(0, static_cast<int>(moves.size()) - FIRST_REST);
        return shorten_after(board, side, tables, moves, kept, exact, control).states;
    };
    Result result = search(board, side, tables, weighted, control, shorten);
    const bool share_up =
        control.expired() || (request.budget != 0 && result.states > weighted.budget);
    control.expire_at(deadline);
    const auto left = deadline - std::chrono::steady_clock::now();
    if (result.outcome == Outcome::gave_up && share_up && left.count() > 0 &&
        (request.budget == 0 || result.states < request.budget)) {
        // Nothing found in the weighted rounds' share: they take the rest too.
        weighted.time = left;
        weighted.budget = request.budget == 0 ? 0 : request.budget - result.states;
        const std::uint64_t spent = result.states;
        result = search(board, side, tables, weighted, control, shorten);
        result.states += spent;
    }
    if (result.outcome == Outcome::solved && !result.shortest) {
        shorten_end(board, side, tables, request, deadline, control, result);
    }
    return result;
}

}  // namespace vexilo::solver
