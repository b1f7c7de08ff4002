// The extension module vexilo_solver._solver: the native solver under the package's Python face,
// which checks boards and chooses what to call. Searches and builds run without the interpreter
// lock.

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "engine/grid.hpp"
#include "error.hpp"
#include "interpreter.hpp"
#include "ref.hpp"
#include "solver/beam.hpp"
#include "solver/board.hpp"
#include "solver/constructive.hpp"
#include "solver/control.hpp"
#include "solver/crew.hpp"
#include "solver/reduction.hpp"
#include "solver/replay.hpp"
#include "solver/search.hpp"
#include "solver/tables.hpp"
#include "str_utf8.hpp"
#include "values.hpp"

namespace vexilo::py {

// The face raises it too, for an answer that does not solve its board.
const FaultClass MODULE_FAULT = {
    "vexilo_solver.SolverFault",
    "The solver failed: its answer does not solve the board (its tables, most likely, are "
    "wrong), or its native code met a condition it cannot continue from.",
    &PyExc_RuntimeError,
    false,
};

namespace {

// Tables, stop flags and cores reach Python as capsules: opaque handles that free what they hold.
constexpr char TABLES[] = "vexilo_solver._solver.Tables";
constexpr char STOP[] = "vexilo_solver._solver.Stop";
constexpr char CORES[] = "vexilo_solver._solver.Cores";

// The largest side the search takes: cells fit in 16 bits.
constexpr std::uint32_t MAX_SIDE = 255;

template <class Held>
void drop(PyObject* capsule, const char* name) noexcept {
    std::unique_ptr<Held> held(static_cast<Held*>(PyCapsule_GetPointer(capsule, name)));
}

template <class Held>
Ref capsule(std::unique_ptr<Held> held, const char* name, PyCapsule_Destructor destructor) {
    Ref handle = made(PyCapsule_New(held.get(), name, destructor));
    held.release();
    return handle;
}

// What `value`, a capsule of `name`, holds; `expected` says what it should be.
template <class Held>
Held& held_by(PyObject* value, const char* name, const char* expected) {
    if (!PyCapsule_IsValid(value, name)) {
        throw Error(PyExc_TypeError,
                    std::string("expected ") + expected + ", not '" + type_name(value) + "'");
    }
    return *static_cast<Held*>(PyCapsule_GetPointer(value, name));
}

std::atomic<bool>& stop_flag(PyObject* value) {
    return held_by<std::atomic<bool>>(value, STOP, "a stop flag");
}

// A stop flag, or null for None.
const std::atomic<bool>* optional_stop_flag(PyObject* value) {
    return value == Py_None ? nullptr : &stop_flag(value);
}

// Cores, or null for None.
solver::Cores* optional_cores(PyObject* value) {
    return value == Py_None ? nullptr : &held_by<solver::Cores>(value, CORES, "cores or None");
}

// Tables, or null for None.
const solver::Tables* optional_tables(PyObject* value) {
    return value == Py_None ? nullptr : &held_by<solver::Tables>(value, TABLES, "tables or None");
}

const solver::Tables* tables_of(PyObject* value) {
    return &held_by<solver::Tables>(value, TABLES, "tables");
}

// The interpreter lock given up while the solver works, so that other threads run. It is taken
// back by plain calls, never by a destructor: CPython ends a daemon thread that takes the lock
// back during shutdown by a forced unwind (see ending_thread), which a destructor would turn
// into std::terminate, and after which the thread holds no lock and must not release it.
class Unlocked {
public:
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

    // Runs `work(unlocked)` without the lock, then takes the lock back, however `work` ends.
    // Nothing that holds a Python reference may live in its frames: a forced unwind that ends
    // the thread runs their destructors without the lock.
    template <class Work>
    static auto around(Work&& work) -> decltype(work(std::declval<Unlocked&>())) {
        Unlocked unlocked;
        try {
            auto result = work(unlocked);
            unlocked.relock();
            return result;
        } catch (...) {
            if (!ending_thread()) unlocked.relock();
            throw;
        }
    }

    // Runs `body` holding the lock again.
    template <class Body>
    void locked(Body&& body) {
        relock();
        try {
            body();
        } catch (...) {
            if (!ending_thread()) unlock();
            throw;
        }
        unlock();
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
    Unlocked() noexcept {
        unlock();
    }

    void unlock() noexcept {
        state_ = PyEval_SaveThread();
    }
    // A daemon thread at shutdown ends in here.
    void relock() {
        PyEval_RestoreThread(state_);
    }

#ifdef PYPY_VERSION
    // Calls a function of Python code, made on the first call.
    bool run_python_code() {
        if (!python_code_) {
            const Ref globals = made(PyDict_New());
            python_code_ = Ref::steal(
                PyRun_String("lambda: None", Py_eval_input, globals.get(), globals.get()));
            if (!python_code_) return false;
        }
        return Ref::steal(PyObject_CallNoArgs(python_code_.get())) ? true : false;
    }

    Ref python_code_;
#endif
    PyThreadState* state_ = nullptr;
};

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

// `convert` applied to each item of `value`, a sequence (`refusal` the TypeError if it is none).
// The items are read from a tuple that holds them: Python code that runs meanwhile (an item's
// __iter__, the finalizers of a collection) may empty the caller's list, never the tuple.
template <class Convert>
auto each_item(PyObject* value, const char* refusal, Convert convert) {
    Ref items = PyList_CheckExact(value) ? Ref::borrow(value)
                                         : or_host_error(PySequence_Fast(value, refusal));
    if (PyList_Check(items.get())) items = made(PyList_AsTuple(items.get()));
    const Py_ssize_t count = PyTuple_GET_SIZE(items.get());
    std::vector<decltype(convert(value))> converted;
    converted.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i)
        converted.push_back(convert(PyTuple_GET_ITEM(items.get(), i)));
    return converted;
}

std::vector<int> to_ints(PyObject* value) {
    return each_item(value, "expected a sequence of ints", to_int);
}

std::vector<std::vector<int>> to_groups(PyObject* value) {
    return each_item(value, "expected a sequence of groups of tiles", to_ints);
}

PyObject* new_stop(PyObject*, PyObject*) noexcept {
    return boundary([] {
        return capsule(std::make_unique<std::atomic<bool>>(false), STOP,
                       [](PyObject* stop) { drop<std::atomic<bool>>(stop, STOP); });
    });
}

PyObject* usable_cores(PyObject*, PyObject*) noexcept {
    return boundary([] { return made(PyLong_FromUnsignedLong(solver::usable_cores())); });
}

constexpr std::string_view NEW_CORES_PARAMETERS[] = {"count"};
constexpr ArgumentSpec NEW_CORES_SPEC{"_solver", "new_cores", NEW_CORES_PARAMETERS, 1};

// new_cores(count) -> cores that the searches given them share: `count` of them, 0 for every one
// the process may run on.
PyObject* new_cores(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    return boundary([&] {
        const Arguments<1> arguments(NEW_CORES_SPEC, args, nargs, kwnames);
        const std::uint32_t count = arguments.get(0, to_size);
        return capsule(std::make_unique<solver::Cores>(count == 0 ? solver::usable_cores() : count),
                       CORES, [](PyObject* cores) { drop<solver::Cores>(cores, CORES); });
    });
}

PyObject* set_stop(PyObject*, PyObject* stop) noexcept {
    return boundary([&] {
        convert_argument("stop", stop, stop_flag).store(true);
        return Ref::borrow(Py_None);
    });
}

// Runs `work(control, unlocked)` without the interpreter lock, under a control that `stop` and the
// signal handlers stop; raises what a signal handler raised.
template <class Work>
auto unlocked_with(const std::atomic<bool>* stop, Work&& work) {
    auto result = Unlocked::around([&](Unlocked& unlocked) {
        solver::Control control(stop, [&] { return unlocked.no_signal(); });
        return work(control, unlocked);
    });
    if (PyErr_Occurred() != nullptr) throw Error::from_host();
    return result;
}

// A callable, or None.
PyObject* optional_callable(PyObject* value) {
    if (value != Py_None && PyCallable_Check(value) == 0) {
        throw Error(PyExc_TypeError, "expected a callable or None, not '" + type_name(value) + "'");
    }
    return value;
}

constexpr std::string_view LOAD_PARAMETERS[] = {"folder",  "side", "groups",
                                                "threads", "stop", "progress"};
constexpr ArgumentSpec LOAD_SPEC{"_solver", "load", LOAD_PARAMETERS, 6};

// Tables as a capsule that frees them.
Ref tables_value(solver::Tables tables) {
    return capsule(std::make_unique<solver::Tables>(std::move(tables)), TABLES,
                   [](PyObject* held) { drop<solver::Tables>(held, TABLES); });
}

// The path of a cache folder as bytes (os.fsencode's), or the empty text for None.
std::string optional_path(PyObject* value) {
    return value == Py_None ? std::string() : to_path(value);
}

// load(folder, side, groups, threads, stop, progress) -> (tables, built, unsaved), or None once
// stopped. `folder` is the cache folder's path as bytes, or None to keep the databases in memory
// only; `unsaved` (bytes, since it names the folder) says why a database built could not be kept
// there, or is empty. `threads` 0 uses every core the process may run on; `progress(pattern,
// patterns, depth, states)` is called after each level of a build. A signal handler that raises
// (Ctrl-C's) stops the build, and its exception is raised. Not noexcept: the forced unwind that
// ends a daemon thread at shutdown leaves through here.
PyObject* load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&] {
        const Arguments<6> arguments(LOAD_SPEC, args, nargs, kwnames);
        const std::string folder = arguments.get(0, optional_path);
        const std::uint32_t side = arguments.get(1, to_size);
        const std::vector<std::vector<int>> groups = arguments.get(2, to_groups);
        const std::uint32_t threads = arguments.get(3, to_size);
        const std::atomic<bool>* stop = arguments.get(4, optional_stop_flag);
        PyObject* progress = arguments.get(5, optional_callable);
        std::optional<solver::Loaded> loaded =
            unlocked_with(stop, [&](solver::Control& control, Unlocked& unlocked) {
                return solver::load_tables(
                    static_cast<int>(side), groups, folder,
                    threads == 0 ? solver::usable_cores() : threads, control,
                    [&](const solver::LoadProgress& step) {
                        // The level a stop cut short is reported too: no Python code may run
                        // then, with the exception of the signal that stopped it pending.
                        if (progress == Py_None || control.stopped()) return;
                        unlocked.locked([&] {
                            or_host_error(PyObject_CallFunction(
                                progress, "nniK", static_cast<Py_ssize_t>(step.pattern),
                                static_cast<Py_ssize_t>(step.patterns), step.depth,
                                static_cast<unsigned long long>(step.states)));
                        });
                    });
            });
        if (!loaded) return Ref::borrow(Py_None);
        const Ref built = made(PyLong_FromSize_t(loaded->built));
        // Bytes: the paths in it are the caller's, whatever their encoding.
        const Ref unsaved = made(PyBytes_FromStringAndSize(
            loaded->unsaved.data(), static_cast<Py_ssize_t>(loaded->unsaved.size())));
        const Ref tables = tables_value(std::move(loaded->tables));
        return made(PyTuple_Pack(3, tables.get(), built.get(), unsaved.get()));
    });
}

constexpr std::string_view READ_PARAMETERS[] = {"folder", "side", "groups"};
constexpr ArgumentSpec READ_SPEC{"_solver", "read", READ_PARAMETERS, 3};

// read(folder, side, groups) -> tables, or None: the tables load() would make, but only if the
// cache folder `folder` (bytes) keeps every database of the groups whole and sound, so that none
// is built; changes nothing in the folder. A signal handler that raises stops it. Not noexcept,
// as load.
PyObject* read(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&] {
        const Arguments<3> arguments(READ_SPEC, args, nargs, kwnames);
        const std::string folder = arguments.get(0, to_path);
        const std::uint32_t side = arguments.get(1, to_size);
        const std::vector<std::vector<int>> groups = arguments.get(2, to_groups);
        std::optional<solver::Tables> tables =
            unlocked_with(nullptr, [&](solver::Control& control, Unlocked&) {
                return solver::read_tables(static_cast<int>(side), groups, folder, control);
            });
        return tables ? tables_value(std::move(*tables)) : Ref::borrow(Py_None);
    });
}

// The longest time a search may be given, in seconds (some 31 years): its deadline, in the
// nanoseconds that the clock counts from boot, stays far from overflowing.
constexpr long MOST_SECONDS = 1'000'000'000;

// `value` as Python writes a float.
std::string float_text(double value) {
    const std::unique_ptr<char, decltype(&PyMem_Free)> text(
        PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr), PyMem_Free);
    if (!text) throw Error::from_host();
    return text.get();
}

// A time limit: an int or a float of seconds, more than 0 and at most MOST_SECONDS. However short,
// it stays a limit: rounded up to whole nanoseconds, never down to the 0 that asks the search for
// the proven shortest.
std::chrono::nanoseconds to_time_limit(PyObject* value) {
    const double seconds = PyFloat_AsDouble(value);
    if (seconds == -1.0 && PyErr_Occurred() != nullptr) throw Error::from_host();
    if (!(seconds > 0 && seconds <= static_cast<double>(MOST_SECONDS))) {
        throw Error(PyExc_ValueError, "a time in seconds is more than 0 and at most " +
                                          std::to_string(MOST_SECONDS) + ", not " +
                                          float_text(seconds));
    }
    return std::chrono::nanoseconds(
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(seconds * 1e9))));
}

constexpr std::string_view SOLVE_PARAMETERS[] = {"tiles",    "side",    "tables",  "budget",
                                                 "stop",     "threads", "seconds", "shorter_than",
                                                 "progress", "cores"};
constexpr ArgumentSpec SOLVE_SPEC{"_solver", "solve", SOLVE_PARAMETERS, 5};

// solve(tiles, side, tables, budget, stop, threads=0, seconds=None, shorter_than=0,
// progress=None, cores=None) -> (moves, states, shortest, bound). moves is None when the search
// gave up after `budget` states (0: never), found nothing shorter than `shorter_than` (0: any
// length), or was stopped. `seconds` None asks for the proven shortest; a time (to_time_limit) has
// the search take about that long to make its answer as short as it can, and `shortest` says
// whether it proved it. `bound` is a length no solution undercuts. The search runs on up to
// `threads` threads at once: with `cores`, its own and helpers on those of them that are free,
// while they are (`threads` 0: up to all of them); without, on `threads` cores of its own (0:
// every core the process may run on). `progress(bound, states)` is told how the search goes. A
// signal handler that raises (Ctrl-C's) stops it too, and its exception is raised. Not noexcept,
// as load.
PyObject* solve(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&] {
        const Arguments<10> arguments(SOLVE_SPEC, args, nargs, kwnames);
        const std::vector<int> tiles = arguments.get(0, to_ints);
        const std::uint32_t side = arguments.get(1, to_size);
        if (side == 0 || side > MAX_SIDE) {
            throw Error(PyExc_ValueError,
                        "the solver takes boards of side 1 to " + std::to_string(MAX_SIDE));
        }
        const solver::Tables* tables = arguments.get(2, optional_tables);
        if (tables != nullptr && tables->side != static_cast<int>(side)) {
            throw Error(PyExc_ValueError,
                        "the tables are for boards of side " + std::to_string(tables->side));
        }
        solver::Request request;
        request.budget = arguments.get(3, to_size);
        const std::atomic<bool>* stop = arguments.get(4, optional_stop_flag);
        const std::uint32_t threads = arguments[5] == nullptr ? 0 : arguments.get(5, to_size);
        request.cores = arguments[9] == nullptr ? nullptr : arguments.get(9, optional_cores);
        if (threads != 0) {
            request.threads = threads;
        } else {
            request.threads =
                request.cores != nullptr ? request.cores->count() : solver::usable_cores();
        }
        if (arguments[6] != nullptr && arguments[6] != Py_None) {
            request.time = arguments.get(6, to_time_limit);
        }
        if (arguments[7] != nullptr) {
            request.shorter_than =
                static_cast<int>(std::min<std::uint32_t>(arguments.get(7, to_size), INT32_MAX));
        }
        PyObject* progress =
            arguments[8] == nullptr ? Py_None : arguments.get(8, optional_callable);
        solver::check_board(tiles, static_cast<int>(side));
        const solver::Result result =
            unlocked_with(stop, [&](solver::Control& control, Unlocked& unlocked) {
                if (progress != Py_None) {
                    request.progress = [&](const solver::SearchProgress& step) {
                        // As load's: not once a signal stopped the search.
                        if (control.stopped()) return;
                        unlocked.locked([&] {
                            or_host_error(PyObject_CallFunction(
                                progress, "iK", step.bound,
                                static_cast<unsigned long long>(step.states)));
                        });
                    };
                }
                return solver::solve(tiles, static_cast<int>(side), tables, request, control);
            });
        const Ref moves = result.outcome == solver::Outcome::solved ? text_value(result.moves)
                                                                    : Ref::borrow(Py_None);
        // Made afresh: the ints that int_value shares are worth making only for a board's cells.
        const Ref states = made(PyLong_FromUnsignedLongLong(result.states));
        const Ref shortest = Ref::borrow(result.shortest ? Py_True : Py_False);
        const Ref bound = made(PyLong_FromLong(result.bound));
        return made(PyTuple_Pack(4, moves.get(), states.get(), shortest.get(), bound.get()));
    });
}

constexpr std::string_view BEAM_PARAMETERS[] = {"tiles", "side",    "tables",
                                                "stop",  "threads", "seconds"};
constexpr ArgumentSpec BEAM_SPEC{"_solver", "beam", BEAM_PARAMETERS, 4};

// beam(tiles, side, tables, stop, threads=0, seconds=1) -> (moves, bound), or None once stopped:
// a near-shortest answer of a board of side 6 to REDUCE_UP_TO by beams over `tables`, those of
// 6x6, within about `seconds`; moves is None if the beams found none. `bound` is a length no
// solution undercuts. `threads` 0 uses every core the process may run on. A signal handler that
// raises (Ctrl-C's) stops it too, and its exception is raised. Not noexcept, as load.
PyObject* beam(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&] {
        const Arguments<6> arguments(BEAM_SPEC, args, nargs, kwnames);
        const std::vector<int> tiles = arguments.get(0, to_ints);
        const std::uint32_t side = arguments.get(1, to_size);
        const solver::Tables& tables = *arguments.get(2, tables_of);
        const std::atomic<bool>* stop = arguments.get(3, optional_stop_flag);
        const std::uint32_t threads = arguments[4] == nullptr ? 0 : arguments.get(4, to_size);
        solver::BeamRequest request;
        request.threads = threads == 0 ? solver::usable_cores() : threads;
        if (arguments[5] != nullptr) request.time = arguments.get(5, to_time_limit);
        if (side < 6 || side > static_cast<std::uint32_t>(solver::REDUCE_UP_TO)) {
            throw Error(PyExc_ValueError, "the beam takes boards of side 6 to " +
                                              std::to_string(solver::REDUCE_UP_TO));
        }
        if (tables.side != 6) {
            throw Error(PyExc_ValueError, "the beam takes the tables of 6x6 boards, not of " +
                                              std::to_string(tables.side) + "x" +
                                              std::to_string(tables.side));
        }
        solver::check_board(tiles, static_cast<int>(side));
        const std::optional<solver::Beamed> beamed =
            unlocked_with(stop, [&](solver::Control& control, Unlocked&) {
                return solver::beam_solve(tiles, static_cast<int>(side), tables, request, control);
            });
        if (!beamed) return Ref::borrow(Py_None);
        const Ref moves = beamed->found ? text_value(beamed->moves) : Ref::borrow(Py_None);
        const Ref bound = made(PyLong_FromLong(beamed->bound));
        return made(PyTuple_Pack(2, moves.get(), bound.get()));
    });
}

constexpr std::string_view KEPT_PARAMETERS[] = {"folder", "side", "groups"};
constexpr ArgumentSpec KEPT_SPEC{"_solver", "kept", KEPT_PARAMETERS, 3};

// kept(folder, side, groups) -> bool: whether the cache folder `folder` (bytes) holds a
// whole-looking file for every database of `groups`, so that load() would read them rather than
// build them. Reads headers only, and changes nothing.
PyObject* kept(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] {
        const Arguments<3> arguments(KEPT_SPEC, args, nargs, kwnames);
        const std::string folder = arguments.get(0, to_path);
        const std::uint32_t side = arguments.get(1, to_size);
        const std::vector<std::vector<int>> groups = arguments.get(2, to_groups);
        const bool found = solver::tables_kept(static_cast<int>(side), groups, folder);
        return Ref::borrow(found ? Py_True : Py_False);
    });
}

// The cells of a board packed as bytes of native ints (array("i", cells).tobytes()). On PyPy the
// million ints of a 1000x1000 board take most of a second to read one by one through the C API;
// their bytes take a copy.
std::vector<int> packed_cells(PyObject* value) {
    if (PyBytes_Check(value) == 0) {
        throw Error(PyExc_TypeError,
                    "expected bytes of native ints, not '" + type_name(value) + "'");
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value, &data, &size) < 0) throw Error::from_host();
    if (size % static_cast<Py_ssize_t>(sizeof(int)) != 0) {
        throw Error(PyExc_ValueError,
                    "expected bytes of native ints, not " + std::to_string(size) + " bytes");
    }
    std::vector<int> cells(static_cast<std::size_t>(size) / sizeof(int));
    std::memcpy(cells.data(), data, static_cast<std::size_t>(size));
    return cells;
}

// Refuses a side the engine cannot make.
void check_any_side(std::uint32_t side) {
    if (side == 0 || side > LARGEST_SIZE) {
        throw Error(PyExc_ValueError, "a board's side is 1 to " + std::to_string(LARGEST_SIZE));
    }
}

constexpr std::string_view CONSTRUCT_PARAMETERS[] = {"tiles", "side", "stop"};
constexpr ArgumentSpec CONSTRUCT_SPEC{"_solver", "construct", CONSTRUCT_PARAMETERS, 3};

// construct(tiles, side, stop) -> moves, or None once stopped: a solution put together piece by
// piece, for a board of any side, its cells packed as packed_cells reads them. Not noexcept, as
// load.
PyObject* construct(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&] {
        const Arguments<3> arguments(CONSTRUCT_SPEC, args, nargs, kwnames);
        const std::vector<int> tiles = arguments.get(0, packed_cells);
        const std::uint32_t side = arguments.get(1, to_size);
        const std::atomic<bool>* stop = arguments.get(2, optional_stop_flag);
        check_any_side(side);
        solver::check_board(tiles, static_cast<int>(side));
        const std::optional<std::string> moves =
            unlocked_with(stop, [&](solver::Control& control, Unlocked&) {
                return solver::construct(tiles, static_cast<int>(side), control);
            });
        return moves ? text_value(*moves) : Ref::borrow(Py_None);
    });
}

constexpr std::string_view REDUCE_PARAMETERS[] = {"tiles", "side", "until", "stop"};
constexpr ArgumentSpec REDUCE_SPEC{"_solver", "reduce", REDUCE_PARAMETERS, 4};

// reduce(tiles, side, until, stop) -> (moves, rest), or None once stopped: moves that bring
// every tile home but those of the bottom-right square of side `until`, and that square after
// them, its tiles numbered as on a board of that side. Not noexcept, as load.
PyObject* reduce(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&] {
        const Arguments<4> arguments(REDUCE_SPEC, args, nargs, kwnames);
        const std::vector<int> tiles = arguments.get(0, packed_cells);
        const std::uint32_t side = arguments.get(1, to_size);
        const std::uint32_t until = arguments.get(2, to_size);
        const std::atomic<bool>* stop = arguments.get(3, optional_stop_flag);
        check_any_side(side);
        solver::check_board(tiles, static_cast<int>(side));
        const std::optional<solver::Reduced> reduced =
            unlocked_with(stop, [&](solver::Control& control, Unlocked&) {
                return solver::reduce(tiles, static_cast<int>(side), static_cast<int>(until),
                                      control);
            });
        if (!reduced) return Ref::borrow(Py_None);
        const Ref rest = made(PyList_New(static_cast<Py_ssize_t>(reduced->rest.size())));
        for (std::size_t i = 0; i < reduced->rest.size(); ++i) {
            PyList_SET_ITEM(rest.get(), static_cast<Py_ssize_t>(i),
                            made(PyLong_FromLong(reduced->rest[i])).release());
        }
        const Ref moves = text_value(reduced->moves);
        return made(PyTuple_Pack(2, moves.get(), rest.get()));
    });
}

constexpr std::string_view SOLVES_PARAMETERS[] = {"tiles", "side", "moves"};
constexpr ArgumentSpec SOLVES_SPEC{"_solver", "solves", SOLVES_PARAMETERS, 3};

// solves(tiles, side, moves) -> bool: whether `moves`, played one by one as move_tile would play
// them, each move the blank of the board and leave it solved; its cells packed as packed_cells
// reads them. Keeps the lock: tens of millions of moves take a tenth of a second.
PyObject* solves(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] {
        const Arguments<3> arguments(SOLVES_SPEC, args, nargs, kwnames);
        const std::vector<int> tiles = arguments.get(0, packed_cells);
        const std::uint32_t side = arguments.get(1, to_size);
        const Utf8 moves = arguments.get(2, to_text);
        // The cells alone: a board that no moves solve fails the replay, whatever the moves.
        check_any_side(side);
        solver::check_cells(tiles, static_cast<int>(side));
        const bool solved = solver::solves(tiles, static_cast<int>(side), moves.text);
        return Ref::borrow(solved ? Py_True : Py_False);
    });
}

PyMethodDef FUNCTIONS[] = {
    {"new_stop", new_stop, METH_NOARGS, "new_stop()\n--\n\nA stop flag, not set."},
    {"set_stop", set_stop, METH_O, "set_stop(stop, /)\n--\n\nSets the stop flag."},
    {"usable_cores", usable_cores, METH_NOARGS,
     "usable_cores()\n--\n\nThe cores this process may run on."},
    {"new_cores", fast_call(new_cores), METH_FASTCALL | METH_KEYWORDS,
     "new_cores(count)\n--\n\nCores that the searches given them share."},
    {"load", fast_call(load), METH_FASTCALL | METH_KEYWORDS,
     "load(folder, side, groups, threads, stop, progress)\n--\n\n"},
    {"solve", fast_call(solve), METH_FASTCALL | METH_KEYWORDS,
     "solve(tiles, side, tables, budget, stop, threads=0, seconds=None, shorter_than=0, "
     "progress=None, cores=None)\n--\n\n"},
    {"read", fast_call(read), METH_FASTCALL | METH_KEYWORDS, "read(folder, side, groups)\n--\n\n"},
    {"beam", fast_call(beam), METH_FASTCALL | METH_KEYWORDS,
     "beam(tiles, side, tables, stop, threads=0, seconds=1)\n--\n\n"},
    {"kept", fast_call(kept), METH_FASTCALL | METH_KEYWORDS, "kept(folder, side, groups)\n--\n\n"},
    {"construct", fast_call(construct), METH_FASTCALL | METH_KEYWORDS,
     "construct(tiles, side, stop)\n--\n\n"},
    {"reduce", fast_call(reduce), METH_FASTCALL | METH_KEYWORDS,
     "reduce(tiles, side, until, stop)\n--\n\n"},
    {"solves", fast_call(solves), METH_FASTCALL | METH_KEYWORDS,
     "solves(tiles, side, moves)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT,
    "vexilo_solver._solver",
    "The native solver under vexilo_solver.",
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
        vexilo::py::require_main_interpreter(vexilo::py::MODULE.m_name);
        vexilo::py::Ref module = vexilo::py::or_host_error(PyModule_Create(&vexilo::py::MODULE));
        vexilo::py::made(
            PyModule_AddIntConstant(module.get(), "REDUCE_UP_TO", vexilo::solver::REDUCE_UP_TO));
        if (PyObject_SetAttrString(module.get(), "SolverFault",
                                   vexilo::py::internal_fault_class()) < 0) {
            throw vexilo::py::Error::from_host();
        }
        vexilo::py::made(
            PyModule_AddIntConstant(module.get(), "MOST_SECONDS", vexilo::py::MOST_SECONDS));
        return module;
    });
}
