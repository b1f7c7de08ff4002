// The extension module: the entry point, the class PuzzleCore and its method wrappers.

#include <Python.h>

#include <array>
#include <memory>
#include <utility>

#include "arguments.hpp"
#include "engine/puzzle.hpp"
#include "error.hpp"
#include "memory.hpp"
#include "values.hpp"

namespace vexilo::py {

namespace {

struct PuzzleCoreObject {
    PyObject ob_base;
    Puzzle puzzle;
    // 0: free; -1: one exclusive borrow; n > 0: n shared borrows.
    Py_ssize_t borrow_flag;
    // What get_puzzle() copies from; changed only under the interpreter lock.
    BoardLists board_lists;
};

PyObject* puzzle_core_class();

PuzzleCoreObject& receiver(PyObject* self) {
    const auto cls = reinterpret_cast<PyTypeObject*>(puzzle_core_class());
    if (Py_TYPE(self) != cls && !PyType_IsSubtype(Py_TYPE(self), cls)) {
        throw Error(PyExc_TypeError,
                    "'" + type_name(self) + "' object cannot be converted to 'PuzzleCore'");
    }
    return *reinterpret_cast<PuzzleCoreObject*>(self);
}

// Read access for the length of a call; the extra reference keeps the object alive until the
// borrow is given back.
class SharedBorrow {
public:
    explicit SharedBorrow(PuzzleCoreObject& core) : core_(core) {
        if (core.borrow_flag == -1) throw Error(PyExc_RuntimeError, "Already mutably borrowed");
        ++core.borrow_flag;
        keep_ = Ref::borrow(reinterpret_cast<PyObject*>(&core));
    }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    ~SharedBorrow() { --core_.borrow_flag; }

    const Puzzle& puzzle() const noexcept { return core_.puzzle; }

private:
    PuzzleCoreObject& core_;
    Ref keep_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(PuzzleCoreObject& core) : core_(core) {
        if (core.borrow_flag != 0) throw Error(PyExc_RuntimeError, "Already borrowed");
        core.borrow_flag = -1;
        keep_ = Ref::borrow(reinterpret_cast<PyObject*>(&core));
    }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    ~ExclusiveBorrow() { core_.borrow_flag = 0; }

    Puzzle& puzzle() const noexcept { return core_.puzzle; }

private:
    PuzzleCoreObject& core_;
    Ref keep_;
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

PyObject* construct(PyTypeObject* cls, PyObject* args, PyObject* kwargs) noexcept {
    return boundary([&] {
        std::array<PyObject*, 1> slots;
        bind(NEW_SPEC, args, kwargs, slots);
        const std::uint32_t mode = convert_argument("mode", [&] { return to_size(slots[0]); });
        Puzzle puzzle = Puzzle::create(mode);
        const allocfunc alloc = cls->tp_alloc != nullptr ? cls->tp_alloc : PyType_GenericAlloc;
        Ref object = checked(alloc(cls, 0));
        auto* core = reinterpret_cast<PuzzleCoreObject*>(object.get());
        std::construct_at(&core->puzzle, std::move(puzzle));
        std::construct_at(&core->board_lists);
        core->borrow_flag = 0;
        report_held(sizeof(PuzzleCoreObject) + held_bytes(core->puzzle));
        count_live(+1);
        return object;
    });
}

void destroy(PyObject* self) noexcept {
    auto* core = reinterpret_cast<PuzzleCoreObject*>(self);
    std::destroy_at(&core->board_lists);
    std::destroy_at(&core->puzzle);
    count_live(-1);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    // Instances of a heap type hold a reference to it.
    Py_DECREF(type);
}

// The steps of a method that takes one text: binding, receiver check, exclusive borrow,
// conversion, then `play` on the record.
template <class Play>
PyObject* text_method(const ArgumentSpec& spec, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, Play play) noexcept {
    return boundary([&] {
        std::array<PyObject*, 1> slots;
        bind(spec, args, nargs, kwnames, slots);
        const ExclusiveBorrow borrow(receiver(self));
        const std::string_view text =
            convert_argument(spec.parameters[0].data(), [&] { return to_text(slots[0]); });
        const std::size_t held = held_bytes(borrow.puzzle());
        Ref result = play(borrow.puzzle(), text);
        report_growth(held, held_bytes(borrow.puzzle()));
        return result;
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
            lists.take(borrow.puzzle().board, borrow.puzzle().size);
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
    return reading_method(self, [](const Puzzle& puzzle) { return text_value(puzzle.duration()); });
}

PyObject* get_cmds_str(PyObject* self, PyObject*) noexcept {
    return reading_method(self,
                          [](const Puzzle& puzzle) { return text_value(puzzle.cmds.view()); });
}

PyObject* get_mode(PyObject* self, PyObject*) noexcept {
    return reading_method(self, [](const Puzzle& puzzle) { return int_value(puzzle.size); });
}

template <class Function>
PyCFunction method(Function* function) noexcept {
    // The host calls each method with the signature its flags name.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef METHODS[] = {
    {"move_sequence", method(move_sequence), METH_FASTCALL | METH_KEYWORDS,
     "move_sequence($self, sequence)\n--\n\n"},
    {"get_puzzle", get_puzzle, METH_NOARGS, "get_puzzle($self)\n--\n\n"},
    {"move_tile", method(move_tile), METH_FASTCALL | METH_KEYWORDS,
     "move_tile($self, direction)\n--\n\n"},
    {"duration", duration, METH_NOARGS, "duration($self)\n--\n\n"},
    {"get_cmds_str", get_cmds_str, METH_NOARGS, "get_cmds_str($self)\n--\n\n"},
    {"get_mode", get_mode, METH_NOARGS, "get_mode($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The class name, the constructor's text signature, the separator and an empty description.
char CLASS_DOC[] = "PuzzleCore(mode)\n--\n\n";

PyType_Slot CLASS_SLOTS[] = {
    {Py_tp_base, &PyBaseObject_Type},
    {Py_tp_doc, CLASS_DOC},
    {Py_tp_new, reinterpret_cast<void*>(construct)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy)},
    {Py_tp_methods, METHODS},
    {0, nullptr},
};

// The module part before the last full stop becomes __module__.
PyType_Spec CLASS_SPEC = {
    "builtins.PuzzleCore", sizeof(PuzzleCoreObject), 0, Py_TPFLAGS_DEFAULT, CLASS_SLOTS,
};

// Made on first need and kept for the life of the process.
Forever the_class;

PyObject* puzzle_core_class() {
    if (!the_class) {
        PyObject* cls = PyType_FromSpec(&CLASS_SPEC);
        if (cls == nullptr) {
            Error cause = Error::fetch();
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
    if (the_module) return the_module.share();
    Ref module = checked(PyModule_Create2(&MODULE, 1013));
    PyObject* cls = puzzle_core_class();
    const Ref name = made(PyUnicode_FromString("PuzzleCore"));
    Ref all = Ref::steal(PyObject_GetAttrString(module.get(), "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw Error::fetch();
        PyErr_Clear();
        all = made(PyList_New(0));
        if (PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0) throw Error::fetch();
    }
    if (PyList_Append(all.get(), name.get()) < 0) {
        throw Fault("could not append __name__ to __all__: " + Error::fetch().describe());
    }
    if (PyObject_SetAttr(module.get(), name.get(), cls) < 0) throw Error::fetch();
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
