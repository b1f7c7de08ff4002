#pragma once

// The threads a process may run, and work shared among them: the calling thread and as many
// helpers as can be started.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "control.hpp"

namespace vexilo::solver {

// The threads this process may run on: its CPU affinity, not the machine's processor count.
unsigned usable_cores() noexcept;

// How many threads, of `wanted`, the process has the address space for. A thread reserves its
// stack and, on its first allocation, a heap of its own (64 MiB, the C library's arena). Past a
// limit on the address space a thread that cannot get them may end the process rather than fail
// to start, so no more are started than the limit leaves room for, beside what the work needs.
unsigned affordable_threads(unsigned wanted);

// Cores shared by the searches that run at the same time. Each holds one for its own thread
// while it runs (a Seat), counted even past the number there are, and takes more for helpers only
// while some are free; a helper gives its core back once more are held than there are, so that a
// search that starts gets one soon and no core idles while some search could use it.
class Cores {
public:
    explicit Cores(unsigned count) noexcept : count_(std::max(1u, count)) {}
    Cores(const Cores&) = delete;
    Cores& operator=(const Cores&) = delete;

    unsigned count() const noexcept { return count_; }

    // A core for a helper, if one is free.
    bool take() noexcept {
        unsigned used = used_.load(std::memory_order_relaxed);
        while (used < count_) {
            if (used_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed)) return true;
        }
        return false;
    }

    // Gives one back if more are held than there are; whether it did.
    bool give_back_if_crowded() noexcept {
        unsigned used = used_.load(std::memory_order_relaxed);
        while (used > count_) {
            if (used_.compare_exchange_weak(used, used - 1, std::memory_order_relaxed)) return true;
        }
        return false;
    }

    // A core taken even if none is free: a seat's.
    void hold() noexcept { used_.fetch_add(1, std::memory_order_relaxed); }

    void give_back() noexcept { used_.fetch_sub(1, std::memory_order_relaxed); }

private:
    const unsigned count_;
    std::atomic<unsigned> used_{0};
};

// A thread's own core of `cores`, held while the seat lives, even if none was free.
class Seat {
public:
    explicit Seat(Cores& cores) noexcept : cores_(cores) { cores_.hold(); }
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;
    ~Seat() { cores_.give_back(); }

private:
    Cores& cores_;
};

// Threads that share a piece of work: the calling thread, member 0, which holds a seat of its
// own, and helpers, each on a core taken from `cores` while one is free, up to `size` members at
// once. Helpers that cannot be started (the process may be out of threads, or of address space
// for their stacks) are left out, and helpers come and go while the work runs, so the members
// must claim their work rather than be given it. A member's number, below `size`, is its own
// while it runs; a helper that comes later may have the number of one that left.
template <class Work>
class Crew {
public:
    Crew(Cores& cores, unsigned size, Control& control, Work& work)
        : cores_(cores),
          size_(affordable_threads(size)),
          control_(control),
          work_(work),
          seated_(size_, 0),
          gave_back_(size_, 0),
          helpers_(size_) {}
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Asked by each member before it claims more work. Member 0 starts helpers on the cores
    // free now, and goes on. A helper goes on unless more cores are held than there are: it then
    // gives its own back, and claims no more.
    bool carry_on(unsigned member) {
        if (member == 0) {
            recruit();
            return true;
        }
        if (!cores_.give_back_if_crowded()) return true;
        gave_back_[member] = 1;
        return false;
    }

    // Runs `work(member, crew)` on the calling thread, and on helpers started for the cores
    // free now and whenever member 0 asks carry_on. Once its own work is done, the calling
    // thread polls `control` until the helpers finish, in short slices, so that a deadline that
    // poll() watches is seen soon. If any member fails, `control` is halted so that the others
    // stop soon, and the first helper's exception is thrown here once all have finished.
    void run() {
        // Destroyed before the helpers are joined: a calling thread that leaves by an exception
        // (a hook's, in poll) stops them first.
        struct Halt {
            Control& control;
            bool done = false;
            ~Halt() {
                if (!done) control.halt();
            }
        } halt{control_};
        recruit();
        work_(0u, *this);
        {
            std::unique_lock hold(lock_);
            while (running_ > 0) {
                finished_.wait_for(hold, std::chrono::milliseconds(1));
                hold.unlock();
                control_.poll();
                hold.lock();
            }
        }
        halt.done = true;
        helpers_.clear();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // Starts a helper on each core free now, once for each member number that no helper has:
    // one that found no work left and has gone already is not replaced in the same call, or the
    // calling thread would start threads without end while the last parts of the work run. The
    // calling thread's.
    void recruit() {
        for (unsigned member = 1; member < size_; ++member) {
            if (!startable_ || control_.stopped()) return;
            {
                // Only this thread seats a helper: a number free now stays free until it does.
                const std::lock_guard hold(lock_);
                if (seated_[member] != 0) continue;
            }
            if (!cores_.take()) return;
            {
                const std::lock_guard hold(lock_);
                seated_[member] = 1;
                ++running_;
            }
            gave_back_[member] = 0;
            try {
                // Joins the helper that had the number, which has left.
                helpers_[member] = std::jthread([this, member] { help(member); });
            } catch (const std::system_error&) {
                {
                    const std::lock_guard hold(lock_);
                    seated_[member] = 0;
                    --running_;
                }
                cores_.give_back();
                startable_ = false;
            }
        }
    }

    void help(unsigned member) {
        try {
            work_(member, *this);
        } catch (...) {
            const std::lock_guard hold(lock_);
            if (!failure_) failure_ = std::current_exception();
            control_.halt();
        }
        if (gave_back_[member] == 0) cores_.give_back();
        const std::lock_guard hold(lock_);
        seated_[member] = 0;
        --running_;
        finished_.notify_one();
    }

    Cores& cores_;
    const unsigned size_;
    Control& control_;
    Work& work_;
    // Whether more helpers may be started: false once one could not be.
    bool startable_ = true;
    std::mutex lock_;
    std::condition_variable finished_;
    // Per member number, whether a helper has it; and how many helpers run.
    std::vector<unsigned char> seated_;
    unsigned running_ = 0;
    std::exception_ptr failure_;
    // Per member number, whether its helper gave its core back; written by that helper only,
    // once it runs.
    std::vector<unsigned char> gave_back_;
    // Last, so that they are joined before what they use goes.
    std::vector<std::jthread> helpers_;
};

// Runs `work(member, crew)` as Crew::run does, the calling thread seated by its caller.
template <class Work>
void share(Cores& cores, unsigned size, Control& control, Work&& work) {
    Crew<std::remove_reference_t<Work>> crew(cores, size, control, work);
    crew.run();
}

// Runs `work(member)` on up to `size` threads at once: member 0 on the calling thread, the
// others on helpers, as Crew::run does.
template <class Work>
void share(unsigned size, Control& control, Work&& work) {
    Cores cores(size);
    const Seat seat(cores);
    share(cores, size, control, [&](unsigned member, auto&) { work(member); });
}

}  // namespace vexilo::solver
