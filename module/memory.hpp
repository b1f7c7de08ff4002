#pragma once

#include <Python.h>

#include <cstddef>

namespace vexilo::py {

// Memory held from C++ code for Python objects, made known to PyPy's collector.
//
// PyPy frees an object only once its collector finds it dead, and it schedules collections by
// the memory it manages itself: blocks held from C++ are invisible to it. PyTraceMalloc_Track
// adds bytes to the count that brings its next major collection closer; there is no taking them
// back (untracking does nothing on PyPy), so each block is reported once, when it is made.
// CPython frees an object at its last reference, and there the same call would record a trace
// that tracemalloc keeps until it is untracked, so nothing is reported and all of this compiles
// away.

// `bytes` more held from C++ code.
inline void report_held([[maybe_unused]] std::size_t bytes) noexcept {
#ifdef PYPY_VERSION
    // PyPy uses neither the domain nor the address, and the call cannot fail there.
    PyTraceMalloc_Track(0, 0, bytes);
#endif
}

// A record that held `before` bytes now holds `after`.
inline void report_growth(std::size_t before, std::size_t after) noexcept {
    if (after > before) report_held(after - before);
}

}  // namespace vexilo::py
