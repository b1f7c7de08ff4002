#include "engine/random.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <latch>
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

// A getrandom stand-in for threads: it fills every request at once with `BYTE` and counts the
// seeds it gave.
struct CountingEntropy {
    static constexpr unsigned char BYTE = 7;
    static inline std::atomic<int> seeds = 0;

    static ssize_t source(void* buffer, std::size_t length, unsigned) {
        ++seeds;
        std::memset(buffer, BYTE, length);
        return static_cast<ssize_t>(length);
    }

    static std::uint32_t first_value() {
        std::array<std::uint32_t, 4> seed;
        std::memset(seed.data(), BYTE, sizeof seed);
        return Generator(seed)();
    }
};

TEST(ThreadGenerator, EachThreadSeedsItsOwn) {
    CountingEntropy::seeds = 0;
    // Both threads hold their generator at once, and each asks for it twice.
    std::latch both(2);
    std::array<Generator*, 2> generators{};
    std::array<std::uint32_t, 2> first{};
    auto use = [&](std::size_t i) {
        Generator& generator = thread_generator(CountingEntropy::source);
        first[i] = generator();
        both.arrive_and_wait();
        generators[i] = &thread_generator(CountingEntropy::source);
        EXPECT_EQ(generators[i], &generator);
    };
    std::thread one(use, 0);
    std::thread two(use, 1);
    one.join();
    two.join();
    EXPECT_EQ(CountingEntropy::seeds, 2);
    EXPECT_NE(generators[0], generators[1]);
    EXPECT_EQ(first[0], CountingEntropy::first_value());
    EXPECT_EQ(first[1], CountingEntropy::first_value());
}

TEST(ThreadGenerator, AForkedChildSeedsItsOwn) {
    // Seeded before the fork, so that the child has a copy to go on with.
    thread_generator(CountingEntropy::source);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        CountingEntropy::seeds = 0;
        thread_generator(CountingEntropy::source);
        const int seeds = CountingEntropy::seeds;
        _exit(write(pipe_ends[1], &seeds, sizeof seeds) == sizeof seeds ? 0 : 1);
    }
    close(pipe_ends[1]);
    int seeds = -1;
    EXPECT_EQ(read(pipe_ends[0], &seeds, sizeof seeds), static_cast<ssize_t>(sizeof seeds));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(seeds, 1);
}

}  // namespace
}  // namespace vexilo
