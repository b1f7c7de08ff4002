#pragma once

#include <Python.h>

#include <source_location>
#include <string>
#include <utility>

#include "ref.hpp"

namespace vexilo::py {

// A Python exception on its way through C++ code: owned until it is handed back to the host, or
// left pending with the host until the module needs the object.
class Error {
public:
    // A new exception of class `type` (a class that lives as long as the process) whose argument
    // is `message`. The exception object is made only when it is raised, at the entry point: by
    // then every borrow has been given back, so the collection that making it may start, and the
    // finalizers that run in it, cannot find the object borrowed.
    Error(PyObject* type, std::string message) noexcept
        : class_(type), message_(std::move(message)) {}

    // The host's pending exception, which stays pending until it is needed here. A host call
    // that failed without setting one gives SystemError; an internal fault raised back at the
    // module is reported and raised afresh.
    static Error fetch();

    // The error a conversion of argument `name` raised, as the caller sees it: exactly TypeError
    // becomes a TypeError that names the argument, anything else passes unchanged.
    Error for_argument(const char* name) &&;

    void set_cause(Error cause);
    // The exception's class name and text, for messages that quote a host error.
    std::string describe();

    // Makes this the pending exception.
    void restore() && noexcept;

private:
    // The host's pending exception, not taken from it yet.
    Error() noexcept = default;
    bool pending() const noexcept { return class_ == nullptr && !value_; }

    Error(Ref type, Ref value, Ref traceback) noexcept
        : type_(std::move(type)), value_(std::move(value)), traceback_(std::move(traceback)) {}
    static Error take_pending();
    // Makes the exception object of an error that has only its class and message so far.
    void make();

    // Until the object is made.
    PyObject* class_ = nullptr;
    std::string message_;

    Ref type_;
    Ref value_;
    Ref traceback_;
};

// `object`, a new reference from a host call; null means the call failed with a pending error.
Ref checked(PyObject* object);

// `object`, a value the module asked the host to build. When the host cannot build it, its error
// is printed and the internal fault "Python API call failed" raised instead.
Ref made(PyObject* object, std::source_location where = std::source_location::current());
// The same for a host call that reports failure with a negative status.
void made(int status, std::source_location where = std::source_location::current());

// The text of `str(object)` as UTF-8.
std::string str_of(PyObject* object);

// The `__qualname__` of the type of `object`, or a fixed placeholder if it cannot be read.
std::string type_name(PyObject* object);

// Turns the C++ exception being handled into the pending Python exception. Only for a catch block.
void raise_in_flight() noexcept;

// Runs the body of a C entry point: the new reference it returns, or null with exactly one
// exception pending.
template <class Body>
PyObject* boundary(Body&& body) noexcept {
    try {
        return body().release();
    } catch (...) {
        raise_in_flight();
        return nullptr;
    }
}

}  // namespace vexilo::py
