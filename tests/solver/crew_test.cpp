#include "solver/crew.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vexilo::solver {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, for a few seconds at most; whether it came to hold.
template <class Condition>
bool soon(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The members that ran, by number.
struct Members {
    std::mutex lock;
    std::set<unsigned> seen;

    void add(unsigned member) {
        const std::lock_guard hold(lock);
        seen.insert(member);
    }
    std::size_t count() {
        const std::lock_guard hold(lock);
        return seen.size();
    }
};

TEST(Crew, AWorkAloneGetsEveryCore) {
    Cores cores(4);
    const Seat seat(cores);
    Control control;
    Members members;
    share(cores, 4, control, [&](unsigned member, auto&) {
        members.add(member);
        // Every member waits for the others, so that all four run at once.
        EXPECT_TRUE(soon([&] { return members.count() == 4; }));
    });
    EXPECT_EQ(members.count(), 4u);
}

TEST(Crew, NoHelperTakesACoreThatAnotherWorkHolds) {
    Cores cores(2);
    const Seat seat(cores);
    const Seat beside(cores);
    Control control;
    Members members;
    share(cores, 2, control, [&](unsigned member, auto& crew) {
        members.add(member);
        for (int part = 0; part < 20 && crew.carry_on(member); ++part)
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(members.count(), 1u);
}

TEST(Crew, AHelperGivesItsCoreBackWhenAnotherWorkStarts) {
    Cores cores(2);
    const Seat seat(cores);
    Control control;
    std::optional<Seat> beside;
    std::atomic<bool> helping{false};
    std::atomic<bool> left{false};
    share(cores, 2, control, [&](unsigned member, auto& crew) {
        if (member == 0) {
            ASSERT_TRUE(soon([&] { return helping.load(); }));
            beside.emplace(cores);
            EXPECT_TRUE(soon([&] { return left.load(); }));
            return;
        }
        helping = true;
        while (crew.carry_on(member)) std::this_thread::sleep_for(1ms);
        left = true;
    });
    EXPECT_TRUE(left);
    // Its core went back: the other work holds the one the helper had.
    EXPECT_FALSE(cores.take());
}

TEST(Crew, ACoreFreedWhileTheWorkRunsGetsAHelper) {
    Cores cores(2);
    const Seat seat(cores);
    std::optional<Seat> beside(std::in_place, cores);
    Control control;
    std::atomic<bool> helped{false};
    share(cores, 2, control, [&](unsigned member, auto& crew) {
        if (member != 0) {
            helped = true;
            return;
        }
        crew.carry_on(member);
        EXPECT_FALSE(helped);
        beside.reset();
        EXPECT_TRUE(soon([&] {
            crew.carry_on(member);
            return helped.load();
        }));
    });
    EXPECT_TRUE(helped);
}

// A level of a table's build with fewer parts than threads: the helpers that come late find
// nothing, and leave at once. Replacing them started threads by the hundred thousand a build.
TEST(Crew, AHelperThatLeavesAtOnceIsNotReplacedInTheSameCall) {
    Control control;
    std::atomic<unsigned> started{0};
    share(16, control, [&](unsigned member) {
        if (member != 0) ++started;
    });
    EXPECT_LE(started, 15u);
}

TEST(Crew, AHelpersFailureIsThrownOnTheCallingThreadOnceAllHaveFinished) {
    Control control;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    EXPECT_THROW(share(3, control,
                       [&](unsigned member) {
                           ++started;
                           if (member == 1) throw std::runtime_error("helper");
                           EXPECT_TRUE(soon([&] { return control.stopped(); }));
                           ++finished;
                       }),
                 std::runtime_error);
    // Member 2 is not started once member 1 has failed, which it may have done already; every
    // member that started but the failed one has finished.
    EXPECT_GE(started, 2);
    EXPECT_EQ(finished, started - 1);
}

}  // namespace
}  // namespace vexilo::solver
