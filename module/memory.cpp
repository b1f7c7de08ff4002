#include "memory.hpp"

#include <Python.h>

namespace vexilo::py {

std::size_t held_bytes(const Puzzle& puzzle) noexcept {
    return puzzle.cmds.capacity() +
           (puzzle.board.capacity() + puzzle.goal.capacity()) * sizeof(Grid::value_type);
}

void report_held([[maybe_unused]] std::size_t bytes) noexcept {
#ifdef PYPY_VERSION
    // PyPy uses neither the domain nor the address, and the call cannot fail there.
    PyTraceMalloc_Track(0, 0, bytes);
#endif
}

void report_growth(std::size_t before, std::size_t after) noexcept {
    if (after > before) report_held(after - before);
}

}  // namespace vexilo::py
