// The extension module vexilo_game._solver: the native solver for the game's Python face, which
// checks boards and chooses what to call. Searches and builds run without the interpreter lock.

#include <Python.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "engine/puzzle.hpp"
#include "error.hpp"
#include "solver/constructive.hpp"
#include "solver/search.hpp"
#include "solver/tables.hpp"

namespace vexilo::py {

namespace {

// Tables and stop flags reach Python as capsules: opaque handles that free what they hold.
constexpr char TABLES[] = "vexilo_game._solver.Tables";
constexpr char STOP[] = "vexilo_game._solver.Stop";

// The largest side the search takes: cells fit in 16 bits.
constexpr std::uint32_t MAX_SIDE = 255;

template <class Held>
void drop(PyObject* capsule, const char* name) noexcept {
    std::unique_ptr<Held> held(static_cast<Held*>(PyCapsule_GetPointer(capsule, name)));
}

template <class Held>
Ref capsule(std::unique_ptr<Held> held, const char* name, PyCapsule_Destructor destructor) {
    Ref made = or_host_error(PyCapsule_New(held.get(), name, destructor));
    held.release();
    return made;
}

// What a capsule of `name` holds, or null for None.
template <class Held>
Held* held_by(PyObject* value, const char* name, const char* what) {
    if (value == Py_None) return nullptr;
    if (!PyCapsule_IsValid(value, name)) {
        throw Error(PyExc_TypeError,
                    std::string("expected ") + what + " or None, not '" + type_name(value) + "'");
    }
    return static_cast<Held*>(PyCapsule_GetPointer(value, name));
}

// The interpreter lock given up for the life of the object, so that other threads run.
class Unlocked {
public:
    Unlocked() noexcept : state_(PyEval_SaveThread()) {}
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;
    ~Unlocked() { PyEval_RestoreThread(state_); }

    // Runs `body` holding the lock again.
    template <class Body>
    void locked(Body&& body) {
        PyEval_RestoreThread(state_);
        const struct Release {
            PyThreadState*& state;
            ~Release() { state = PyEval_SaveThread(); }
        } release{state_};
        body();
    }

    // Runs the signal handlers with the lock taken back; false when one raised, as Ctrl-C's
    // does, its exception then pending.
    bool no_signal() {
        bool clear = true;
        locked([&] {
            clear = PyErr_CheckSignals() == 0;
#ifdef PYPY_VERSION
            // PyPy runs its handlers only in Python code, never in PyErr_CheckSignals.
            if (clear) clear = run_python_code();
#endif
        });
        return clear;
    }

private:
#ifdef PYPY_VERSION
    // Calls a function of Python code, made on the first call.
    bool run_python_code() {
        if (!python_code_) {
            const Ref globals = or_host_error(PyDict_New());
            python_code_ = Ref::steal(
                PyRun_String("lambda: None", Py_eval_input, globals.get(), globals.get()));
            if (!python_code_) return false;
        }
        return Ref::steal(PyObject_CallNoArgs(python_code_.get())) ? true : false;
    }

    Ref python_code_;
#endif
    PyThreadState* state_;
};

// Runs `work`, turning the solver's refusals into ValueError.
template <class Work>
auto refusing(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const solver::Refused& refused) {
        throw Error(PyExc_ValueError, refused.what());
    }
}

int to_int(PyObject* value) {
    if (!PyLong_Check(value)) {
        throw Error(PyExc_TypeError, "expected an int, not '" + type_name(value) + "'");
    }
    const long number = PyLong_AsLong(value);
    if (number == -1 && PyErr_Occurred()) throw Error::from_host();
    if (number < INT32_MIN || number > INT32_MAX) {
        throw Error(PyExc_ValueError, "no board holds " + std::to_string(number));
    }
    return static_cast<int>(number);
}

std::vector<int> to_ints(PyObject* value) {
    const Ref items = or_host_error(PySequence_Fast(value, "expected a sequence of ints"));
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
    PyObject** item = PySequence_Fast_ITEMS(items.get());
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) numbers.push_back(to_int(item[i]));
    return numbers;
}

std::vector<std::vector<int>> to_groups(PyObject* value) {
    const Ref items =
        or_host_error(PySequence_Fast(value, "expected a sequence of groups of tiles"));
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
    PyObject** item = PySequence_Fast_ITEMS(items.get());
    std::vector<std::vector<int>> groups;
    for (Py_ssize_t i = 0; i < count; ++i) groups.push_back(to_ints(item[i]));
    return groups;
}

Ref text(const std::string& value) {
    return or_host_error(
        PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}

Ref count(std::uint64_t value) {
    return or_host_error(PyLong_FromUnsignedLongLong(value));
}

Ref pair(const Ref& first, const Ref& second) {
    return or_host_error(PyTuple_Pack(2, first.get(), second.get()));
}

PyObject* new_stop(PyObject*, PyObject*) noexcept {
    return boundary([] {
        return capsule(std::make_unique<std::atomic<bool>>(false), STOP,
                       [](PyObject* stop) { drop<std::atomic<bool>>(stop, STOP); });
    });
}

PyObject* set_stop(PyObject*, PyObject* stop) noexcept {
    return boundary([&] {
        if (PyCapsule_IsValid(stop, STOP) == 0) {
            throw Error(PyExc_TypeError, "expected a stop flag, not '" + type_name(stop) + "'");
        }
        static_cast<std::atomic<bool>*>(PyCapsule_GetPointer(stop, STOP))->store(true);
        return Ref::borrow(Py_None);
    });
}

constexpr std::string_view LOAD_PARAMETERS[] = {"folder",  "side", "groups",
                                                "threads", "stop", "progress"};
constexpr ArgumentSpec LOAD_SPEC{"_solver", "load", LOAD_PARAMETERS, 6};

// load(folder, side, groups, threads, stop, progress) -> (tables, built, unsaved), or None once
// stopped. `folder` None keeps the databases in memory only; `threads` 0 uses every core the
// process may run on; `progress(pattern, patterns, depth, states)` is called after each level of
// a build. A signal handler that raises (Ctrl-C's) stops the build, and its exception is raised.
PyObject* load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] {
        std::array<PyObject*, 6> slots;
        // Qualified: the std::array would bring in std::bind.
        py::bind(LOAD_SPEC, args, nargs, kwnames, slots);
        const std::string folder = slots[0] == Py_None ? "" : std::string(to_text(slots[0]).text);
        const std::uint32_t side = to_size(slots[1]);
        const std::vector<std::vector<int>> groups = to_groups(slots[2]);
        const std::uint32_t threads = to_size(slots[3]);
        const std::atomic<bool>* stop = held_by<std::atomic<bool>>(slots[4], STOP, "a stop flag");
        PyObject* progress = slots[5];
        if (progress != Py_None && PyCallable_Check(progress) == 0) {
            throw Error(PyExc_TypeError, "progress must be callable or None");
        }
        std::optional<solver::Loaded> loaded = refusing([&] {
            Unlocked unlocked;
            solver::Control control(stop, [&] { return unlocked.no_signal(); });
            return solver::load_tables(
                static_cast<int>(side), groups, folder,
                threads == 0 ? solver::usable_cores() : threads, control,
                [&](const solver::LoadProgress& step) {
                    if (progress == Py_None) return;
                    unlocked.locked([&] {
                        or_host_error(PyObject_CallFunction(
                            progress, "nniK", static_cast<Py_ssize_t>(step.pattern),
                            static_cast<Py_ssize_t>(step.patterns), step.depth,
                            static_cast<unsigned long long>(step.states)));
                    });
                });
        });
        if (PyErr_Occurred() != nullptr) throw Error::from_host();
        if (!loaded) return Ref::borrow(Py_None);
        const Ref built = count(loaded->built);
        const Ref unsaved = text(loaded->unsaved);
        const Ref tables =
            capsule(std::make_unique<solver::Tables>(std::move(loaded->tables)), TABLES,
                    [](PyObject* tables) { drop<solver::Tables>(tables, TABLES); });
        return or_host_error(PyTuple_Pack(3, tables.get(), built.get(), unsaved.get()));
    });
}

constexpr std::string_view SOLVE_PARAMETERS[] = {"tiles", "side", "tables", "budget", "stop"};
constexpr ArgumentSpec SOLVE_SPEC{"_solver", "solve", SOLVE_PARAMETERS, 5};

// solve(tiles, side, tables, budget, stop) -> (moves, nodes): moves None when the search gave up
// after `budget` states (0: never) or was stopped. A signal handler that raises (Ctrl-C's) stops
// it too, and its exception is raised.
PyObject* solve(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] {
        std::array<PyObject*, 5> slots;
        py::bind(SOLVE_SPEC, args, nargs, kwnames, slots);
        const std::vector<int> tiles = to_ints(slots[0]);
        const std::uint32_t side = to_size(slots[1]);
        if (side == 0 || side > MAX_SIDE) {
            throw Error(PyExc_ValueError,
                        "the solver takes boards of side 1 to " + std::to_string(MAX_SIDE));
        }
        const solver::Tables* tables = held_by<solver::Tables>(slots[2], TABLES, "tables");
        if (tables != nullptr && tables->side != static_cast<int>(side)) {
            throw Error(PyExc_ValueError,
                        "the tables are for boards of side " + std::to_string(tables->side));
        }
        const std::uint32_t budget = to_size(slots[3]);
        const std::atomic<bool>* stop = held_by<std::atomic<bool>>(slots[4], STOP, "a stop flag");
        refusing([&] { solver::check_board(tiles, static_cast<int>(side)); });
        solver::Result result;
        {
            Unlocked unlocked;
            solver::Control control(stop, [&] { return unlocked.no_signal(); });
            result = solver::solve(tiles, static_cast<int>(side), tables, budget, control);
        }
        if (PyErr_Occurred() != nullptr) throw Error::from_host();
        const Ref moves =
            result.outcome == solver::Outcome::solved ? text(result.moves) : Ref::borrow(Py_None);
        return pair(moves, count(result.nodes));
    });
}

// The cells of `tiles`, bytes of native ints (array("i", cells).tobytes()), a board of side
// `side` that check_board accepts. On PyPy the million ints of a 1000x1000 board take most of a
// second to read one by one through the C API; their bytes take a copy.
std::vector<int> board_of(PyObject* tiles, std::uint32_t side) {
    if (PyBytes_Check(tiles) == 0) {
        throw Error(PyExc_TypeError,
                    "expected bytes of native ints, not '" + type_name(tiles) + "'");
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(tiles, &data, &size) < 0) throw Error::from_host();
    if (size % static_cast<Py_ssize_t>(sizeof(int)) != 0) {
        throw Error(PyExc_ValueError,
                    "expected bytes of native ints, not " + std::to_string(size) + " bytes");
    }
    std::vector<int> board(static_cast<std::size_t>(size) / sizeof(int));
    std::memcpy(board.data(), data, static_cast<std::size_t>(size));
    if (side == 0 || side > LARGEST_SIZE) {
        throw Error(PyExc_ValueError, "a board's side is 1 to " + std::to_string(LARGEST_SIZE));
    }
    refusing([&] { solver::check_board(board, static_cast<int>(side)); });
    return board;
}

// Runs `work(control)` without the interpreter lock, under a control that `stop` and the signal
// handlers stop; raises what a signal handler raised.
template <class Work>
auto unlocked_with(const std::atomic<bool>* stop, Work&& work)
    -> decltype(work(std::declval<solver::Control&>())) {
    auto result = [&] {
        Unlocked unlocked;
        solver::Control control(stop, [&] { return unlocked.no_signal(); });
        return work(control);
    }();
    if (PyErr_Occurred() != nullptr) throw Error::from_host();
    return result;
}

constexpr std::string_view CONSTRUCT_PARAMETERS[] = {"tiles", "side", "stop"};
constexpr ArgumentSpec CONSTRUCT_SPEC{"_solver", "construct", CONSTRUCT_PARAMETERS, 3};

// construct(tiles, side, stop) -> moves, or None once stopped: a solution put together piece by
// piece, for a board of any side, its cells packed as board_of reads them.
PyObject* construct(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    return boundary([&] {
        std::array<PyObject*, 3> slots;
        py::bind(CONSTRUCT_SPEC, args, nargs, kwnames, slots);
        const std::uint32_t side = to_size(slots[1]);
        const std::vector<int> tiles = board_of(slots[0], side);
        const std::atomic<bool>* stop = held_by<std::atomic<bool>>(slots[2], STOP, "a stop flag");
        const std::optional<std::string> moves = unlocked_with(stop, [&](solver::Control& control) {
            return solver::construct(tiles, static_cast<int>(side), control);
        });
        return moves ? text(*moves) : Ref::borrow(Py_None);
    });
}

constexpr std::string_view REDUCE_PARAMETERS[] = {"tiles", "side", "until", "stop"};
constexpr ArgumentSpec REDUCE_SPEC{"_solver", "reduce", REDUCE_PARAMETERS, 4};

// reduce(tiles, side, until, stop) -> (moves, rest), or None once stopped: moves that bring
// every tile home but those of the bottom-right square of side `until`, and that square after
// them, its tiles numbered as on a board of that side.
PyObject* reduce(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] {
        std::array<PyObject*, 4> slots;
        py::bind(REDUCE_SPEC, args, nargs, kwnames, slots);
        const std::uint32_t side = to_size(slots[1]);
        const std::vector<int> tiles = board_of(slots[0], side);
        const std::uint32_t until = to_size(slots[2]);
        const std::atomic<bool>* stop = held_by<std::atomic<bool>>(slots[3], STOP, "a stop flag");
        const std::optional<solver::Reduced> reduced = refusing([&] {
            return unlocked_with(stop, [&](solver::Control& control) {
                return solver::reduce(tiles, static_cast<int>(side), static_cast<int>(until),
                                      control);
            });
        });
        if (!reduced) return Ref::borrow(Py_None);
        const Ref rest = or_host_error(PyList_New(static_cast<Py_ssize_t>(reduced->rest.size())));
        for (std::size_t i = 0; i < reduced->rest.size(); ++i) {
            PyList_SET_ITEM(rest.get(), static_cast<Py_ssize_t>(i),
                            or_host_error(PyLong_FromLong(reduced->rest[i])).release());
        }
        return pair(text(reduced->moves), rest);
    });
}

template <class Function>
PyCFunction function(Function* body) noexcept {
    // The host calls each function with the signature its flags name.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(body));
}

PyMethodDef FUNCTIONS[] = {
    {"new_stop", new_stop, METH_NOARGS, "new_stop()\n--\n\nA stop flag, not set."},
    {"set_stop", set_stop, METH_O, "set_stop(stop, /)\n--\n\nSets the stop flag."},
    {"load", function(load), METH_FASTCALL | METH_KEYWORDS,
     "load(folder, side, groups, threads, stop, progress)\n--\n\n"},
    {"solve", function(solve), METH_FASTCALL | METH_KEYWORDS,
     "solve(tiles, side, tables, budget, stop)\n--\n\n"},
    {"construct", function(construct), METH_FASTCALL | METH_KEYWORDS,
     "construct(tiles, side, stop)\n--\n\n"},
    {"reduce", function(reduce), METH_FASTCALL | METH_KEYWORDS,
     "reduce(tiles, side, until, stop)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT,
    "vexilo_game._solver",
    "The game's native solver.",
    0,
    FUNCTIONS,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace vexilo::py

PyMODINIT_FUNC PyInit__solver() noexcept {
    return vexilo::py::boundary([] {
        vexilo::py::Ref module = vexilo::py::or_host_error(PyModule_Create(&vexilo::py::MODULE));
        if (PyModule_AddIntConstant(module.get(), "REDUCE_UP_TO", vexilo::solver::REDUCE_UP_TO) <
            0) {
            throw vexilo::py::Error::from_host();
        }
        return module;
    });
}
