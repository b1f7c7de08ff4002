#include "random.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "fault.hpp"

namespace vexilo {

std::array<std::uint32_t, 4> os_seed(EntropySource source) {
    std::array<std::uint32_t, 4> seed{};
    auto* bytes = reinterpret_cast<unsigned char*>(seed.data());
    std::size_t filled = 0;
    while (filled < sizeof seed) {
        const ssize_t got = source(bytes + filled, sizeof seed - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : EIO;
            throw Fault(std::string("the per-thread random generator failed to initialise: ") +
                        std::strerror(error));
        }
        filled += static_cast<std::size_t>(got);
    }
    return seed;
}

namespace {

// Unmade until the thread's first use. Plain storage that needs no guard on each use, unlike a
// thread_local with a constructor.
thread_local std::optional<Generator> generator;

// In a forked child only the thread that forked goes on, with a copy of its generator.
void forget_after_fork() noexcept {
    generator.reset();
}

}  // namespace

Generator& thread_generator(EntropySource source) {
    if (!generator) {
        // Once per process. A refusal here, like a seed refused below, leaves the generator
        // unmade; the thread's next use tries again.
        [[maybe_unused]] static const bool watching_forks = [] {
            if (const int error = pthread_atfork(nullptr, nullptr, forget_after_fork)) {
                throw Fault(std::string("the per-thread random generator failed to initialise: ") +
                            std::strerror(error));
            }
            return true;
        }();
        generator.emplace(os_seed(source));
    }
    return *generator;
}

}  // namespace vexilo
