#pragma once

#include <string>

#include "engine/clock.hpp"
#include "engine/fault.hpp"

namespace vexilo::testing_support {

// A clock the test sets by hand; it counts its readings so a test can tell whether one was taken.
struct FakeClock {
    static inline ClockReading reading{};
    static inline int reads = 0;

    static ClockReading read() {
        ++reads;
        return reading;
    }

    static void set(ClockReading r) {
        reading = r;
        reads = 0;
    }
};

// The reading that converts to `ms`, with a sub-millisecond part the conversion must drop.
inline ClockReading at_millis(MillisStamp ms) {
    return {static_cast<std::int64_t>(ms / 1000),
            static_cast<std::int64_t>(ms % 1000) * 1'000'000 + 456'789};
}

// The message of the fault `action` raises, or "no fault".
template <class Action>
std::string fault_message(Action&& action) {
    try {
        action();
    } catch (const Fault& fault) {
        return fault.what();
    }
    return "no fault";
}

}  // namespace vexilo::testing_support
