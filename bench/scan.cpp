// How fast move_tile finds the blank on boards far larger than the caches, against searches that
// run at memory speed over the same cells. The blank sits in the last row, so every move reads
// the whole board.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "engine/puzzle.hpp"

namespace {

using vexilo::Puzzle;

static_assert(sizeof(wchar_t) == sizeof(std::int32_t), "wmemchr must step over whole cells");

constexpr int ROUNDS = 15;
constexpr double TARGET = 1.5;

// Written by every search so that none of them can be dropped.
volatile std::size_t sink;

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t plain_search(const vexilo::Grid& cells) {
    std::size_t i = 0;
    while (i < cells.size() && cells[i] != 0) ++i;
    return i;
}

std::size_t wide_search(const vexilo::Grid& cells) {
    const auto* begin = reinterpret_cast<const wchar_t*>(cells.data());
    return static_cast<std::size_t>(std::wmemchr(begin, 0, cells.size()) - begin);
}

// Best of ROUNDS for each search, the rounds interleaved so that all see the same machine.
void measure(std::uint32_t size, bool with_target) {
    Puzzle puzzle = Puzzle::solved(size, vexilo::realtime_clock);
    double engine = 1e9, plain = 1e9, wide = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        // "U" then "D" leaves the blank where it was, in the bottom-right cell.
        for (const std::string_view direction : {"U", "D"}) {
            engine = std::min(engine, seconds([&] { sink = puzzle.move_tile(direction).size(); }));
        }
        plain = std::min(plain, seconds([&] { sink = plain_search(puzzle.board); }));
        wide = std::min(wide, seconds([&] { sink = wide_search(puzzle.board); }));
    }
    const double bytes = double(size) * size * sizeof(std::int32_t);
    std::printf("blank scan, %ux%u board (%.0f MiB of cells), blank in the last row\n", size, size,
                bytes / (1 << 20));
    const auto line = [&](const char* name, double time) {
        std::printf("  %-22s %10.3f ms %8.1f GB/s\n", name, time * 1e3, bytes / time / 1e9);
    };
    line("move_tile", engine);
    line("wmemchr over the cells", wide);
    line("plain loop", plain);
    const double ratio = engine / wide;
    if (with_target) {
        if (ratio <= TARGET) {
            std::printf("  move_tile / wmemchr %9.2f   target <= %.1f: pass\n", ratio, TARGET);
        } else {
            std::printf("  move_tile / wmemchr %9.2f   target <= %.1f: FAIL (%.2fx off)\n", ratio,
                        TARGET, ratio / TARGET);
        }
    } else {
        std::printf("  move_tile / wmemchr %9.2f\n", ratio);
    }
}

}  // namespace

int main() {
    measure(512, false);
    measure(4096, true);
}
