#include "str_utf8.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

namespace vexilo::py {

namespace {

// Whether any of the code units is a surrogate, U+D800 to U+DFFF.
template <class Unit>
bool holds_surrogate(const Unit* units, Py_ssize_t length) noexcept {
    // No early exit, and the flags kept as wide as the units: the loop vectorises. Texts with a
    // surrogate are rare.
    Unit found = 0;
    for (Py_ssize_t i = 0; i < length; ++i) {
        found |= static_cast<Unit>((units[i] & ~Unit{0x7ff}) == 0xd800);
    }
    return found != 0;
}

// Whether `str`, a ready str, holds a surrogate.
bool holds_surrogate(PyObject* str) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_2BYTE_KIND:
            return holds_surrogate(PyUnicode_2BYTE_DATA(str), length);
        case PyUnicode_4BYTE_KIND:
            return holds_surrogate(PyUnicode_4BYTE_DATA(str), length);
        default:
            // Latin-1 has no surrogates.
            return false;
    }
}

// Whether `bytes`, UTF-8 that may encode surrogates as other characters, encodes one: only
// U+D800 to U+DFFF begin with ED A0 to ED BF.
bool encodes_surrogate(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xed &&
            static_cast<unsigned char>(bytes[i + 1]) >= 0xa0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<Utf8> utf8_of_any(PyObject* str) {
    if (PyUnicode_CheckExact(str)) {
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(str) < 0) return std::nullopt;
#endif
        if (holds_surrogate(str)) return std::nullopt;
        return kept_utf8(str);
    }
    // PyPy takes the length of a subclass's instance, in characters and in UTF-8 bytes alike,
    // from its __len__; its encoder reads the real characters. Surrogates pass, to be found here.
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
    if (!bytes) return std::nullopt;
    const std::string_view text(PyBytes_AS_STRING(bytes.get()),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
    if (encodes_surrogate(text)) return std::nullopt;
    return Utf8{text, std::move(bytes)};
}

}  // namespace vexilo::py
