/*
 * Replays an answer on a copy of the board and accepts it only if every letter is a move within
 * the border and the tiles end in order with the blank last.
 */
#include "replay.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "engine/grid.hpp"

namespace vexilo::solver {

bool solves(std::span<const int> tiles, int side, std::string_view moves) {
    // Per byte, the direction it names, or none.
    std::array<const Direction*, 256> named{};
    for (const Direction& direction : DIRECTIONS)
        named[static_cast<unsigned char>(direction.key[0])] = &direction;
    std::vector<int> board(tiles.begin(), tiles.end());
    const auto blank_at = std::find(board.begin(), board.end(), 0);
    int row = static_cast<int>(blank_at - board.begin()) / side;
    int column = static_cast<int>(blank_at - board.begin()) % side;
    for (const char letter : moves) {
        const Direction* direction = named[static_cast<unsigned char>(letter)];
        if (direction == nullptr) return false;
        const int to_row = row + direction->row;
        const int to_column = column + direction->column;
        // Columns need their own test: a step right from a row's last cell would otherwise land on
        // the next row's first.
        if (to_row < 0 || to_row >= side || to_column < 0 || to_column >= side) return false;
        const std::size_t from = static_cast<std::size_t>(row) * side + column;
        const std::size_t to = static_cast<std::size_t>(to_row) * side + to_column;
        // The blank's new cell keeps a stale tile during the replay; row and column alone say
        // where the blank is, and the 0 is written once after the last move.
        board[from] = board[to];
        row = to_row;
        column = to_column;
    }
    board[static_cast<std::size_t>(row) * side + column] = 0;
    for (std::size_t cell = 0; cell + 1 < board.size(); ++cell) {
        if (board[cell] != static_cast<int>(cell) + 1) return false;
    }
    return board.back() == 0;
}

}  // namespace vexilo::solver
