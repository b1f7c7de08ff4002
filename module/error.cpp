#include "error.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <source_location>

#include "engine/fault.hpp"

namespace vexilo::py {

namespace {

constexpr char FAULT_NAME[] = "vexilo.InternalFault";
constexpr char FAULT_DOC[] =
    "Raised when native code called from Python fails.\n"
    "\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that it normally "
    "propagates all the way up the stack and ends the interpreter.";

// Created the first time a fault has to be raised.
Forever fault_class;

PyObject* internal_fault_class() {
    if (!fault_class) {
        fault_class.keep(checked(
            PyErr_NewExceptionWithDoc(FAULT_NAME, FAULT_DOC, PyExc_BaseException, nullptr)));
    }
    return fault_class.get();
}

void report(const char* message, const std::source_location& where) {
    char thread[16] = "?";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    std::fprintf(stderr, "vexilo: internal fault on thread %ld (%s) at %s:%u: %s\n",
                 static_cast<long>(gettid()), thread, where.file_name(),
                 static_cast<unsigned>(where.line()), message);
}

void raise_fault(const char* message) noexcept {
    try {
        Error(internal_fault_class(), message).restore();
    } catch (Error& error) {
        std::move(error).restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
}

// A host call that failed without setting an exception gets one.
void require_pending() {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

}  // namespace

Error Error::take_pending() {
    require_pending();
    PyObject* type;
    PyObject* value;
    PyObject* traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    return Error(Ref::steal(type), Ref::steal(value), Ref::steal(traceback));
}

Error Error::fetch() {
    require_pending();
    if (fault_class && PyErr_ExceptionMatches(fault_class.get())) {
        // Python code the module called raised a fault of ours: show where, then carry its
        // message on in a fresh fault.
        Error error = take_pending();
        std::fputs("vexilo: an internal fault came back from Python code called by vexilo:\n",
                   stderr);
        PyErr_Display(error.type_.get(), error.value_.get(), error.traceback_.get());
        return Error(fault_class.get(), str_of(error.value_.get()));
    }
    // Left with the host until something needs the object: PyPy keeps for good an exception that
    // C code fetches and restores, so fetching every error that passes through would leak.
    return Error();
}

Error Error::for_argument(const char* name) && {
    if (pending()) {
        if (PyErr_Occurred() != PyExc_TypeError) return std::move(*this);
        *this = take_pending();
    }
    const std::string prefix = std::string("argument '") + name + "': ";
    // An error of the module's own has no cause, and its text is its message.
    if (!value_) {
        if (class_ != PyExc_TypeError) return std::move(*this);
        return Error(PyExc_TypeError, prefix + message_);
    }
    if (Py_TYPE(value_.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        return std::move(*this);
    }
    Error named(PyExc_TypeError, prefix + str_of(value_.get()));
    if (PyObject* cause = PyException_GetCause(value_.get())) {
        named.make();
        PyException_SetCause(named.value_.get(), cause);
    }
    return named;
}

void Error::make() {
    if (value_) return;
    std::move(*this).restore();
    *this = take_pending();
}

void Error::set_cause(Error cause) {
    // The cause first: it may still be the host's pending exception.
    cause.make();
    make();
    PyException_SetCause(value_.get(), cause.value_.release());
}

std::string Error::describe() {
    make();
    return type_name(value_.get()) + ": " + str_of(value_.get());
}

void Error::restore() && noexcept {
    if (pending()) return;
    if (value_) {
        PyErr_Restore(type_.release(), value_.release(), traceback_.release());
    } else if (const Ref text = Ref::steal(PyUnicode_FromStringAndSize(
                   message_.data(), static_cast<Py_ssize_t>(message_.size())))) {
        PyErr_SetObject(class_, text.get());
    }
}

Ref checked(PyObject* object) {
    if (object == nullptr) throw Error::fetch();
    return Ref::steal(object);
}

Ref made(PyObject* object, std::source_location where) {
    if (object == nullptr) made(-1, where);
    return Ref::steal(object);
}

void made(int status, std::source_location where) {
    if (status < 0) {
        PyErr_Print();
        throw Fault("Python API call failed", where);
    }
}

std::string str_of(PyObject* object) {
    Ref text = checked(PyObject_Str(object));
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (utf8 == nullptr) throw Error::fetch();
    return std::string(utf8, static_cast<std::size_t>(size));
}

std::string type_name(PyObject* object) {
    const Ref name = Ref::steal(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
    if (name && PyUnicode_Check(name.get())) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
            return std::string(utf8, static_cast<std::size_t>(size));
        }
    }
    PyErr_Clear();
    return "<failed to extract type name>";
}

void raise_in_flight() noexcept {
    try {
        throw;
    } catch (Error& error) {
        std::move(error).restore();
    } catch (const Fault& fault) {
        report(fault.what(), fault.where());
        raise_fault(fault.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& failure) {
        report(failure.what(), std::source_location::current());
        raise_fault(failure.what());
    }
}

}  // namespace vexilo::py
