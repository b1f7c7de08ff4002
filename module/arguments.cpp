#include "arguments.hpp"

#include <algorithm>
#include <string>

#include "ref.hpp"

namespace vexilo::py {

namespace {

// Fills slots from positional and keyword arguments in the order the host supplies them. Callers
// match its messages word for word: "arguments" and "were" whatever the counts ("takes 1
// positional arguments but 2 were given"), "argument" however many are missing.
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
        // A name UTF-8 cannot hold matches no parameter.
        const std::optional<Utf8> text = PyUnicode_Check(name) ? utf8_of(name) : std::nullopt;
        if (!text && PyErr_Occurred()) throw Error::from_host();
        for (std::size_t i = 0; text && i < spec_.parameters.size(); ++i) {
            if (spec_.parameters[i] != text->text) continue;
            if (slots_[i] != nullptr) {
                fail(" got multiple values for argument '" + std::string(text->text) + "'");
            }
            slots_[i] = value;
            return;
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

    // The name as UTF-8, each character that UTF-8 cannot hold replaced. A str is encoded as it is,
    // whatever a subclass overrides; only a name of another type (a dictionary of keywords can
    // hold any key) is made a str first.
    static std::string replaced_text(PyObject* name) {
        const Ref text =
            PyUnicode_Check(name) ? Ref::borrow(name) : or_host_error(PyObject_Str(name));
        const Ref bytes = or_host_error(PyUnicode_AsEncodedString(text.get(), "utf-8", "replace"));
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

Error text_error(PyObject* value) {
    // Callers match this text word for word, 'str' included.
    if (!PyErr_Occurred() && !PyUnicode_Check(value)) {
        return Error(PyExc_TypeError, std::string("'")
                                          .append(type_name(value))
                                          .append("' object cannot be converted to 'str'"));
    }
    return encoding_error(value);
}

std::string to_path(PyObject* value) {
    if (!PyBytes_Check(value)) {
        throw Error(PyExc_TypeError, "expected bytes, not '" + type_name(value) + "'");
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value, &data, &size) < 0) throw Error::from_host();
    const std::string path(data, static_cast<std::size_t>(size));
    if (path.find('\0') != std::string::npos) throw Error(PyExc_ValueError, "embedded null byte");
    return path;
}

std::uint32_t to_size(PyObject* value) {
    Ref index;
    if (!PyLong_Check(value)) {
        const PythonCall call;
        if (!call) throw Error::from_host();
        index = or_host_error(PyNumber_Index(value));
        value = index.get();
    }
    const unsigned long long size = PyLong_AsUnsignedLongLong(value);
    if (size == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw Error::from_host();
    if (size > UINT32_MAX) {
        // Callers match this text word for word.
        throw Error(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return static_cast<std::uint32_t>(size);
}

}  // namespace vexilo::py
