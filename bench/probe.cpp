// The floor of the benchmarks: methods that do nothing but cross the C API the way the vexilo
// methods must, each with the cheapest calls there are for its calling convention and result.

// Lengths for the "s#" format are Py_ssize_t.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "module/arguments.hpp"
#include "module/ref.hpp"

namespace {

using vexilo::py::fast_call;
using vexilo::py::Forever;
using vexilo::py::Ref;

// The head comes first so that probe() can cast a PyObject* to this type. Python allocates the
// memory without knowing of `text`, so construct() and destroy() run the string's constructor and
// destructor by hand.
struct ProbeObject {
    PyObject_HEAD std::string text;
};

// Results made once, as vexilo keeps its common results.
Forever small_int;
Forever empty_str;

ProbeObject& probe(PyObject* self) noexcept {
    return *reinterpret_cast<ProbeObject*>(self);
}

// Probe(text): `text` is the ASCII content of the strs that new_str() makes.
PyObject* construct(PyTypeObject* cls, PyObject* args, PyObject* kwargs) noexcept {
    const char* text = nullptr;
    Py_ssize_t size = 0;
    static const char* keywords[] = {"text", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s#", const_cast<char**>(keywords), &text,
                                     &size)) {
        return nullptr;
    }
    // The copy, which can throw, is made before the object exists: an object dropped with `text`
    // not yet constructed would still reach destroy(), which runs the string's destructor.
    std::string copy;
    try {
        copy.assign(text, static_cast<std::size_t>(size));
    } catch (...) {
        // No C++ exception may cross into the interpreter's C code, so a failed allocation becomes
        // a MemoryError.
        return PyErr_NoMemory();
    }
    Ref object = Ref::steal(PyType_GenericAlloc(cls, 0));
    if (!object) return nullptr;
    std::construct_at(&probe(object.get()).text, std::move(copy));
    return object.release();
}

void destroy(PyObject* self) noexcept {
    std::destroy_at(&probe(self).text);
    // Read before tp_free gives back the memory that holds it. Each instance of a heap type owns a
    // reference to that type, dropped last because tp_free is itself looked up in the type.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* empty(PyObject*, PyObject*) noexcept {
    Py_RETURN_NONE;
}

PyObject* premade_int(PyObject*, PyObject*) noexcept {
    return small_int.share().release();
}

PyObject* new_str(PyObject* self, PyObject*) noexcept {
    const std::string& text = probe(self).text;
    // A highest character of 127 selects the ASCII form, one byte a character, so "abc" is filled
    // by a plain copy of 3 bytes.
    PyObject* value = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
    if (value != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(value), text.data(), text.size());
    return value;
}

// The UTF-8 of the one str argument, or false with an exception pending.
bool read_text(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    // The count is tested first, so args[0] is read only when it exists; kwnames is null when the
    // call passes no keywords.
    if (nargs != 1 || kwnames != nullptr || !PyUnicode_Check(args[0])) {
        PyErr_SetString(PyExc_TypeError, "one str argument, by position");
        return false;
    }
    Py_ssize_t size = 0;
    // Null for a str with a lone surrogate, which has no UTF-8; the call has then set the
    // exception.
    return PyUnicode_AsUTF8AndSize(args[0], &size) != nullptr;
}

PyObject* text_to_premade(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) noexcept {
    if (!read_text(args, nargs, kwnames)) return nullptr;
    return empty_str.share().release();
}

PyObject* text_to_bool(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    if (!read_text(args, nargs, kwnames)) return nullptr;
    Py_RETURN_FALSE;
}

PyMethodDef METHODS[] = {
    {"empty", empty, METH_NOARGS, nullptr},
    {"premade_int", premade_int, METH_NOARGS, nullptr},
    {"new_str", new_str, METH_NOARGS, nullptr},
    {"text_to_premade", fast_call(text_to_premade), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"text_to_bool", fast_call(text_to_bool), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot CLASS_SLOTS[] = {
    {Py_tp_new, reinterpret_cast<void*>(construct)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy)},
    {Py_tp_methods, METHODS},
    {0, nullptr},
};

PyType_Spec CLASS_SPEC = {
    "vexilo_probe.Probe", sizeof(ProbeObject), 0, Py_TPFLAGS_DEFAULT, CLASS_SLOTS,
};

PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT, "vexilo_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_vexilo_probe() noexcept {
    Ref module = Ref::steal(PyModule_Create(&MODULE));
    if (!module) return nullptr;
    Ref cls = Ref::steal(PyType_FromSpec(&CLASS_SPEC));
    Ref number = Ref::steal(PyLong_FromLong(4));
    Ref text = Ref::steal(PyUnicode_FromStringAndSize("", 0));
    if (!cls || !number || !text) return nullptr;
    // PyModule_AddObject takes over the reference only on success, so `cls` gives it up after the
    // check and still owns it on failure.
    if (PyModule_AddObject(module.get(), "Probe", cls.get()) < 0) return nullptr;
    cls.release();
    // Kept last, once no step can fail, and before any caller can reach the methods that share
    // them.
    small_int.keep(std::move(number));
    empty_str.keep(std::move(text));
    return module.release();
}
