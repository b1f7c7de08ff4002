#include "engine/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "tests/engine/support.hpp"

namespace vexilo {
namespace {

using testing_support::fault_message;

// A getrandom stand-in that hands out the bytes 0, 1, 2, ... at most `chunk` at a time, after
// failing `interruptions` times with EINTR; with `error` set it fails with that instead.
struct FakeEntropy {
    static inline std::size_t chunk = 0;
    static inline int interruptions = 0;
    static inline int error = 0;
    static inline unsigned char next = 0;
    static inline int calls = 0;

    static ssize_t source(void* buffer, std::size_t length, unsigned) {
        ++calls;
        if (interruptions > 0 || error != 0) {
            errno = interruptions > 0 ? EINTR : error;
            interruptions -= interruptions > 0;
            return -1;
        }
        const std::size_t n = length < chunk ? length : chunk;
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = next++;
        return static_cast<ssize_t>(n);
    }

    static void set(std::size_t chunk_bytes, int eintr_count, int refusal = 0) {
        chunk = chunk_bytes;
        interruptions = eintr_count;
        error = refusal;
        next = 0;
        calls = 0;
    }
};

// The seed the fake yields once all 16 bytes have arrived in order.
std::array<std::uint32_t, 4> counting_seed() {
    std::array<std::uint32_t, 4> seed;
    unsigned char bytes[sizeof seed];
    for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i);
    std::memcpy(seed.data(), bytes, sizeof bytes);
    return seed;
}

TEST(OsSeed, CompletesShortReads) {
    FakeEntropy::set(3, 0);
    EXPECT_EQ(os_seed(FakeEntropy::source), counting_seed());
    EXPECT_EQ(FakeEntropy::calls, 6);
}

TEST(OsSeed, RetriesAnInterruptedRead) {
    FakeEntropy::set(16, 2);
    EXPECT_EQ(os_seed(FakeEntropy::source), counting_seed());
    EXPECT_EQ(FakeEntropy::calls, 3);
}

TEST(OsSeed, ARefusalIsTheGeneratorFault) {
    const std::string prefix = "the per-thread random generator failed to initialise: ";
    for (const int error : {ENOSYS, EAGAIN, EFAULT}) {
        FakeEntropy::set(16, 1, error);
        EXPECT_EQ(fault_message([] { os_seed(FakeEntropy::source); }),
                  prefix + std::strerror(error));
    }
    // A source that stops giving bytes would otherwise be asked forever.
    FakeEntropy::set(0, 0);
    EXPECT_EQ(fault_message([] { os_seed(FakeEntropy::source); }), prefix + std::strerror(EIO));
}

// The first values of the calling thread's generator, taken on a new thread.
std::array<std::uint32_t, 4> first_values_on_a_new_thread() {
    std::array<std::uint32_t, 4> values{};
    std::thread([&] {
        Generator& generator = thread_generator();
        EXPECT_EQ(&generator, &thread_generator());
        for (auto& v : values) v = generator();
    }).join();
    return values;
}

TEST(ThreadGenerator, EachThreadHasItsOwnSeed) {
    EXPECT_NE(first_values_on_a_new_thread(), first_values_on_a_new_thread());
}

}  // namespace
}  // namespace vexilo
