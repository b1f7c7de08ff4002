#include "solver/search.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "solver/control.hpp"
#include "solver/crew.hpp"
#include "solver/databases.hpp"
#include "solver/tables.hpp"
#include "tests/solver/support.hpp"

namespace vexilo::solver {
namespace {

using testing_support::SLOWER;
using testing_support::solves;
using testing_support::walked;

// Tables of small groups, built in memory in moments: a weak estimate, so that searches are
// large enough to be shared among threads.
const Tables& small_tables(int side) {
    static const Tables four = [] {
        Control control;
        return std::move(load_tables(4, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, "", 2,
                                     control, [](const LoadProgress&) {})
                             ->tables);
    }();
    static const Tables five = [] {
        Control control;
        return std::move(
            load_tables(5, {{1, 2, 3, 6}, {4, 5, 9, 10}, {11, 16, 21, 22}, {13, 18, 19, 20}}, "", 2,
                        control, [](const LoadProgress&) {})
                ->tables);
    }();
    return side == 4 ? four : five;
}

Result solved(const std::vector<int>& tiles, int side, const Tables* tables, Request request) {
    Control control;
    return solve(tiles, side, tables, request, control);
}

Request with_threads(unsigned threads) {
    Request request;
    request.threads = threads;
    return request;
}

// A search given `time`, or as much longer as the build is slower.
Request within(std::chrono::milliseconds time, unsigned threads, int shorter_than = 0) {
    Request request = with_threads(threads);
    request.time = time * SLOWER;
    request.shorter_than = shorter_than;
    return request;
}

// Boards far enough from the goal that the last rounds take millions of states, and are cut
// into parts for the threads.
TEST(Exact, SeveralThreadsFindSolutionsAsShortAsOneDoes) {
    for (const std::uint32_t seed : {2u, 9u}) {
        const std::vector<int> tiles = walked(4, 200, seed);
        const Result alone = solved(tiles, 4, &small_tables(4), with_threads(1));
        const Result shared = solved(tiles, 4, &small_tables(4), with_threads(4));
        ASSERT_EQ(alone.outcome, Outcome::solved);
        ASSERT_EQ(shared.outcome, Outcome::solved);
        EXPECT_GT(alone.states, 1'000'000u) << "too small a search to be shared";
        EXPECT_EQ(shared.moves.size(), alone.moves.size()) << seed;
        EXPECT_TRUE(alone.shortest && shared.shortest);
        EXPECT_EQ(shared.bound, static_cast<int>(shared.moves.size()));
        EXPECT_TRUE(solves(tiles, 4, alone.moves));
        EXPECT_TRUE(solves(tiles, 4, shared.moves));
    }
}

// Other searches that start and end beside it take its helpers' cores and give them back, so that
// helpers leave and join while its rounds run: none of its parts is lost or searched twice over.
// Looking for a solution shorter than the shortest, it searches every round to its end, the
// same states whoever takes its parts.
TEST(Exact, ASearchThatSharesItsCoresWithOthersSearchesEachPartOnce) {
    const std::vector<int> tiles = walked(4, 200, 2);
    const Result shortest = solved(tiles, 4, &small_tables(4), with_threads(1));
    ASSERT_EQ(shortest.outcome, Outcome::solved);
    Request request = with_threads(4);
    request.shorter_than = static_cast<int>(shortest.moves.size());
    const Result own = solved(tiles, 4, &small_tables(4), request);
    Cores cores(4);
    std::atomic<bool> done{false};
    std::jthread beside([&] {
        while (!done) {
            {
                const Seat seat(cores);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    request.cores = &cores;
    const Result shared = solved(tiles, 4, &small_tables(4), request);
    done = true;
    EXPECT_EQ(own.outcome, Outcome::gave_up);
    EXPECT_EQ(shared.outcome, Outcome::gave_up);
    EXPECT_GT(own.states, 1'000'000u) << "too small a search to be shared";
    EXPECT_EQ(shared.states, own.states);
}

TEST(Exact, TheSameSearchOnEveryEstimateGivesTheSameLength) {
    const std::vector<int> tiles = walked(4, 40, 9);
    const Result by_tables = solved(tiles, 4, &small_tables(4), with_threads(2));
    const Result by_lines = solved(tiles, 4, nullptr, with_threads(2));
    EXPECT_EQ(by_tables.moves.size(), by_lines.moves.size());
    EXPECT_TRUE(solves(tiles, 4, by_lines.moves));
}

// Tables whose every entry is the largest there is, the solved placement's too: the search ends
// at the solved board, which the board itself says, even though no estimate is 0.
TEST(Exact, TheSolvedBoardEndsTheSearchWhateverTheTablesSay) {
    Tables wrong;
    wrong.side = 4;
    for (const std::vector<int>& tiles :
         std::vector<std::vector<int>>{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}) {
        wrong.patterns.push_back({4, tiles});
        Database database(database_size(wrong.patterns.back()));
        for (std::uint64_t index = 0; index < database.entries(); ++index) {
            database.put(index, MAX_ENTRY);
        }
        wrong.databases.push_back(std::move(database));
    }
    const std::vector<int> tiles = walked(4, 12, 3);
    const Result result = solved(tiles, 4, &wrong, with_threads(1));
    ASSERT_EQ(result.outcome, Outcome::solved);
    EXPECT_TRUE(solves(tiles, 4, result.moves));
}

// Exact to the state: the search gives up once it has looked at one state more than its budget.
TEST(Exact, ABudgetOfStatesEndsTheSearchAtItsLastState) {
    const std::vector<int> tiles = walked(4, 40, 4);
    const Result free = solved(tiles, 4, &small_tables(4), with_threads(1));
    ASSERT_EQ(free.outcome, Outcome::solved);
    Request request = with_threads(4);
    request.budget = free.states;
    const Result enough = solved(tiles, 4, &small_tables(4), request);
    EXPECT_EQ(enough.outcome, Outcome::solved);
    EXPECT_EQ(enough.moves, free.moves);
    request.budget = free.states - 1;
    const Result short_of_it = solved(tiles, 4, &small_tables(4), request);
    EXPECT_EQ(short_of_it.outcome, Outcome::gave_up);
    EXPECT_EQ(short_of_it.states, free.states);
}

// The proof that no solution is shorter than asked takes several rounds here: the board's start
// estimate is well below its shortest length.
TEST(Exact, NoSolutionShorterThanAskedIsAGiveUpThatSaysSo) {
    const std::vector<int> tiles = walked(4, 200, 2);
    const Result free = solved(tiles, 4, &small_tables(4), with_threads(2));
    const int length = static_cast<int>(free.moves.size());
    Request first_state;
    first_state.budget = 1;
    ASSERT_LT(solved(tiles, 4, &small_tables(4), first_state).bound, length - 4);
    Request request = with_threads(2);
    request.shorter_than = length;
    const Result none = solved(tiles, 4, &small_tables(4), request);
    EXPECT_EQ(none.outcome, Outcome::gave_up);
    EXPECT_EQ(none.bound, length);
    request.shorter_than = length + 1;
    EXPECT_EQ(solved(tiles, 4, &small_tables(4), request).moves, free.moves);
}

// A search asked for a solution shorter than the shortest looks at every state under each of its
// bounds, so it looks at as many on several threads, which share its large rounds out in parts,
// as on one: a part left out, or searched twice, changes the count. The exact search and the
// weighted rounds cut their rounds alike.
TEST(Exact, ASharedRoundLooksAtEveryStateOfItOnce) {
    const std::vector<std::pair<int, std::vector<int>>> boards = {{4, walked(4, 200, 2)},
                                                                  {5, walked(5, 60, 1)}};
    for (const auto& [side, tiles] : boards) {
        const Result free = solved(tiles, side, &small_tables(side), with_threads(1));
        ASSERT_TRUE(free.shortest);
        for (const auto time : {std::chrono::milliseconds(0), std::chrono::milliseconds(60000)}) {
            Request request = within(time, 1, static_cast<int>(free.moves.size()));
            const Result alone = solved(tiles, side, &small_tables(side), request);
            request.threads = 4;
            const Result shared = solved(tiles, side, &small_tables(side), request);
            ASSERT_EQ(alone.outcome, Outcome::gave_up) << side << ", " << time.count() << " ms";
            ASSERT_EQ(shared.outcome, Outcome::gave_up) << side << ", " << time.count() << " ms";
            EXPECT_GT(alone.states, 1'000'000u) << "too small a search to be shared";
            EXPECT_EQ(shared.states, alone.states) << side << ", " << time.count() << " ms";
        }
    }
}

// Never shorter than the bound it reports, never as long as the answer it is to beat; the bound
// is the start estimate at least, and an answer it proves shortest is one.
TEST(NearShortest, KeepsItsBounds) {
    Request first_state;
    first_state.budget = 1;
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        const std::vector<int> tiles = walked(5, 120, seed);
        const Result result =
            solved(tiles, 5, &small_tables(5), within(std::chrono::milliseconds(1000), 4, 200));
        ASSERT_EQ(result.outcome, Outcome::solved) << seed;
        EXPECT_TRUE(solves(tiles, 5, result.moves));
        EXPECT_LT(result.moves.size(), 200u);
        EXPECT_GE(static_cast<int>(result.moves.size()), result.bound);
        EXPECT_GE(result.bound, solved(tiles, 5, &small_tables(5), first_state).bound);
    }
    const std::vector<int> near = walked(5, 20, 8);
    const Result exact = solved(near, 5, &small_tables(5), with_threads(2));
    const Result quick =
        solved(near, 5, &small_tables(5), within(std::chrono::milliseconds(2000), 2));
    EXPECT_TRUE(quick.shortest);
    EXPECT_EQ(quick.moves.size(), exact.moves.size());
    EXPECT_EQ(quick.bound, static_cast<int>(quick.moves.size()));
}

// A board these tables would take minutes to prove: the search ends when its time is up, on
// one thread or several. A loaded machine may run it late, so the margin is wide.
TEST(NearShortest, EndsWhenItsTimeIsUp) {
    const std::vector<int> far = walked(5, 1000, 5);
    const Tables& tables = small_tables(5);
    for (const unsigned threads : {1u, 4u}) {
        const auto started = std::chrono::steady_clock::now();
        const Result result =
            solved(far, 5, &tables, within(std::chrono::milliseconds(300), threads));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_NE(result.outcome, Outcome::stopped);
        EXPECT_FALSE(result.shortest);
        EXPECT_LT(took, std::chrono::milliseconds(2500) * SLOWER) << threads;
    }
}

// What a near-shortest search may say of a board whose shortest length is `length`.
void expect_no_more_than_proven(const Result& result, const std::vector<int>& tiles, int length,
                                const ::testing::Message& where) {
    EXPECT_LE(result.bound, length) << where;
    if (result.outcome != Outcome::solved) return;
    const int moves = static_cast<int>(result.moves.size());
    EXPECT_TRUE(solves(tiles, 5, result.moves)) << where;
    EXPECT_GE(moves, length) << where;
    if (result.shortest) {
        EXPECT_EQ(moves, length) << where;
        EXPECT_EQ(result.bound, length) << where;
    } else {
        EXPECT_LT(result.bound, moves) << where;
    }
}

// Boards of random walks whose shortest length the exact search proves in moments, most of them
// first answered by the weighted rounds at some moves more: wherever the search ends, it claims
// no more than the exact search proves. Budgets of states end it on one thread at points spread
// over its rounds, the same points every run; times end it on several threads. Given time enough,
// it ends by proving its answer shortest, not by its time.
TEST(NearShortest, ClaimsNoMoreThanTheExactSearchProves) {
    const std::vector<std::pair<int, std::uint32_t>> walks = {
        {40, 1}, {50, 24}, {50, 27}, {60, 22}, {60, 27}, {80, 12}, {80, 23}, {90, 12}, {90, 24}};
    for (const auto& [steps, seed] : walks) {
        const std::vector<int> tiles = walked(5, steps, seed);
        const Result exact = solved(tiles, 5, &small_tables(5), with_threads(1));
        ASSERT_TRUE(exact.shortest);
        const int length = static_cast<int>(exact.moves.size());
        const Result whole = solved(tiles, 5, &small_tables(5), within(std::chrono::minutes(1), 1));
        expect_no_more_than_proven(whole, tiles, length,
                                   ::testing::Message() << steps << " steps, seed " << seed);
        ASSERT_TRUE(whole.shortest);
        for (std::uint64_t budget = 64; budget < whole.states; budget *= 2) {
            Request request = within(std::chrono::minutes(1), 1);
            request.budget = budget;
            expect_no_more_than_proven(
                solved(tiles, 5, &small_tables(5), request), tiles, length,
                ::testing::Message() << steps << " steps, seed " << seed << ", budget " << budget);
        }
        for (const auto time : {std::chrono::milliseconds(2), std::chrono::milliseconds(20),
                                std::chrono::milliseconds(60000)}) {
            const Result result = solved(tiles, 5, &small_tables(5), within(time, 4));
            const auto where = ::testing::Message()
                               << steps << " steps, seed " << seed << ", " << time.count() << " ms";
            expect_no_more_than_proven(result, tiles, length, where);
            if (time.count() > 1000) {
                EXPECT_TRUE(result.shortest) << where;
            }
        }
    }
}

// Asked for an answer shorter than a length, the search gives none that long, from well above
// the shortest length down to it. A budget of states ends the search at a fixed point, as early
// as the first weighted round's answer, which is the longest it finds.
TEST(NearShortest, NeverAnswersAsLongAsItWasAskedToBeat) {
    const std::vector<int> tiles = walked(5, 60, 6);
    const Result exact = solved(tiles, 5, &small_tables(5), with_threads(1));
    const int length = static_cast<int>(exact.moves.size());
    Request first_answer = within(std::chrono::milliseconds(60000), 1);
    first_answer.budget = 1000;
    const Result first = solved(tiles, 5, &small_tables(5), first_answer);
    ASSERT_EQ(first.outcome, Outcome::solved);
    const int longest = static_cast<int>(first.moves.size());
    ASSERT_GT(longest, length + 4) << "the first answer is the shortest already";
    for (const int shorter_than : {longest + 1, longest, length + 4, length + 2, length + 1}) {
        for (const std::uint64_t budget : {1'000u, 10'000u, 100'000u, 0u}) {
            Request request = within(std::chrono::milliseconds(60000), 4, shorter_than);
            request.budget = budget;
            const Result result = solved(tiles, 5, &small_tables(5), request);
            const auto where = ::testing::Message()
                               << "shorter than " << shorter_than << ", budget " << budget;
            if (budget == 0) {
                ASSERT_EQ(result.outcome, Outcome::solved) << where;
            }
            if (result.outcome != Outcome::solved) continue;
            EXPECT_LT(static_cast<int>(result.moves.size()), shorter_than) << where;
            EXPECT_TRUE(solves(tiles, 5, result.moves)) << where;
        }
    }
}

TEST(NearShortest, AnAnswerNotShorterThanAskedIsNone) {
    const std::vector<int> tiles = walked(5, 20, 8);
    const Result exact = solved(tiles, 5, &small_tables(5), with_threads(2));
    const int length = static_cast<int>(exact.moves.size());
    const Result none =
        solved(tiles, 5, &small_tables(5), within(std::chrono::milliseconds(300), 2, length));
    EXPECT_EQ(none.outcome, Outcome::gave_up);
    EXPECT_TRUE(none.moves.empty());
    EXPECT_EQ(none.bound, length);
}

// A flag set from another thread stops each kind of search, shared among threads or not, within
// a fraction of a second of being set.
TEST(Stop, AFlagSetFromAnotherThreadEndsTheSearchSoon) {
    using Clock = std::chrono::steady_clock;
    const std::vector<int> far = walked(5, 1000, 3);
    const Tables& tables = small_tables(5);
    for (const auto& request :
         {with_threads(1), with_threads(4), within(std::chrono::seconds(30), 4)}) {
        testing_support::StopLater stop(std::chrono::milliseconds(300));
        Control control(&stop.flag());
        const Result result = solve(far, 5, &tables, request, control);
        const Clock::time_point ended = Clock::now();
        EXPECT_EQ(result.outcome, Outcome::stopped);
        EXPECT_LT(stop.since_set(ended), std::chrono::milliseconds(300));
    }
}

}  // namespace
}  // namespace vexilo::solver
