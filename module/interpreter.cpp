/*
 * Compares the calling interpreter's state with the main one's and throws on a mismatch; on PyPy
 * the check compiles to nothing.
 */
#include "interpreter.hpp"

#include <Python.h>

#include <string>

#include "error.hpp"

namespace vexilo::py {

void require_main_interpreter([[maybe_unused]] std::string_view module) {
#ifndef PYPY_VERSION
    // Needs a current thread state: without one, PyInterpreterState_Get ends the process rather
    // than returning null.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        throw Error(PyExc_ImportError,
                    std::string(module) + " can be imported only in the main interpreter");
    }
#endif
}

}  // namespace vexilo::py
