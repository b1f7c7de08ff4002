#include "arguments.hpp"

#include <algorithm>
#include <string>

namespace vexilo::py {

namespace {

// Fills slots from positional and keyword arguments in the order the host supplies them.
class Binder {
public:
    // Takes `given` positional arguments; the caller then places them in the first slots.
    Binder(const ArgumentSpec& spec, std::span<PyObject*> slots, std::size_t given)
        : spec_(spec), slots_(slots), given_(given) {
        if (given > slots.size()) {
            fail(" takes " + std::to_string(slots.size()) + " positional arguments but " +
                 std::to_string(given) + " were given");
        }
        std::fill(slots.begin(), slots.end(), nullptr);
    }

    void keyword(PyObject* name, PyObject* value) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size)) {
            const std::string_view text(utf8, static_cast<std::size_t>(size));
            for (std::size_t i = 0; i < spec_.parameters.size(); ++i) {
                if (spec_.parameters[i] != text) continue;
                if (slots_[i] != nullptr) {
                    fail(" got multiple values for argument '" + std::string(text) + "'");
                }
                slots_[i] = value;
                return;
            }
        } else {
            // A name UTF-8 cannot hold matches no parameter.
            PyErr_Clear();
        }
        fail(" got an unexpected keyword argument '" + replaced_text(name) + "'");
    }

    void finish() const {
        std::string missing;
        std::size_t count = 0;
        for (std::size_t i = given_; i < spec_.required; ++i) {
            if (slots_[i] != nullptr) continue;
            if (count++ != 0) missing += ", ";
            missing.append("'").append(spec_.parameters[i]).append("'");
        }
        if (count != 0) {
            fail(" missing " + std::to_string(count) + " required positional argument: " + missing);
        }
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw Error(PyExc_TypeError, std::string(spec_.class_name) + "." +
                                         std::string(spec_.function) + "()" + what);
    }

    static std::string replaced_text(PyObject* name) {
        const Ref text = checked(PyObject_Str(name));
        const Ref bytes = checked(PyUnicode_AsEncodedString(text.get(), "utf-8", "replace"));
        return std::string(PyBytes_AS_STRING(bytes.get()),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
    }

    const ArgumentSpec& spec_;
    std::span<PyObject*> slots_;
    std::size_t given_;
};

}  // namespace

void bind_any(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
              std::span<PyObject*> slots) {
    Binder binder(spec, slots, static_cast<std::size_t>(nargs));
    std::copy_n(args, nargs, slots.begin());
    if (kwnames != nullptr) {
        const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < count; ++i) {
            binder.keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i]);
        }
    }
    binder.finish();
}

void bind(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots) {
    const Py_ssize_t given = PyTuple_Size(args);
    Binder binder(spec, slots, static_cast<std::size_t>(given));
    for (Py_ssize_t i = 0; i < given; ++i)
        slots[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
    if (kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject* name;
        PyObject* value;
        while (PyDict_Next(kwargs, &position, &name, &value)) binder.keyword(name, value);
    }
    binder.finish();
}

std::string_view to_text(PyObject* value) {
    if (!PyUnicode_Check(value)) {
        throw Error(PyExc_TypeError,
                    "'" + type_name(value) + "' object cannot be converted to 'str'");
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (utf8 == nullptr) throw Error::fetch();
    return {utf8, static_cast<std::size_t>(size)};
}

std::uint32_t to_size(PyObject* value) {
    Ref index;
    if (!PyLong_Check(value)) {
        index = checked(PyNumber_Index(value));
        value = index.get();
    }
    const unsigned long long size = PyLong_AsUnsignedLongLong(value);
    if (size == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw Error::fetch();
    if (size > UINT32_MAX) {
        throw Error(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return static_cast<std::uint32_t>(size);
}

}  // namespace vexilo::py
