#pragma once

// A board that the piece-by-piece solvers play moves on: where each tile is, the cells whose
// tiles are in place for good, and the moves played so far.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "control.hpp"

namespace vexilo::solver {

// Thrown inside a solver once its control asks it to stop, and caught where the solver returns.
struct Halted {};

class Placing {
public:
    // `tiles` is a board that check_board accepts.
    Placing(std::span<const int> tiles, int side, Control& control);

    int side() const noexcept { return side_; }
    int cells() const noexcept { return side_ * side_; }
    int tile_at(int cell) const noexcept { return tiles_[cell]; }
    int cell_of(int tile) const noexcept { return where_[tile]; }
    int blank() const noexcept { return where_[0]; }

    bool locked(int cell) const noexcept { return locked_[cell] != 0; }
    void lock(int cell, bool locked = true) noexcept { locked_[cell] = locked ? 1 : 0; }
    // Whether the blank may enter `cell`: on the board and not locked.
    bool open(int cell) const noexcept { return cell >= 0 && locked_[cell] == 0; }

    // The cell one step from `cell` in direction `d` (an index of DIRECTIONS), or -1 past the
    // border. Directions come in pairs of opposites: d ^ 1 takes d back.
    int next(int cell, int d) const noexcept;
    int distance(int from, int to) const noexcept;

    // Moves the blank in direction `d`, which the border allows. Throws Halted once the control
    // asks the solver to stop.
    void step(int d);
    // The moves played so far.
    std::size_t played() const noexcept { return moves_.size(); }
    // Takes the moves back until `count` are left.
    void take_back_to(std::size_t count) noexcept;
    // The moves played, without those that the next one takes back, such as "UD".
    std::string moves() const;

private:
    // Moves the blank onto the next cell `to`, and the tile there onto the blank's cell.
    void slide(int to) noexcept;

    int side_;
    std::vector<int> tiles_;
    std::vector<int> where_;
    std::vector<std::uint8_t> locked_;
    // Directions of the moves played.
    std::vector<std::uint8_t> moves_;
    Control& control_;
};

}  // namespace vexilo::solver
