#include "random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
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

Generator& thread_generator() {
    // A seed refused here leaves the generator unmade; the thread's next use tries again.
    thread_local Generator generator{os_seed(::getrandom)};
    return generator;
}

}  // namespace vexilo
