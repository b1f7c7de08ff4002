#include "clock.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fault.hpp"

namespace vexilo {

ClockReading realtime_clock() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        throw Fault(std::string("cannot read the real-time clock: ") + std::strerror(errno));
    }
    return {ts.tv_sec, ts.tv_nsec};
}

MillisStamp to_millis(ClockReading reading) {
    using Wide = __int128;
    constexpr Wide NANOS_PER_SECOND = 1'000'000'000;
    if (reading.seconds < 0) {
        // Up to 2^63 whole seconds: one more than a signed 64-bit count holds.
        const Wide before = -(Wide{reading.seconds} * NANOS_PER_SECOND + reading.nanoseconds);
        char rendering[96];
        std::snprintf(rendering, sizeof rendering,
                      "the clock reads %llu.%09llu s before the Unix epoch",
                      static_cast<unsigned long long>(before / NANOS_PER_SECOND),
                      static_cast<unsigned long long>(before % NANOS_PER_SECOND));
        // Callers match the text up to the colon word for word.
        throw Fault(std::string("Time went backwards: ") + rendering);
    }
    return MillisStamp(reading.seconds) * 1000 + MillisStamp(reading.nanoseconds / 1'000'000);
}

}  // namespace vexilo
