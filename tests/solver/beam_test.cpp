// The beams above 5x5 and the last pass: every answer replayed, the bound below it, the time
// limit, the memory, stopping; over small 6x6 tables that build in moments, not the real set.

#include "solver/beam.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "solver/search.hpp"
#include "solver/windows.hpp"
#include "tests/solver/support.hpp"

namespace vexilo::solver {
namespace {

using testing_support::SLOWER;
using testing_support::solves;
using testing_support::walked;
using Clock = std::chrono::steady_clock;

// Groups of three tiles of 6x6 boards, row by row: a weak estimate, built in milliseconds.
const Tables& small_six() {
    static const Tables tables = [] {
        std::vector<std::vector<int>> groups;
        for (int first = 1; first < 36; first += 3) {
            std::vector<int> group;
            for (int tile = first; tile < std::min(first + 3, 36); ++tile) group.push_back(tile);
            groups.push_back(group);
        }
        Control control;
        return std::move(
            load_tables(6, groups, "", 2, control, [](const LoadProgress&) {})->tables);
    }();
    return tables;
}

// A uniformly random board that moves can solve, drawn from `seed`.
std::vector<int> mixed(int side, std::uint32_t seed) {
    std::mt19937 draw(seed);
    return testing_support::mixed(side, draw);
}

int manhattan(const std::vector<int>& tiles, int side) {
    int total = 0;
    for (int cell = 0; cell < side * side; ++cell) {
        const int tile = tiles[cell];
        if (tile != 0) {
            total += std::abs((tile - 1) / side - cell / side) +
                     std::abs((tile - 1) % side - cell % side);
        }
    }
    return total;
}

BeamRequest within(std::chrono::milliseconds time, unsigned threads) {
    BeamRequest request;
    request.threads = threads;
    request.time = time * SLOWER;
    return request;
}

std::optional<Beamed> beamed(const std::vector<int>& tiles, int side, const BeamRequest& request) {
    Control control;
    return beam_solve(tiles, side, small_six(), request, control);
}

// Near the goal the answer is the shortest, and its bound says so; far from it the answer is
// never shorter than the bound, which is the start estimate at least, and the memory held stays
// within what the request allows.
TEST(Beam, SixBySixAnswersKeepTheirBounds) {
    const std::vector<int> near = walked(6, 14, 3);
    Request exact;
    exact.threads = 2;
    Control control;
    const Result shortest = solve(near, 6, &small_six(), exact, control);
    const std::optional<Beamed> close = beamed(near, 6, within(std::chrono::milliseconds(300), 2));
    ASSERT_TRUE(close && close->found);
    EXPECT_TRUE(solves(near, 6, close->moves));
    EXPECT_EQ(close->moves.size(), shortest.moves.size());
    EXPECT_LE(close->bound, static_cast<int>(shortest.moves.size()));
    Request first_state;
    first_state.budget = 1;
    for (const std::uint32_t seed : {1u, 2u}) {
        for (const std::vector<int>& tiles : {walked(6, 400, seed), mixed(6, seed)}) {
            BeamRequest request = within(std::chrono::milliseconds(250), 4);
            request.memory = std::size_t{64} << 20;
            const std::optional<Beamed> far = beamed(tiles, 6, request);
            ASSERT_TRUE(far && far->found) << seed;
            EXPECT_TRUE(solves(tiles, 6, far->moves));
            EXPECT_GE(static_cast<int>(far->moves.size()), far->bound);
            EXPECT_GE(far->bound, solve(tiles, 6, &small_six(), first_state, control).bound);
            EXPECT_GE(far->bound, manhattan(tiles, 6));
            EXPECT_GT(far->peak_bytes, 0u);
            EXPECT_LE(far->peak_bytes, request.memory);
        }
    }
}

// Each larger side is reduced edge by edge to a 6x6 square; the answer solves the whole board.
TEST(Beam, LargerSidesAreReducedToSixBySix) {
    for (const int side : {7, 12}) {
        for (const std::vector<int>& tiles : {walked(side, 1000, 5), mixed(side, 6)}) {
            const std::optional<Beamed> answer =
                beamed(tiles, side, within(std::chrono::milliseconds(250), 4));
            ASSERT_TRUE(answer && answer->found) << side;
            EXPECT_TRUE(solves(tiles, side, answer->moves)) << side;
            EXPECT_GE(static_cast<int>(answer->moves.size()), answer->bound);
            EXPECT_GE(answer->bound, manhattan(tiles, side));
        }
    }
}

// However far the boards, the answer comes about when its time is up, on one thread or several.
// A loaded machine may run it late, so the margin is wide.
TEST(Beam, EndsWhenItsTimeIsUp) {
    for (const int side : {6, 12}) {
        for (const unsigned threads : {1u, 4u}) {
            const auto started = Clock::now();
            const std::optional<Beamed> answer =
                beamed(mixed(side, 7), side, within(std::chrono::milliseconds(300), threads));
            const auto took = Clock::now() - started;
            ASSERT_TRUE(answer && answer->found);
            EXPECT_LT(took, std::chrono::milliseconds(2500) * SLOWER) << side << " " << threads;
        }
    }
}

// A flag set from another thread stops the beam within a fraction of a second, on 6x6 and while
// edges are placed.
TEST(Beam, AFlagSetFromAnotherThreadStopsIt) {
    for (const int side : {6, 16}) {
        testing_support::StopLater stop(std::chrono::milliseconds(300));
        Control control(&stop.flag());
        BeamRequest request;
        request.threads = 4;
        request.time = std::chrono::seconds(30);
        const std::optional<Beamed> answer =
            beam_solve(mixed(side, 8), side, small_six(), request, control);
        const Clock::time_point ended = Clock::now();
        EXPECT_FALSE(answer.has_value()) << side;
        EXPECT_LT(stop.since_set(ended), std::chrono::milliseconds(200) * SLOWER) << side;
    }
}

TEST(Beam, RefusesOtherSidesAndOtherTables) {
    Control control;
    const std::vector<int> five = walked(5, 30, 1);
    EXPECT_THROW(beam_solve(five, 5, small_six(), BeamRequest{}, control), Refused);
    Tables four;
    four.side = 4;
    const std::vector<int> six = walked(6, 30, 1);
    EXPECT_THROW(beam_solve(six, 6, four, BeamRequest{}, control), Refused);
    const std::vector<int> seventeen = walked(17, 30, 1);
    EXPECT_THROW(beam_solve(seventeen, 17, small_six(), BeamRequest{}, control), Refused);
}

std::optional<std::string> shortened(const std::vector<int>& tiles, int side,
                                     const std::string& moves) {
    Control control;
    return shorten(tiles, side, moves, 2, Clock::now() + std::chrono::seconds(2) * SLOWER, control);
}

// A way of the blank round a square of four cells that the border allows after `before`, played
// on `tiles`: it leaves the blank where it was and turns the square's three tiles.
std::string round_square(const std::vector<int>& tiles, int side, const std::string& before) {
    for (const char* way : {"LURD", "RULD", "LDRU", "RDLU", "ULDR", "URDL", "DLUR", "DRUL"}) {
        std::vector<int> board = tiles;
        if (testing_support::play(board, side, before + way)) return way;
    }
    return "";
}

// A detour that comes back to a board it left is cut out (three times round a square turns its
// tiles back); a stretch that a shorter path between its ends replaces is replaced (twice round is
// once the other way); the answer still solves the board and is never longer.
// Helpers that join while the others meet, at whatever layer is under way: every meeting's step
// runs once, after all its members have come. A helper that took the end of the meeting that
// admitted it for the end of its own first one put the members out of step, and the beam's
// calling thread waited for good for one that had left.
TEST(Rendezvous, HelpersThatJoinLateMeetInStep) {
    constexpr int LAYERS = 40;
    for (int round = 0; round < 400; ++round) {
        Control control;
        Rendezvous rendezvous;
        std::atomic<bool> over{false};
        std::atomic<int> steps{0};
        std::atomic<bool> out_of_step{false};
        auto member = [&](bool helper) {
            const auto is_over = [&] { return over.load(); };
            if (helper && !rendezvous.join(control, is_over)) return;
            // No step runs until this member has come to the next meeting.
            int seen = steps.load();
            while (!over.load()) {
                for (const bool ends_layer : {false, true}) {
                    const bool met = rendezvous.meet(control, ends_layer, [&] {
                        if (++steps >= 2 * LAYERS) over = true;
                    });
                    if (!met) return;
                    if (steps.load() != ++seen) out_of_step = true;
                }
            }
        };
        // Members out of step wait for one another for good: the control stops them.
        std::atomic<bool> done{false};
        std::atomic<bool> hung{false};
        std::jthread watchdog([&] {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!done && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!done) {
                hung = true;
                control.halt();
            }
        });
        std::vector<std::jthread> helpers;
        for (int h = 0; h < 3; ++h) helpers.emplace_back(member, true);
        member(false);
        helpers.clear();
        done = true;
        watchdog.join();
        ASSERT_FALSE(hung) << "round " << round;
        ASSERT_FALSE(out_of_step) << "round " << round;
        EXPECT_EQ(steps, 2 * LAYERS);
    }
}

TEST(Windows, CutReturnsAndReplaceLongWaysRound) {
    const int side = 8;
    const std::vector<int> tiles = walked(side, 60, 4);
    Control control;
    const Result direct = solve(tiles, side, nullptr, Request{}, control);
    ASSERT_EQ(direct.outcome, Outcome::solved);
    const std::string& moves = direct.moves;
    const std::string start = moves.substr(0, moves.size() / 2);
    const std::string way = round_square(tiles, side, start);
    ASSERT_FALSE(way.empty());
    const std::string thrice = start + way + way + way + moves.substr(start.size());
    ASSERT_TRUE(solves(tiles, side, thrice));
    std::optional<std::string> back = shortened(tiles, side, thrice);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), moves.size());
    EXPECT_TRUE(solves(tiles, side, *back));
    // Twice round, then the shortest answer from there.
    const std::string first_way = round_square(tiles, side, "");
    std::vector<int> turned = tiles;
    ASSERT_TRUE(testing_support::play(turned, side, first_way + first_way));
    const Result rest = solve(turned, side, nullptr, Request{}, control);
    const std::string twice = first_way + first_way + rest.moves;
    ASSERT_TRUE(solves(tiles, side, twice));
    back = shortened(tiles, side, twice);
    ASSERT_TRUE(back);
    EXPECT_LE(back->size(), rest.moves.size() + 4);
    EXPECT_TRUE(solves(tiles, side, *back));
    // A shortest answer stays as it is.
    back = shortened(tiles, side, moves);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, moves);
}

TEST(Windows, StopWhenTheControlSaysSo) {
    const std::vector<int> tiles = mixed(12, 9);
    const std::optional<Beamed> answer =
        beamed(tiles, 12, within(std::chrono::milliseconds(200), 2));
    ASSERT_TRUE(answer && answer->found);
    std::atomic<bool> stop{true};
    Control stopped(&stop);
    EXPECT_FALSE(
        shorten(tiles, 12, answer->moves, 2, Clock::now() + std::chrono::seconds(5), stopped));
}

}  // namespace
}  // namespace vexilo::solver
