#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace vexilo::py {

// The parameters of a function that takes arguments, every one accepted by position or keyword.
struct ArgumentSpec {
    std::string_view class_name;
    std::string_view function;
    std::span<const std::string_view> parameters;
    std::size_t required;
};

// The general case of the fast-call binding below.
void bind_any(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
              std::span<PyObject*> slots);

// Places the arguments of a fast call in `slots`, one per parameter (borrowed, null where no value
// was given), or throws the TypeError that says how the call does not fit.
inline void bind(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames, std::span<PyObject*> slots) {
    // Every parameter by position and no keyword: nothing can be wrong, and this is the hot path.
    if (kwnames == nullptr && static_cast<std::size_t>(nargs) == slots.size()) {
        std::copy_n(args, nargs, slots.begin());
        return;
    }
    bind_any(spec, args, nargs, kwnames, slots);
}
// The same for a call with a tuple of positional arguments and a dictionary of keywords, or null.
void bind(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots);

// The UTF-8 text of a str argument, or nothing if `value` is no str or holds a lone surrogate.
// Runs no Python code, so that it may run under a borrow; text_error() then says what is wrong.
inline std::optional<Utf8> text_of(PyObject* value) {
    if (!PyUnicode_Check(value)) return std::nullopt;
    return utf8_of(value);
}

// The conversion error of a value that text_of() refused, as it arises. Saying what the value is
// may run Python code.
Error text_error(PyObject* value);

// The UTF-8 text of a str argument where no borrow is held, or the conversion error.
inline Utf8 to_text(PyObject* value) {
    if (std::optional<Utf8> text = text_of(value)) return std::move(*text);
    throw text_error(value);
}

// A size: an int, or anything with an __index__, from 0 to 2**32 - 1.
std::uint32_t to_size(PyObject* value);

// Runs `convert` on the value of argument `name`, naming the argument in the errors a caller
// expects to see it in.
template <class Convert>
auto convert_argument(const char* name, Convert&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (Error& error) {
        throw std::move(error).for_argument(name);
    }
}

}  // namespace vexilo::py
