#include "clock.hpp"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fault.hpp"

namespace vexilo {

namespace {

// Writes `value` in decimal just before `end`; returns where the digits start.
template <class Unsigned>
char* decimal_before(char* end, Unsigned value) noexcept {
    do {
        *--end = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return end;
}

// Writes `ms` as hours:minutes:seconds just before `end`; returns where the text starts.
template <class Unsigned>
char* hours_minutes_seconds_before(char* end, Unsigned ms) noexcept {
    // One division of the wide count gives whole seconds; what lies within the hour is split in
    // 32 bits.
    const Unsigned seconds = ms / 1'000;
    const auto within_hour = static_cast<std::uint32_t>(seconds % 3'600);
    char* start = decimal_before(end, within_hour % 60);
    *--start = ':';
    start = decimal_before(start, within_hour / 60);
    *--start = ':';
    return decimal_before(start, seconds / 3'600);
}

}  // namespace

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

ElapsedText elapsed_text(MillisStamp elapsed) {
    ElapsedText text;
    char* const end = text.bytes_.data() + text.bytes_.size();
    // A 128-bit division costs many times a 64-bit one, and any real elapsed time fits 64 bits.
    const char* const start = elapsed <= UINT64_MAX ? hours_minutes_seconds_before(
                                                          end, static_cast<std::uint64_t>(elapsed))
                                                    : hours_minutes_seconds_before(end, elapsed);
    text.start_ = static_cast<std::size_t>(start - text.bytes_.data());
    return text;
}

}  // namespace vexilo
