#pragma once

// Time stamps: the real-time clock's readings as milliseconds since the epoch, and an elapsed
// time as hours:minutes:seconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexilo {

// Whole milliseconds since the Unix epoch; wide enough for any reading of the clock.
using MillisStamp = unsigned __int128;

// One reading of a real-time clock, as clock_gettime gives it: seconds may be negative, nanoseconds
// lie in 0 .. 999 999 999.
struct ClockReading {
    std::int64_t seconds;
    std::int64_t nanoseconds;
};

// Where time stamps come from; tests hand in fixed readings.
using Clock = ClockReading (*)();

// The system's real-time clock (CLOCK_REALTIME).
ClockReading realtime_clock();

// The reading as a stamp, sub-millisecond part dropped; a reading before the epoch is the
// "Time went backwards" fault.
MillisStamp to_millis(ClockReading reading);

inline MillisStamp now_millis(Clock clock = realtime_clock) {
    return to_millis(clock());
}

// The text of an elapsed time, held in the object itself: the text of any MillisStamp fits, and
// reading the clock allocates nothing.
class ElapsedText {
public:
    std::string_view view() const noexcept {
        return {bytes_.data() + start_, bytes_.size() - start_};
    }

private:
    friend ElapsedText elapsed_text(MillisStamp elapsed);

    // 2^128 milliseconds are fewer than 10^33 hours: 33 digits, the two colons, two digits each
    // for the minutes and the seconds.
    std::array<char, 40> bytes_{};
    std::size_t start_ = bytes_.size();
};

// `elapsed` milliseconds as hours:minutes:seconds in plain decimal, the part below a second
// dropped: 3 723 999 is "1:2:3". Hours go on past 24.
ElapsedText elapsed_text(MillisStamp elapsed);

}  // namespace vexilo
