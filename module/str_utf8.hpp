#pragma once

// The UTF-8 text of a str, read without running Python code. Below the module's errors: a host
// failure is left pending for the caller to raise.

#include <Python.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "ref.hpp"

namespace vexilo::py {

// The UTF-8 text of a str, valid while the str and `keep` live.
struct Utf8 {
    std::string_view text;
    // The copy that holds the text, when it is not the str's own.
    Ref keep;
};

// The UTF-8 text that the host keeps with an exact str that holds no lone surrogate; nothing if
// the host fails, its error pending.
inline std::optional<Utf8> kept_utf8(PyObject* str) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size);
    if (utf8 == nullptr) return std::nullopt;
    return Utf8{{utf8, static_cast<std::size_t>(size)}, {}};
}

// The general case of utf8_of below.
std::optional<Utf8> utf8_of_any(PyObject* str);

// The real UTF-8 text of `str` (a str or an instance of a subclass, whatever it overrides), or
// nothing: it holds a lone surrogate, which UTF-8 cannot encode, or the host could not copy the
// text, and then its error is pending. Runs no Python code, so that it may run under a borrow.
inline std::optional<Utf8> utf8_of(PyObject* str) {
    // A str of Latin-1 characters, the common case, holds no surrogate.
    if (PyUnicode_CheckExact(str) && PyUnicode_KIND(str) == PyUnicode_1BYTE_KIND) {
        return kept_utf8(str);
    }
    return utf8_of_any(str);
}

}  // namespace vexilo::py
