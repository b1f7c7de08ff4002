// The extension module: the entry point, the class PuzzleCore and its method wrappers.

#include <Python.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "arguments.hpp"
#include "engine/puzzle.hpp"
#include "error.hpp"
#include "interpreter.hpp"
#include "memory.hpp"
#include "ref.hpp"
#include "str_utf8.hpp"
#include "values.hpp"

namespace vexilo::py {

const FaultClass MODULE_FAULT = {
    "vexilo.InternalFault",
    "Raised when native code called from Python fails.\n"
    "\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that it normally "
    "propagates all the way up the stack and ends the interpreter.",
    &PyExc_BaseException,
    true,
};

namespace {

// A thread that is saying why a call on an object refused its argument (see text_method). Each
// one lives on the stack of its thread.
struct Describer {
    pthread_t thread;
    Describer* next;
};

// What every call reads comes first, beside the header: the checks of a call then touch the
// header's cache line, and the move the line of the record's own fields.
struct PuzzleCoreObject {
    PyObject ob_base;
    // 0: free; -1: one exclusive borrow; n > 0: n shared borrows.
    Py_ssize_t borrow_flag;
    // The threads that are describing a refused argument of a call on this object.
    Describer* describers;
    // Set once construct() has built the members below. PyPy makes instances without it
    // (object.__new__, __class__ assignment), in memory of this size that it zeroes.
    bool constructed;
    Puzzle puzzle;
    // What get_puzzle() copies from; changed only under the interpreter lock.
    BoardLists board_lists;
    // What duration() hands out while its text stays the same; also under the interpreter lock.
    LastDuration last_duration;
};

// Made on first need and kept for the life of the process.
Forever the_class;

PyObject* puzzle_core_class();
void destroy(PyObject* self) noexcept;

// Whether the instances of `type` have the layout of PuzzleCoreObject. PyPy accepts subclasses that
// add another native base, whose instances have that base's layout and destructor instead.
bool has_puzzle_layout(PyTypeObject* type) noexcept {
    return type->tp_dealloc == destroy &&
           type->tp_basicsize == static_cast<Py_ssize_t>(sizeof(PuzzleCoreObject)) &&
           type->tp_itemsize == 0;
}

[[noreturn]] void refuse_receiver(PyObject* self, const char* what) {
    throw Error(PyExc_TypeError, std::string("'").append(type_name(self)).append(what));
}

// Whether `self` is an instance of a subclass of PuzzleCore with its layout; throws the
// wrong-receiver error for anything else.
[[gnu::noinline]] void check_subclass(PyObject* self) {
    const auto cls = reinterpret_cast<PyTypeObject*>(puzzle_core_class());
    if (!PyObject_TypeCheck(self, cls) ||
        (!Py_IS_TYPE(self, cls) && !has_puzzle_layout(Py_TYPE(self)))) {
        refuse_receiver(self, "' object cannot be converted to 'PuzzleCore'");
    }
}

// The record of a method's receiver: an instance of PuzzleCore, or of a subclass with its layout,
// that construct() built.
PuzzleCoreObject& receiver(PyObject* self) {
    // A method runs only once its class exists, so the class is looked up only for another type.
    if (!Py_IS_TYPE(self, reinterpret_cast<PyTypeObject*>(the_class.get()))) check_subclass(self);
    auto& core = *reinterpret_cast<PuzzleCoreObject*>(self);
    if (!core.constructed) refuse_receiver(self, "' object was not made by PuzzleCore.__new__()");
    return core;
}

// Whether the calling thread is describing a refused argument of a call on `core`.
bool described_here(const PuzzleCoreObject& core) noexcept {
    for (const Describer* describer = core.describers; describer; describer = describer->next) {
        if (pthread_equal(describer->thread, pthread_self())) return true;
    }
    return false;
}

enum class Access { shared, exclusive };

// Read or write access to the record for the length of a call: refused while an exclusive borrow is
// held (for an exclusive one, any borrow), and while the calling thread is describing a refused
// argument of a call on the object. The extra reference keeps the object alive until the borrow
// is given back.
template <Access access>
class Borrow {
public:
    explicit Borrow(PuzzleCoreObject& core) : core_(core) {
        if constexpr (access == Access::exclusive) {
            if (core.borrow_flag != 0 || described_here(core)) {
                throw Error(PyExc_RuntimeError, "Already borrowed");
            }
            core.borrow_flag = -1;
        } else {
            if (core.borrow_flag == -1 || described_here(core)) {
                throw Error(PyExc_RuntimeError, "Already mutably borrowed");
            }
            ++core.borrow_flag;
        }
        keep_ = Ref::borrow(reinterpret_cast<PyObject*>(&core));
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() {
        if constexpr (access == Access::exclusive) {
            core_.borrow_flag = 0;
        } else {
            --core_.borrow_flag;
        }
    }

    auto& puzzle() const noexcept {
        if constexpr (access == Access::exclusive) {
            return core_.puzzle;
        } else {
            return std::as_const(core_.puzzle);
        }
    }

private:
    PuzzleCoreObject& core_;
    Ref keep_;
};

using SharedBorrow = Borrow<Access::shared>;
using ExclusiveBorrow = Borrow<Access::exclusive>;

// Marks the calling thread as describing a refused argument of a call on `core`, which is free
// meanwhile: other threads may call it, this one is refused as it would be under the borrow.
class Describing {
public:
    explicit Describing(PuzzleCoreObject& core) noexcept
        : core_(core), self_{pthread_self(), core.describers} {
        core.describers = &self_;
    }
    Describing(const Describing&) = delete;
    Describing& operator=(const Describing&) = delete;
    ~Describing() {
        // Other threads may have been added and removed meanwhile, so this one need not be first.
        Describer** link = &core_.describers;
        while (*link != &self_) link = &(*link)->next;
        *link = self_.next;
    }

private:
    PuzzleCoreObject& core_;
    Describer self_;
};

constexpr std::string_view NEW_PARAMETERS[] = {"mode"};
constexpr ArgumentSpec NEW_SPEC{"PuzzleCore", "__new__", NEW_PARAMETERS, 1};
constexpr std::string_view MOVE_TILE_PARAMETERS[] = {"direction"};
constexpr ArgumentSpec MOVE_TILE_SPEC{"PuzzleCore", "move_tile", MOVE_TILE_PARAMETERS, 1};
constexpr std::string_view MOVE_SEQUENCE_PARAMETERS[] = {"sequence"};
constexpr ArgumentSpec MOVE_SEQUENCE_SPEC{"PuzzleCore", "move_sequence", MOVE_SEQUENCE_PARAMETERS,
                                          1};

#ifdef VEXILO_COUNT_LIVE
// Objects made minus objects destroyed, for tests that look for objects nobody releases. Only
// changed under the interpreter lock, like the borrow flags.
Py_ssize_t live_objects = 0;

void count_live(Py_ssize_t change) noexcept {
    live_objects += change;
}
#else
void count_live(Py_ssize_t) noexcept {}
#endif

// The name CPython gives the class in its messages.
constexpr char CLASS_NAME[] = "builtins.PuzzleCore";

// PyPy calls construct() with whatever class the caller names (PuzzleCore.__new__(object, 3)),
// where CPython first refuses any class without PuzzleCore's layout, in the words used here,
// which callers match word for word.
void check_class(PyTypeObject* cls) {
    const auto object = reinterpret_cast<PyObject*>(cls);
    const std::string call = std::string(CLASS_NAME) + ".__new__(";
    if (!PyType_Check(object)) {
        throw Error(PyExc_TypeError,
                    call + "X): X is not a type object (" + Py_TYPE(object)->tp_name + ")");
    }
    if (!PyType_IsSubtype(cls, reinterpret_cast<PyTypeObject*>(puzzle_core_class()))) {
        throw Error(PyExc_TypeError, call + cls->tp_name + "): " + cls->tp_name +
                                         " is not a subtype of " + CLASS_NAME);
    }
    if (!has_puzzle_layout(cls)) {
        // The base whose layout the instances have: the first one that no class statement made.
        PyTypeObject* base = cls;
        while ((base->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0 && base->tp_base != nullptr) {
            base = base->tp_base;
        }
        throw Error(PyExc_TypeError,
                    call + cls->tp_name + ") is not safe, use " + base->tp_name + ".__new__()");
    }
}

PyObject* construct(PyTypeObject* cls, PyObject* args, PyObject* kwargs) noexcept {
    return boundary([&] {
        check_class(cls);
        const Arguments<1> arguments(NEW_SPEC, args, kwargs);
        const std::uint32_t mode = arguments.get(0, to_size);
        Puzzle puzzle = Puzzle::create(mode);
        const allocfunc alloc = cls->tp_alloc != nullptr ? cls->tp_alloc : PyType_GenericAlloc;
        Ref object = or_host_error(alloc(cls, 0));
        auto* core = reinterpret_cast<PuzzleCoreObject*>(object.get());
        std::construct_at(&core->puzzle, std::move(puzzle));
        std::construct_at(&core->board_lists);
        std::construct_at(&core->last_duration);
        core->borrow_flag = 0;
        core->describers = nullptr;
        core->constructed = true;
        report_held(sizeof(PuzzleCoreObject) + core->puzzle.held_bytes());
        count_live(+1);
        return object;
    });
}

void destroy(PyObject* self) noexcept {
    auto* core = reinterpret_cast<PuzzleCoreObject*>(self);
    if (core->constructed) {
        std::destroy_at(&core->last_duration);
        std::destroy_at(&core->board_lists);
        std::destroy_at(&core->puzzle);
        count_live(-1);
    }
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    // Instances of a heap type hold a reference to it.
    Py_DECREF(type);
}

// Throws the error that says why the argument of a call on `core` is no text. Out of line, so that
// the path of a call that plays stays short.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_text(PuzzleCoreObject& core,
                                                        const Arguments<1>& arguments) {
    // Saying why the argument is refused may run Python code (a metaclass's __qualname__, the
    // finalizers of a collection), which may let another thread call this object. The borrow is
    // given back first; a call from this thread is still refused meanwhile.
    const Describing describing(core);
    throw arguments.refused(0, text_error(arguments[0]));
}

// The steps of a method that takes one text: binding, receiver check, exclusive borrow,
// conversion, then `play` on the record.
template <class Play>
PyObject* text_method(const ArgumentSpec& spec, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, Play play) noexcept {
    return boundary([&] {
        const Arguments<1> arguments(spec, args, nargs, kwnames);
        PuzzleCoreObject& core = receiver(self);
        {
            const ExclusiveBorrow borrow(core);
            if (const std::optional<Utf8> text = text_of(arguments[0])) {
                // The grids keep their size for the record's life: only the log can grow.
                const std::size_t held = borrow.puzzle().log().capacity();
                Ref result = play(borrow.puzzle(), text->text);
                report_growth(held, borrow.puzzle().log().capacity());
                return result;
            }
        }
        refuse_text(core, arguments);
    });
}

// The steps of a method without parameters: receiver check, shared borrow, then `read`.
template <class Read>
PyObject* reading_method(PyObject* self, Read read) noexcept {
    return boundary([&] {
        const SharedBorrow borrow(receiver(self));
        return read(borrow.puzzle());
    });
}

PyObject* move_sequence(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    return text_method(MOVE_SEQUENCE_SPEC, self, args, nargs, kwnames,
                       [](Puzzle& puzzle, std::string_view sequence) {
                           return Ref::borrow(puzzle.move_sequence(sequence) ? Py_True : Py_False);
                       });
}

PyObject* get_puzzle(PyObject* self, PyObject*) noexcept {
    return boundary([&] {
        PuzzleCoreObject& core = receiver(self);
        BoardLists lists;
        {
            const SharedBorrow borrow(core);
            lists = std::exchange(core.board_lists, {});
            lists.take(borrow.puzzle().position(), borrow.puzzle().side());
        }
        // The lists are made after the borrow: making them can start a collection, and on PyPy
        // they are copied by Python code; either may let another thread call this object. The
        // kept lists are taken out meanwhile, so such a call starts afresh instead of sharing them.
        Ref rows = lists.copy();
        core.board_lists = std::move(lists);
        return rows;
    });
}

PyObject* move_tile(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    return text_method(MOVE_TILE_SPEC, self, args, nargs, kwnames,
                       [](Puzzle& puzzle, std::string_view direction) {
                           return move_result(puzzle.move_tile(direction));
                       });
}

PyObject* duration(PyObject* self, PyObject*) noexcept {
    return boundary([&] {
        PuzzleCoreObject& core = receiver(self);
        const SharedBorrow borrow(core);
        return core.last_duration.value(borrow.puzzle().duration());
    });
}

PyObject* get_cmds_str(PyObject* self, PyObject*) noexcept {
    return reading_method(self,
                          [](const Puzzle& puzzle) { return text_value(puzzle.log().view()); });
}

PyObject* get_mode(PyObject* self, PyObject*) noexcept {
    return reading_method(self, [](const Puzzle& puzzle) { return int_value(puzzle.side()); });
}

PyMethodDef METHODS[] = {
    {"move_sequence", fast_call(move_sequence), METH_FASTCALL | METH_KEYWORDS,
     "move_sequence($self, sequence)\n--\n\n"},
    {"get_puzzle", get_puzzle, METH_NOARGS, "get_puzzle($self)\n--\n\n"},
    {"move_tile", fast_call(move_tile), METH_FASTCALL | METH_KEYWORDS,
     "move_tile($self, direction)\n--\n\n"},
    {"duration", duration, METH_NOARGS, "duration($self)\n--\n\n"},
    {"get_cmds_str", get_cmds_str, METH_NOARGS, "get_cmds_str($self)\n--\n\n"},
    {"get_mode", get_mode, METH_NOARGS, "get_mode($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

#ifdef PYPY_VERSION
// PyPy lets Python code give an instance a class of another layout and destructor; CPython
// refuses, in the words used here for a class whose instances another destructor frees.
PyObject* get_class(PyObject* self, void*) noexcept {
    return PyObject_Type(self);
}

int set_class(PyObject* self, PyObject* value, void*) noexcept {
    if (value == nullptr) {
        PyErr_SetString(PyExc_TypeError, "can't delete __class__ attribute");
    } else if (!PyType_Check(value)) {
        PyErr_Format(PyExc_TypeError, "__class__ must be set to a class, not '%s' object",
                     Py_TYPE(value)->tp_name);
    } else if (value == reinterpret_cast<PyObject*>(Py_TYPE(self))) {
        return 0;
    } else if (const auto cls = reinterpret_cast<PyTypeObject*>(value);
               (cls->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0) {
        PyErr_SetString(PyExc_TypeError,
                        "__class__ assignment only supported for mutable types or ModuleType "
                        "subclasses");
    } else if (!has_puzzle_layout(cls)) {
        PyErr_Format(PyExc_TypeError, "__class__ assignment: '%s' deallocator differs from '%s'",
                     cls->tp_name, CLASS_NAME);
    } else {
        PyErr_Format(PyExc_TypeError, "__class__ assignment: '%s' objects keep their class",
                     CLASS_NAME);
    }
    return -1;
}

PyGetSetDef GETSETS[] = {
    {"__class__", get_class, set_class, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#endif

// The class name, the constructor's text signature, the separator and an empty description.
char CLASS_DOC[] = "PuzzleCore(mode)\n--\n\n";

PyType_Slot CLASS_SLOTS[] = {
    {Py_tp_base, &PyBaseObject_Type},
    {Py_tp_doc, CLASS_DOC},
    {Py_tp_new, reinterpret_cast<void*>(construct)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy)},
    {Py_tp_methods, METHODS},
#ifdef PYPY_VERSION
    {Py_tp_getset, GETSETS},
#endif
    {0, nullptr},
};

// The module part before the last full stop becomes __module__.
PyType_Spec CLASS_SPEC = {
    CLASS_NAME, sizeof(PuzzleCoreObject), 0, Py_TPFLAGS_DEFAULT, CLASS_SLOTS,
};

PyObject* puzzle_core_class() {
    if (!the_class) {
        PyObject* cls = PyType_FromSpec(&CLASS_SPEC);
        if (cls == nullptr) {
            Error cause = Error::from_host();
            Error error(PyExc_RuntimeError,
                        "An error occurred while initializing class PuzzleCore");
            error.set_cause(std::move(cause));
            throw error;
        }
        the_class.keep(Ref::steal(cls));
    }
    return the_class.get();
}

PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT, "vexilo", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Set by the first successful initialisation; later ones hand it out again.
Forever the_module;

Ref initialise() {
    require_main_interpreter(MODULE.m_name);
    if (the_module) return the_module.share();
    Ref module = or_host_error(PyModule_Create(&MODULE));
    PyObject* cls = puzzle_core_class();
    const Ref all = made(PyList_New(0));
    made(PyList_Append(all.get(), made(PyUnicode_FromString("PuzzleCore")).get()));
    if (PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0 ||
        PyObject_SetAttrString(module.get(), "PuzzleCore", cls) < 0) {
        throw Error::from_host();
    }
    the_module.keep(module);
    return module;
}

}  // namespace

}  // namespace vexilo::py

PyMODINIT_FUNC PyInit_vexilo() noexcept {
    return vexilo::py::boundary(vexilo::py::initialise);
}

#ifdef VEXILO_COUNT_LIVE
// Read by tests through ctypes, so that the module looks the same from Python as in any build.
extern "C" __attribute__((visibility("default"))) Py_ssize_t vexilo_live_objects() noexcept {
    return vexilo::py::live_objects;
}
#endif
