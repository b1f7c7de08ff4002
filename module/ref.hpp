#pragma once

// References to Python objects: owned ones, released when they go, and ones kept for the life of
// the process.

#include <Python.h>

#include <utility>

namespace vexilo::py {

// An owned reference to a Python object, released when the handle goes. Taking a reference is
// always explicit: `steal` adopts a new reference the caller already owns, `borrow` adds one.
class Ref {
public:
    Ref() noexcept = default;

    static Ref steal(PyObject* object) noexcept { return Ref(object); }
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return Ref(object);
    }

    Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller, who now owns it.
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) noexcept : object_(object) {}

    PyObject* object_ = nullptr;
};

// A reference kept for the life of the process and never released: when static storage is torn
// down the interpreter may already be gone. Trivially destructible for that reason.
class Forever {
public:
    PyObject* get() const noexcept { return object_; }
    void keep(Ref ref) noexcept { object_ = ref.release(); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // A new reference for a caller that hands it on.
    Ref share() const noexcept { return Ref::borrow(object_); }

private:
    PyObject* object_ = nullptr;
};

}  // namespace vexilo::py
