// The engine alone, without an interpreter: what a character of move_sequence costs on small and
// large boards, what a scramble costs, and how fast move_tile finds the blank on boards far larger
// than the caches, against a search that runs at memory speed over the same cells. Each figure is
// the best of ROUNDS short runs, so that some of them fall in a quiet moment of a shared machine;
// a target that a figure misses prints FAIL.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

#include "engine/clock.hpp"
#include "engine/grid.hpp"
#include "engine/puzzle.hpp"

namespace {

using vexilo::Grid;
using vexilo::Puzzle;

static_assert(sizeof(wchar_t) == sizeof(std::int32_t), "wmemchr must step over whole cells");

constexpr int ROUNDS = 60;

// Written by every timed piece of work so that none of it can be dropped.
volatile std::size_t sink;

template <class Work>
double best_seconds(Work&& work, int rounds = ROUNDS) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

std::size_t wide_search(const Grid& cells) {
    const auto* begin = reinterpret_cast<const wchar_t*>(cells.data());
    return static_cast<std::size_t>(std::wmemchr(begin, 0, cells.size()) - begin);
}

std::size_t plain_search(const Grid& cells) {
    std::size_t i = 0;
    while (i < cells.size() && cells[i] != 0) ++i;
    return i;
}

void verdict(const char* what, double measured, double limit, const char* unit) {
    if (measured <= limit) {
        std::printf("  %-44s %10.2f %-3s target <= %g: pass\n", what, measured, unit, limit);
    } else {
        std::printf("  %-44s %10.2f %-3s target <= %g: FAIL (%.2fx off)\n", what, measured, unit,
                    limit, measured / limit);
    }
}

void figure(const char* what, double measured, const char* unit) {
    std::printf("  %-44s %10.2f %s\n", what, measured, unit);
}

// A scrambled 4x4 puzzle with the blank at (1, 1) that "udlr" never solves: from there "udlr"
// visits the board, the board after "u" and the board after "l" only, and comes back.
Puzzle cycling_4x4() {
    for (;;) {
        Puzzle puzzle = Puzzle::create(4);
        const Grid& board = puzzle.position();
        const auto blank =
            static_cast<std::size_t>(std::find(board.begin(), board.end(), 0) - board.begin());
        std::string walk;
        walk.append(blank / 4 > 1 ? blank / 4 - 1 : 0, 'U').append(blank / 4 < 1 ? 1 : 0, 'D');
        walk.append(blank % 4 > 1 ? blank % 4 - 1 : 0, 'L').append(blank % 4 < 1 ? 1 : 0, 'R');
        for (const char c : walk) puzzle.move_tile(std::string_view(&c, 1));
        if (!puzzle.move_sequence("udlr")) return puzzle;
    }
}

void small_board() {
    std::printf("4x4 board, move_sequence\n");
    Puzzle puzzle = cycling_4x4();
    std::string moves;
    for (int i = 0; i < 50'000; ++i) moves += "udlr";
    // Planned moves and the scramble take turns, round by round, so that the ratio of the two
    // holds when the machine is busy for a while.
    constexpr int BUILDS = 50;
    const auto play_moves = [&] { sink = puzzle.move_sequence(moves); };
    const auto build = [&] {
        for (int i = 0; i < BUILDS; ++i) sink = Puzzle::create(4).side();
    };
    double moves_round = 1e9, builds_round = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        moves_round = std::min(moves_round, best_seconds(play_moves, 1));
        builds_round = std::min(builds_round, best_seconds(build, 1));
    }
    const double per_move = moves_round / double(moves.size());
    const double per_build = builds_round / BUILDS;
    verdict("moves, a character", per_move * 1e9, 13, "ns");

    std::string junk;
    while (junk.size() < 200'000) junk += "abcefghijkmnopqstvwxyz";
    const double per_junk =
        best_seconds([&] { sink = puzzle.move_sequence(junk); }) / double(junk.size());
    figure("junk, a character", per_junk * 1e9, "ns");

    constexpr int CALLS = 20'000;
    const double per_call = best_seconds([&] {
                                for (int i = 0; i < CALLS; ++i) sink = puzzle.move_sequence("ud");
                            }) /
                            CALLS;
    figure("2 letters, a call", per_call * 1e9, "ns");

    figure("Puzzle::create(4), scramble included", per_build * 1e6, "us");
    // What a pick of the scramble costs against a planned move, the rest of the construction
    // counted in with the picks.
    verdict("create(4) per pick / a planned move", per_build / vexilo::SCRAMBLE_MOVES / per_move,
            1.3, "");
}

// On a large board every move reads the cells up to the blank, so a move should cost what that
// search costs: nothing else of a move may grow with the board.
void large_board(std::uint32_t size, int letters) {
    // The blank in the bottom-right cell, which "LR" leaves and comes back to, and two tiles of
    // the row above it swapped: no sequence of LR solves the board, and a comparison with the
    // solved layout finds the difference only there.
    Grid board = Puzzle::solved(size, vexilo::realtime_clock).position();
    const std::size_t above = std::size_t{size} * (size - 1) - 1;
    std::swap(board[above], board[above - 1]);
    Puzzle puzzle = Puzzle::laid_out(size, std::move(board), vexilo::realtime_clock);
    std::string moves;
    for (int i = 0; i < letters / 2; ++i) moves += "LR";
    const int rounds = size > 500 ? 20 : ROUNDS;
    double sequence = 1e9, search = 1e9;
    for (int round = 0; round < rounds; ++round) {
        sequence = std::min(sequence, best_seconds([&] { sink = puzzle.move_sequence(moves); }, 1));
        search = std::min(search, best_seconds([&] { sink = wide_search(puzzle.position()); }, 1));
    }
    const double per_move = sequence / double(moves.size());
    std::printf("%ux%u board, move_sequence of LR with the blank in the last row\n", size, size);
    figure("a character", per_move * 1e9, "ns");
    figure("wmemchr over the cells", search * 1e9, "ns");
    verdict("a character / wmemchr", per_move / search, 1.2, "");
}

// move_tile on boards far larger than the caches: "U" then "D" leaves the blank in the
// bottom-right cell, so every move reads the whole board.
void blank_scan(std::uint32_t size, bool with_target) {
    Puzzle puzzle = Puzzle::solved(size, vexilo::realtime_clock);
    double engine = 1e9, plain = 1e9, wide = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        for (const std::string_view direction : {"U", "D"}) {
            engine = std::min(engine,
                              best_seconds([&] { sink = puzzle.move_tile(direction).size(); }, 1));
        }
        plain = std::min(plain, best_seconds([&] { sink = plain_search(puzzle.position()); }, 1));
        wide = std::min(wide, best_seconds([&] { sink = wide_search(puzzle.position()); }, 1));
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
    if (with_target) {
        verdict("move_tile / wmemchr", engine / wide, 1.5, "");
    } else {
        figure("move_tile / wmemchr", engine / wide, "");
    }
}

}  // namespace

int main() {
    small_board();
    large_board(100, 4'000);
    large_board(1000, 100);
    blank_scan(512, false);
    blank_scan(4096, true);
}
