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

    // A time after which the operation should finish with what it has: from then on expired()
    // holds, once poll() has seen the clock. The calling thread.
    void expire_at(std::chrono::steady_clock::time_point when) noexcept { deadline_ = when; }
    // Any thread.
    bool expired() const noexcept { return expired_.load(std::memory_order_relaxed); }

    // Runs the hook if POLL_INTERVAL has passed since it last ran. Only the thread that started
    // the operation calls it; the hook may take the interpreter lock back, so nothing on the way
    // here may be noexcept or catch what it throws.
    void poll() {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) expired_.store(true, std::memory_order_relaxed);
        if (!hook_) return;
        if (now - last_ < POLL_INTERVAL) return;
        last_ = now;
        if (!hook_()) halt();
    }

private:
    const std::atomic<bool>* stop_;
    Hook hook_;
    std::atomic<bool> halted_{false};
    std::atomic<bool> expired_{false};
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace vexilo::solver
