#pragma once

// The generator that deals boards, one per thread, seeded from the operating system.

#include <sys/random.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexilo {

// xoshiro128++: a small, fast generator of uniform 32-bit values.
class Generator {
public:
    explicit Generator(std::array<std::uint32_t, 4> seed) noexcept : s_(seed) {}

    std::uint32_t operator()() noexcept {
        const std::uint32_t result = rotl(s_[0] + s_[3], 7) + s_[0];
        const std::uint32_t t = s_[1] << 9;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 11);
        return result;
    }

private:
    static constexpr std::uint32_t rotl(std::uint32_t x, int k) noexcept {
        return (x << k) | (x >> (32 - k));
    }

    std::array<std::uint32_t, 4> s_;
};

// The operating system's entropy source, with getrandom's signature; tests hand in one that fails.
using EntropySource = ssize_t (*)(void* buffer, std::size_t length, unsigned flags);

// A seed from the entropy source; a refusal is the fault that names the per-thread generator.
std::array<std::uint32_t, 4> os_seed(EntropySource source);

// The calling thread's generator, seeded from `source` on the thread's first use, and again on
// its first use after the process forked: a child must not deal the boards its parent deals.
Generator& thread_generator(EntropySource source = ::getrandom);

}  // namespace vexilo
