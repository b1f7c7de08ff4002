#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/grid.hpp"
#include "solver/board.hpp"

namespace vexilo::testing_support {

// How many times longer a search given a time takes to get as far under the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int SLOWER = 5;
#else
inline constexpr int SLOWER = 1;
#endif

// The solved layout of side `side`, row-major, 0 the blank in the last cell.
inline std::vector<int> solved(int side) {
    std::vector<int> tiles(static_cast<std::size_t>(side * side));
    for (std::size_t cell = 0; cell + 1 < tiles.size(); ++cell)
        tiles[cell] = static_cast<int>(cell) + 1;
    return tiles;
}

// Plays `moves` (engine letters, moves of the blank) on `tiles`; false if one leaves the board
// or is no letter.
inline bool play(std::vector<int>& tiles, int side, std::string_view moves) {
    int blank = 0;
    while (tiles[blank] != 0) ++blank;
    for (const char letter : moves) {
        const Direction* direction = nullptr;
        for (const Direction& d : DIRECTIONS) {
            if (d.key[0] == letter) direction = &d;
        }
        if (direction == nullptr) return false;
        const int row = blank / side + direction->row;
        const int column = blank % side + direction->column;
        if (row < 0 || row >= side || column < 0 || column >= side) return false;
        const int cell = row * side + column;
        tiles[blank] = tiles[cell];
        tiles[cell] = 0;
        blank = cell;
    }
    return true;
}

// Whether `moves` take `tiles` to the solved layout.
inline bool solves(std::vector<int> tiles, int side, std::string_view moves) {
    return play(tiles, side, moves) && tiles == solved(side);
}

// The board `length` random moves of the blank from the solved one, none taking back the last.
inline std::vector<int> walked(int side, int length, std::uint32_t seed) {
    std::vector<int> tiles = solved(side);
    std::mt19937 draw(seed);
    int blank = side * side - 1;
    int previous = -1;
    for (int step = 0; step < length;) {
        const Direction& d = DIRECTIONS[draw() % DIRECTIONS.size()];
        const int row = blank / side + d.row;
        const int column = blank % side + d.column;
        if (row < 0 || row >= side || column < 0 || column >= side) continue;
        const int cell = row * side + column;
        if (cell == previous) continue;
        tiles[blank] = tiles[cell];
        tiles[cell] = 0;
        previous = blank;
        blank = cell;
        ++step;
    }
    return tiles;
}

// A uniformly random board that moves can solve.
inline std::vector<int> mixed(int side, std::mt19937& draw) {
    std::vector<int> tiles = solved(side);
    std::shuffle(tiles.begin(), tiles.end(), draw);
    try {
        solver::check_board(tiles, side);
    } catch (const solver::Refused&) {
        // Swapping two tiles changes the parity, which is all that was wrong.
        const auto first = std::find_if(tiles.begin(), tiles.end(), [](int t) { return t != 0; });
        const auto second = std::find_if(first + 1, tiles.end(), [](int t) { return t != 0; });
        std::iter_swap(first, second);
    }
    return tiles;
}

// A stop flag that another thread sets a while after it is made.
class StopLater {
public:
    using Clock = std::chrono::steady_clock;

    explicit StopLater(std::chrono::milliseconds after)
        : setter_([this, after] {
              std::this_thread::sleep_for(after);
              set_at_ = Clock::now();
              flag_ = true;
          }) {}

    const std::atomic<bool>& flag() const noexcept { return flag_; }

    // How long after the flag was set `ended` came, once the other thread is done.
    Clock::duration since_set(Clock::time_point ended) {
        setter_.join();
        return ended - set_at_.load();
    }

private:
    std::atomic<bool> flag_{false};
    std::atomic<Clock::time_point> set_at_{};
    std::jthread setter_;
};

}  // namespace vexilo::testing_support
