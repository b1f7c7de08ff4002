#pragma once

// The engine's faults: conditions an operation cannot continue from, which know where they arose.

#include <source_location>
#include <stdexcept>
#include <string>

namespace vexilo {

// A condition an operation cannot continue from. It remembers where it was raised, so that the
// report written on standard error can name the place.
class Fault : public std::runtime_error {
public:
    explicit Fault(const std::string& message,
                   std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}

    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

// Callers match its text word for word.
[[noreturn]] inline void capacity_overflow(
    std::source_location where = std::source_location::current()) {
    throw Fault("capacity overflow", where);
}

}  // namespace vexilo
