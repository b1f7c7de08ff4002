#pragma once

#include <cstddef>

#include "engine/puzzle.hpp"

namespace vexilo::py {

// Memory held from C++ code for Python objects, made known to PyPy's collector.
//
// PyPy frees an object only once its collector finds it dead, and it schedules collections by
// the memory it manages itself: blocks held from C++ are invisible to it. PyTraceMalloc_Track
// adds bytes to the count that brings its next major collection closer; there is no taking them
// back (untracking does nothing on PyPy), so each block is reported once, when it is made.
// CPython frees an object at its last reference, and there the same call would record a trace
// that tracemalloc keeps until it is untracked, so nothing is reported.

// Bytes in the blocks of `puzzle`.
std::size_t held_bytes(const Puzzle& puzzle) noexcept;

// `bytes` more held from C++ code.
void report_held(std::size_t bytes) noexcept;

// A record that held `before` bytes now holds `after`.
void report_growth(std::size_t before, std::size_t after) noexcept;

}  // namespace vexilo::py
