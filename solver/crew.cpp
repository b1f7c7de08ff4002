/*
 * Bounds a number of threads by what the process may use: the processors in its affinity mask, and
 * the address space left under RLIMIT_AS.
 */
#include "crew.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <thread>

namespace vexilo::solver {

unsigned usable_cores() noexcept {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    // The call fails if the kernel's mask is larger than cpu_set_t; hardware_concurrency may
    // return 0, hence the floor.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned affordable_threads(unsigned wanted) {
    constexpr std::uint64_t MIB = 1 << 20;
    constexpr std::uint64_t ARENA = 64 * MIB;
    constexpr std::uint64_t KEPT_FOR_THE_WORK = 256 * MIB;
    struct rlimit space;
    if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
    struct rlimit stack;
    std::uint64_t stack_size = 8 * MIB;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) {
        stack_size = std::max<std::uint64_t>(stack.rlim_cur, MIB);
    }
    // The first number of /proc/self/statm is the pages the process has mapped.
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t needed = used + KEPT_FOR_THE_WORK;
    // Leaves only the calling thread, and keeps the unsigned subtraction below from wrapping.
    if (needed >= space.rlim_cur) return 1;
    // With a 1024 MiB limit, 120 MiB mapped and 8 MiB stacks, (1024 - 376) / 72 gives 9 helpers,
    // so at most 10 threads.
    const std::uint64_t helpers = (space.rlim_cur - needed) / (stack_size + ARENA);
    return static_cast<unsigned>(std::min<std::uint64_t>(wanted, 1 + helpers));
}

}  // namespace vexilo::solver
