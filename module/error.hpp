#pragma once

// Python exceptions in C++ code: carried as C++ exceptions and raised at the one boundary of each
// entry point; host calls checked and guarded, and the text of a value for messages.

#include <Python.h>

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ref.hpp"

namespace vexilo::py {

// A Python exception on its way through C++ code, in one of three states: still pending with the
// host, which raised it; a class and a message of the module's own, not made into an object yet;
// or taken from the host as its type, value and traceback.
class Error {
public:
    // A new exception of class `type` (a class that lives as long as the process) whose argument
    // is `message`. The exception object is made only when it is raised, at the entry point: by
    // then every borrow has been given back, so the collection that making it may start, and the
    // finalizers that run in it, cannot find the object borrowed.
    Error(PyObject* type, std::string message) noexcept
        : state_(Unmade{type, std::move(message)}) {}

    // The exception a failed host call raised, left pending with the host until something needs
    // the object: PyPy keeps for good an exception that C code fetches and restores, so taking
    // every error that passes through would leak. A host call that failed without setting one
    // gives SystemError; an internal fault raised back at the module is reported and raised afresh.
    static Error from_host();

    // The error a conversion of argument `name` raised, as the caller sees it: exactly TypeError
    // becomes a TypeError that names the argument, anything else passes unchanged.
    Error for_argument(std::string_view name) &&;

    void set_cause(Error cause);

    // Makes this the pending exception.
    void restore() && noexcept;

private:
    struct Pending {};
    struct Unmade {
        PyObject* type;
        std::string message;
    };
    struct Taken {
        Ref type;
        Ref value;
        Ref traceback;
    };

    explicit Error(Pending) noexcept {}
    explicit Error(Taken taken) noexcept : state_(std::move(taken)) {}
    static Taken take_pending();
    // The exception object, made or taken from the host first if need be.
    Taken& taken();

    std::variant<Pending, Unmade, Taken> state_;
};

// `object`, a new reference from a host call; null means the call failed, and its error is passed
// on as it is.
Ref or_host_error(PyObject* object);

// `object`, a value the module asked the host to build. When the host cannot build it for lack of
// memory, its MemoryError passes on; any other error is printed and the internal fault "Python API
// call failed" raised instead.
Ref made(PyObject* object, std::source_location where = std::source_location::current());
// The same for a host call that reports failure with a negative status.
void made(int status, std::source_location where = std::source_location::current());

// Entered around a host call that may run Python code, which may call back into the module. The
// host's recursion limit then bounds the C stack too: PyPy's own stack check fails hard inside its
// C interface when such a recursion goes deep.
class PythonCall {
public:
    PythonCall() noexcept
        : entered_(Py_EnterRecursiveCall(" while calling a Python object") == 0) {}
    PythonCall(const PythonCall&) = delete;
    PythonCall& operator=(const PythonCall&) = delete;
    ~PythonCall() {
        if (entered_) Py_LeaveRecursiveCall();
    }

    // False when the recursion limit is reached; RecursionError is then pending.
    explicit operator bool() const noexcept { return entered_; }

private:
    bool entered_;
};

// The text of `str(object)` as UTF-8.
std::string str_of(PyObject* object);

// The error of a str that utf8_of gave no text for: the host's UnicodeEncodeError for a lone
// surrogate, or the host's error that is pending.
Error encoding_error(PyObject* str);

// The `__qualname__` of the type of `object`, or a fixed placeholder if it cannot be read.
std::string type_name(PyObject* object);

// The class of the faults a module raises for what its native code cannot continue from. Each
// extension module defines its own (MODULE_FAULT), so that no two classes share a name.
struct FaultClass {
    // The qualified name, the module's part before the last full stop.
    const char* name;
    const char* doc;
    PyObject* const* base;
    // Whether a fault of this class that Python code called by the module raises is described
    // on standard error and raised afresh, rather than passed on as any other error of the host.
    bool raised_afresh;
};

extern const FaultClass MODULE_FAULT;

// The module's fault class, made the first time it is needed and kept for the process.
PyObject* internal_fault_class();

// Turns the C++ exception being handled into the pending Python exception: an Error as it is,
// a refused value (std::invalid_argument) as ValueError, anything else, of any type, as an
// internal fault reported at `entry`, the entry point that caught it. Only for a catch block.
void raise_in_flight(const std::source_location& entry) noexcept;

// Whether what a catch block handles is the forced unwind by which CPython ends a daemon thread
// that takes the interpreter lock back during shutdown: no C++ exception, so none is current. It
// must pass on untouched (stopping it ends the process), and the thread then holds no lock.
inline bool ending_thread() noexcept {
    return !std::current_exception();
}

// Runs the body of a C entry point: the new reference it returns, or null with exactly one
// exception pending; a forced unwind passes on.
template <class Body>
PyObject* boundary(Body&& body, std::source_location entry = std::source_location::current()) {
    try {
        return body().release();
    } catch (...) {
        if (ending_thread()) throw;
        raise_in_flight(entry);
        return nullptr;
    }
}

}  // namespace vexilo::py
