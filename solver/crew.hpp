#pragma once

// The threads a process may run, and work shared among them: the calling thread and as many
// helpers as can be started.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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
