#pragma once

// The arguments of a call from Python: bound to parameters by position or keyword, and converted
// to C++ values with errors that name the parameter.

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "str_utf8.hpp"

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

// Runs `convert` on `value`, the argument of parameter `name`, naming the parameter in the errors
// a caller expects to see it in.
template <class Convert>
auto convert_argument(std::string_view name, PyObject* value, Convert&& convert)
    -> decltype(convert(value)) {
    try {
        return convert(value);
    } catch (Error& error) {
        throw std::move(error).for_argument(name);
    }
}

// The arguments of a call, bound to the `Count` parameters of `spec`.
template <std::size_t Count>
class Arguments {
public:
    Arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
        : spec_(spec) {
        // Qualified: the std::array would bring in std::bind.
        py::bind(spec, args, nargs, kwnames, slots_);
    }
    Arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs) : spec_(spec) {
        py::bind(spec, args, kwargs, slots_);
    }

    // The value of parameter `i`, borrowed from the caller; null where none was given.
    PyObject* operator[](std::size_t i) const noexcept { return slots_[i]; }

    // The value of parameter `i` as `convert` makes it, the errors named after the parameter.
    template <class Convert>
    decltype(auto) get(std::size_t i, Convert&& convert) const {
        return convert_argument(spec_.parameters[i], slots_[i], std::forward<Convert>(convert));
    }

    // `error`, which the value of parameter `i` raised, as the caller sees it.
    Error refused(std::size_t i, Error error) const {
        return std::move(error).for_argument(spec_.parameters[i]);
    }

private:
    const ArgumentSpec& spec_;
    std::array<PyObject*, Count> slots_;
};

// A function of the fast calling convention with keywords as a method table holds it: the host
// calls each function with the signature its flags name.
using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction fast_call(FastCall function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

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

// The bytes of a path (os.fsencode's), which native code takes as a C string that would end at
// the first NUL: a path that holds one is refused.
std::string to_path(PyObject* value);

// A size: an int, or anything with an __index__, from 0 to 2**32 - 1.
std::uint32_t to_size(PyObject* value);

}  // namespace vexilo::py
