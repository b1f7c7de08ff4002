/*
 * Keeps a board as two tables that are inverses of each other, tiles by cell and cells by tile,
 * and plays the blank's moves on it. Moves and take-backs both go through slide, which updates the
 * two together. Locks are not consulted here, so a caller that must respect them asks open before
 * step.
 */
#include "placing.hpp"

#include <cstdlib>

#include "engine/grid.hpp"

namespace vexilo::solver {

namespace {

// How many moves pass between two looks at the control.
constexpr std::size_t STOP_CHECK = 4096;

}  // namespace

Placing::Placing(std::span<const int> tiles, int side, Control& control)
    : side_(side),
      tiles_(tiles.begin(), tiles.end()),
      where_(tiles.size()),
      locked_(tiles.size()),
      control_(control) {
    // Needs each number from 0 to the last cell exactly once, since tiles serve as indices here.
    for (std::size_t cell = 0; cell < tiles.size(); ++cell) {
        where_[tiles[cell]] = static_cast<int>(cell);
    }
}

// next() takes the directions in this order, without a division for the rows.
static_assert(DIRECTIONS[0].row == -1 && DIRECTIONS[1].row == 1 && DIRECTIONS[2].column == -1 &&
              DIRECTIONS[3].column == 1);

int Placing::next(int cell, int d) const noexcept {
    switch (d) {
        case 0:
            return cell >= side_ ? cell - side_ : -1;
        case 1:
            return cell < cells() - side_ ? cell + side_ : -1;
        case 2:
            return cell % side_ != 0 ? cell - 1 : -1;
        default:
            return cell % side_ != side_ - 1 ? cell + 1 : -1;
    }
}

int Placing::distance(int from, int to) const noexcept {
    return std::abs(from / side_ - to / side_) + std::abs(from % side_ - to % side_);
}

void Placing::slide(int to) noexcept {
    const int from = where_[0];
    const int tile = tiles_[to];
    tiles_[from] = tile;
    where_[tile] = from;
    tiles_[to] = 0;
    where_[0] = to;
}

// The border is not checked: a -1 from next would index outside the tables.
void Placing::step(int d) {
    slide(next(where_[0], d));
    moves_.push_back(static_cast<std::uint8_t>(d));
    // By now the move is both made and logged, so board and log still agree when Halted is thrown.
    if (moves_.size() % STOP_CHECK == 0) {
        control_.poll();
        if (control_.stopped()) throw Halted{};
    }
}

void Placing::take_back_to(std::size_t count) noexcept {
    while (moves_.size() > count) {
        slide(next(where_[0], moves_.back() ^ 1));
        moves_.pop_back();
    }
}

std::string Placing::moves() const {
    std::vector<std::uint8_t> kept;
    kept.reserve(moves_.size());
    for (const std::uint8_t d : moves_) {
        // Cancelling can cascade: for 0, 2, 3, 1 the 3 removes the 2, then the 1 meets the 0 and
        // removes it too.
        if (!kept.empty() && kept.back() == (d ^ 1)) {
            kept.pop_back();
        } else {
            kept.push_back(d);
        }
    }
    std::string letters(kept.size(), ' ');
    for (std::size_t i = 0; i < kept.size(); ++i) letters[i] = DIRECTIONS[kept[i]].key[0];
    return letters;
}

}  // namespace vexilo::solver
