#include "error.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>
#include <source_location>
#include <stdexcept>

#include "engine/fault.hpp"
#include "str_utf8.hpp"

namespace vexilo::py {

namespace {

// Created the first time a fault has to be raised.
Forever fault_class;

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

// `text` as UTF-8, or `fallback` if it is null, no str, or has no UTF-8 text; a pending error is
// cleared.
std::string text_or(const Ref& text, const char* fallback) {
    if (text && PyUnicode_Check(text.get())) {
        if (const std::optional<Utf8> utf8 = utf8_of(text.get())) return std::string(utf8->text);
    }
    PyErr_Clear();
    return fallback;
}

// Shows where a fault raised back at the module came from, and gives its text. A failure while
// describing it gives a fixed text and is not described in turn: a fault whose text raises a
// fault would otherwise be described without end.
std::string described_fault(PyObject* type, PyObject* value, PyObject* traceback) {
    constexpr char FALLBACK[] = "<exception str() failed>";
    std::fputs("vexilo: an internal fault came back from Python code called by vexilo:\n", stderr);
    const PythonCall call;
    if (!call) {
        PyErr_Clear();
        return FALLBACK;
    }
    PyErr_Display(type, value, traceback);
    return text_or(Ref::steal(PyObject_Str(value)), FALLBACK);
}

#ifdef PYPY_VERSION
// PyPy's C interface reports a lack of memory inside it as a SystemError whose only argument names
// the interpreter's own MemoryError ("<MemoryError object at 0x...>"): a MemoryError is raised in
// its place.
void unwrap_memory_error() {
    if (!PyErr_ExceptionMatches(PyExc_SystemError)) return;
    PyObject* type;
    PyObject* value;
    PyObject* traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref held_type = Ref::steal(type);
    Ref held_value = Ref::steal(value);
    Ref held_traceback = Ref::steal(traceback);
    const Ref args = Ref::steal(PyObject_GetAttrString(value, "args"));
    PyErr_Clear();
    std::optional<Utf8> text;
    if (args && PyTuple_Check(args.get()) && PyTuple_GET_SIZE(args.get()) == 1 &&
        PyUnicode_CheckExact(PyTuple_GET_ITEM(args.get(), 0))) {
        text = utf8_of(PyTuple_GET_ITEM(args.get(), 0));
        if (!text) PyErr_Clear();
    }
    if (text && text->text.starts_with("<MemoryError object at ")) {
        PyErr_NoMemory();
    } else {
        PyErr_Restore(held_type.release(), held_value.release(), held_traceback.release());
    }
}
#endif

// Whether the host call that failed did so for lack of memory: its MemoryError is pending.
bool out_of_memory() {
    if (PyErr_Occurred() == nullptr) return false;
#ifdef PYPY_VERSION
    unwrap_memory_error();
#endif
    return PyErr_ExceptionMatches(PyExc_MemoryError) != 0;
}

}  // namespace

PyObject* internal_fault_class() {
    if (!fault_class) {
        fault_class.keep(or_host_error(PyErr_NewExceptionWithDoc(
            MODULE_FAULT.name, MODULE_FAULT.doc, *MODULE_FAULT.base, nullptr)));
    }
    return fault_class.get();
}

Error::Taken Error::take_pending() {
    require_pending();
    PyObject* type;
    PyObject* value;
    PyObject* traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    return {Ref::steal(type), Ref::steal(value), Ref::steal(traceback)};
}

Error Error::from_host() {
    require_pending();
    if (MODULE_FAULT.raised_afresh && fault_class && PyErr_ExceptionMatches(fault_class.get())) {
        // Python code the module called raised a fault of ours: carry its text on in a fresh fault.
        const Taken fault = take_pending();
        return Error(fault_class.get(),
                     described_fault(fault.type.get(), fault.value.get(), fault.traceback.get()));
    }
    return Error(Pending{});
}

Error Error::for_argument(std::string_view name) && {
    if (std::holds_alternative<Pending>(state_)) {
        if (PyErr_Occurred() != PyExc_TypeError) return std::move(*this);
        state_ = take_pending();
    }
    // Callers match this prefix word for word.
    const std::string prefix = std::string("argument '").append(name).append("': ");
    // An error of the module's own has no cause, and its text is its message.
    if (const Unmade* own = std::get_if<Unmade>(&state_)) {
        if (own->type != PyExc_TypeError) return std::move(*this);
        return Error(PyExc_TypeError, prefix + own->message);
    }
    PyObject* value = std::get<Taken>(state_).value.get();
    if (Py_TYPE(value) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        return std::move(*this);
    }
    Error named(PyExc_TypeError, prefix + str_of(value));
    if (PyObject* cause = PyException_GetCause(value)) {
        PyException_SetCause(named.taken().value.get(), cause);
    }
    return named;
}

Error::Taken& Error::taken() {
    if (!std::holds_alternative<Taken>(state_)) {
        std::move(*this).restore();
        state_ = take_pending();
    }
    return std::get<Taken>(state_);
}

void Error::set_cause(Error cause) {
    // The cause first: it may still be the host's pending exception.
    Ref value = std::move(cause.taken().value);
    PyException_SetCause(taken().value.get(), value.release());
}

void Error::restore() && noexcept {
    if (Taken* taken = std::get_if<Taken>(&state_)) {
        PyErr_Restore(taken->type.release(), taken->value.release(), taken->traceback.release());
    } else if (const Unmade* own = std::get_if<Unmade>(&state_)) {
        if (const Ref text = Ref::steal(PyUnicode_FromStringAndSize(
                own->message.data(), static_cast<Py_ssize_t>(own->message.size())))) {
            PyErr_SetObject(own->type, text.get());
        }
    }
}

Ref or_host_error(PyObject* object) {
    if (object == nullptr) throw Error::from_host();
    return Ref::steal(object);
}

Ref made(PyObject* object, std::source_location where) {
    if (object == nullptr) made(-1, where);
    return Ref::steal(object);
}

void made(int status, std::source_location where) {
    if (status >= 0) return;
    // The host's own shortage is the caller's to handle, as for any object it makes.
    if (out_of_memory()) throw Error::from_host();
    PyErr_Print();
    throw Fault("Python API call failed", where);
}

std::string str_of(PyObject* object) {
    const PythonCall call;
    if (!call) throw Error::from_host();
    const Ref text = or_host_error(PyObject_Str(object));
    if (std::optional<Utf8> utf8 = utf8_of(text.get())) return std::string(utf8->text);
    throw encoding_error(text.get());
}

Error encoding_error(PyObject* str) {
    // Unless the host failed, its error pending, its own encoder fails on the surrogate, with the
    // error and the message the host gives.
    if (!PyErr_Occurred()) Ref::steal(PyUnicode_AsUTF8String(str));
    return Error::from_host();
}

std::string type_name(PyObject* object) {
    const PythonCall call;
    return text_or(call ? Ref::steal(PyObject_GetAttrString(
                              reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"))
                        : Ref(),
                   "<failed to extract type name>");
}

void raise_in_flight(const std::source_location& entry) noexcept {
    try {
        throw;
    } catch (Error& error) {
        std::move(error).restore();
    } catch (const Fault& fault) {
        report(fault.what(), fault.where());
        raise_fault(fault.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::invalid_argument& refused) {
        PyErr_SetString(PyExc_ValueError, refused.what());
    } catch (const std::exception& failure) {
        report(failure.what(), entry);
        raise_fault(failure.what());
    } catch (...) {
        constexpr char UNKNOWN[] = "an exception of an unknown type";
        report(UNKNOWN, entry);
        raise_fault(UNKNOWN);
    }
}

}  // namespace vexilo::py
