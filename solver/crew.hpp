#pragma once

// Work shared among threads: the calling thread and as many helpers as can be started.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "control.hpp"

namespace vexilo::solver {

// How many threads, of `wanted`, the process has the address space for. A thread reserves its
// stack and, on its first allocation, a heap of its own (64 MiB, the C library's arena). Past a
// limit on the address space a thread that cannot get them may end the process rather than fail
// to start, so no more are started than the limit leaves room for, beside what the work needs.
inline unsigned affordable_threads(unsigned wanted) {
    constexpr std::uint64_t MIB = 1 << 20;
    constexpr std::uint64_t ARENA = 64 * MIB;
    constexpr std::uint64_t KEPT_FOR_THE_WORK = 256 * MIB;
    struct rlimit space;
    if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
    struct rlimit stack;
    std::uint64_t stack_size = 8 * MIB;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) {
        stack_size = std::max<std::uint64_t>(stack.rlim_cur, MIB);
    }
    // The first number of /proc/self/statm is the pages the process has mapped.
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t needed = used + KEPT_FOR_THE_WORK;
    if (needed >= space.rlim_cur) return 1;
    const std::uint64_t helpers = (space.rlim_cur - needed) / (stack_size + ARENA);
    return static_cast<unsigned>(std::min<std::uint64_t>(wanted, 1 + helpers));
}

// Runs `work(member)` on up to `size` threads: member 0 on the calling thread, the others on
// helpers. A helper that cannot be started (the process may be out of threads, or of address
// space for their stacks) is left out, so the members must claim their work rather than be
// given it: those that run take what the missing ones would have. Once its own work is done, the
// calling thread polls `control` until the helpers finish. If any member fails, `control` is
// halted so that the others stop soon, and the first helper's exception is thrown here once all
// have finished. Returns how many threads worked.
//
// The calling thread waits in short slices, so that a deadline that poll() watches is seen soon.
template <class Work>
unsigned share(unsigned size, Control& control, Work&& work) {
    std::mutex lock;
    std::condition_variable finished;
    unsigned running = 0;
    std::exception_ptr failure;
    auto helper = [&](unsigned member) {
        try {
            work(member);
        } catch (...) {
            const std::lock_guard hold(lock);
            if (!failure) failure = std::current_exception();
            control.halt();
        }
        const std::lock_guard hold(lock);
        --running;
        finished.notify_one();
    };
    std::vector<std::jthread> helpers;
    // Destroyed before the helpers are joined: a calling thread that leaves by an exception (a
    // hook's, in poll) stops them first.
    struct Halt {
        Control& control;
        bool done = false;
        ~Halt() {
            if (!done) control.halt();
        }
    } halt{control};
    const unsigned affordable = affordable_threads(size);
    for (unsigned member = 1; member < affordable; ++member) {
        {
            const std::lock_guard hold(lock);
            ++running;
        }
        try {
            helpers.emplace_back(helper, member);
        } catch (const std::system_error&) {
            const std::lock_guard hold(lock);
            --running;
            break;
        }
    }
    const auto members = static_cast<unsigned>(helpers.size()) + 1;
    work(0u);
    {
        std::unique_lock hold(lock);
        while (running > 0) {
            finished.wait_for(hold, std::chrono::milliseconds(1));
            hold.unlock();
            control.poll();
            hold.lock();
        }
    }
    halt.done = true;
    helpers.clear();
    if (failure) std::rethrow_exception(failure);
    return members;
}

}  // namespace vexilo::solver
