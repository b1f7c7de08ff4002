#include "board.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vexilo::solver {

void check_cells(std::span<const int> tiles, int side) {
    const std::size_t cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    if (side < 1 || tiles.size() != cells) {
        throw Refused("a board of side " + std::to_string(side) + " holds " +
                      std::to_string(cells) + " cells, not " + std::to_string(tiles.size()));
    }
    std::vector<bool> seen(cells);
    for (const int tile : tiles) {
        if (tile < 0 || static_cast<std::size_t>(tile) >= cells || seen[tile]) {
            throw Refused("a " + std::to_string(side) + "x" + std::to_string(side) +
                          " board holds 0 ... " + std::to_string(cells - 1) + " once each");
        }
        seen[tile] = true;
    }
}

void check_board(std::span<const int> tiles, int side) {
    check_cells(tiles, side);
    const std::size_t cells = tiles.size();
    std::vector<bool> seen(cells);
    // Every move is a transposition of the blank with a tile and moves the blank by one cell,
    // so the permutation's parity must equal that of the blank's distance from its home. A
    // permutation of `cells` items with c cycles is cells - c transpositions.
    std::size_t cycles = 0;
    std::size_t blank = 0;
    for (std::size_t start = 0; start < cells; ++start) {
        if (tiles[start] == 0) blank = start;
        if (seen[start]) continue;
        ++cycles;
        for (std::size_t cell = start; !seen[cell];) {
            seen[cell] = true;
            cell = tiles[cell] == 0 ? cells - 1 : static_cast<std::size_t>(tiles[cell]) - 1;
        }
    }
    const std::size_t distance = 2 * (static_cast<std::size_t>(side) - 1) -
                                 blank / static_cast<std::size_t>(side) -
                                 blank % static_cast<std::size_t>(side);
    if ((cells - cycles) % 2 != distance % 2) {
        throw Refused("no sequence of moves solves this board");
    }
}

}  // namespace vexilo::solver
