#pragma once

// What a long operation of the solver (a search, a build) looks at while it runs.

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace vexilo::solver {

// How often the calling thread runs an operation's hook, at the least.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{20};

// A caller's stop flag, which any thread may set, and a hook that the thread that started the
// operation runs every POLL_INTERVAL or so while it works: to check for signals, say. The hook
// returns false to stop the operation. An operation stops soon after either asks it to.
class Control {
public:
    using Hook = std::function<bool()>;

    explicit Control(const std::atomic<bool>* stop = nullptr, Hook hook = {})
        : stop_(stop), hook_(std::move(hook)) {}
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Whether the operation should stop. Any thread.
    bool stopped() const noexcept {
        return halted_.load(std::memory_order_relaxed) ||
               (stop_ != nullptr && stop_->load(std::memory_order_relaxed));
    }

    // Stops the operation: its other threads see it stopped. Any thread.
    void halt() noexcept { halted_.store(true, std::memory_order_relaxed); }

    // A time after which the operation should finish with what it has, in place of any before:
    // from then on expired() holds, once poll() has seen the clock. The calling thread, while no
    // other works.
    void expire_at(std::chrono::steady_clock::time_point when) noexcept {
        deadline_ = when;
        expired_.store(false, std::memory_order_relaxed);
    }
    // Any thread.
    bool expired() const noexcept { return expired_.load(std::memory_order_relaxed); }

    // Runs the hook if POLL_INTERVAL has passed since it last ran. Only the thread that started
    // the operation calls it. The hook may take the interpreter lock back, and CPython ends a
    // daemon thread that does so during shutdown by a forced unwind from inside the hook. So on
    // the way from the operation's start to here nothing may be noexcept (no destructor may call
    // this), no catch may keep what passes (a catch (...) rethrows), and what is destroyed on the
    // way may wait only for helper threads, which stop once the hook has failed to answer.
    void poll() {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) expired_.store(true, std::memory_order_relaxed);
        if (!hook_) return;
        if (now - last_ < POLL_INTERVAL) return;
        last_ = now;
        ask_hook();
    }

private:
    // Out of line: searches inline poll() into their hottest loop.
    [[gnu::noinline]] void ask_hook() {
        struct Unanswered {
            std::atomic<bool>& halted;
            bool answered = false;
            ~Unanswered() {
                if (!answered) halted.store(true, std::memory_order_relaxed);
            }
        } unanswered{halted_};
        const bool go_on = hook_();
        unanswered.answered = true;
        if (!go_on) halted_.store(true, std::memory_order_relaxed);
    }

    const std::atomic<bool>* stop_;
    Hook hook_;
    std::atomic<bool> halted_{false};
    std::atomic<bool> expired_{false};
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace vexilo::solver
