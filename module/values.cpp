#include "values.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/clock.hpp"
#include "engine/grid.hpp"
#include "engine/utf8.hpp"
#include "error.hpp"
#include "memory.hpp"

namespace vexilo::py {

namespace {

// Ints below this bound are made once and shared: enough for every cell of a 256 x 256 board.
constexpr std::size_t SHARED_INTS = 1 << 16;

// The shared ints, made on first need. The table is static data with no destructor, so the ints
// stay reachable through it until the process ends, like every reference the module keeps.
struct SharedInts {
    std::array<Forever, SHARED_INTS> slots;
    // The slots below it hold their int.
    std::size_t count = 0;
};

SharedInts shared_ints;

// Makes the shared ints below `count` (at most SHARED_INTS) that do not exist yet.
void share_ints_below(std::size_t count) {
    count = std::min(count, SHARED_INTS);
    for (; shared_ints.count < count; ++shared_ints.count) {
        shared_ints.slots[shared_ints.count].keep(made(PyLong_FromSize_t(shared_ints.count)));
    }
}

// Boards of at most this many cells keep their row lists: every cell is a shared int, so the kept
// lists hold nothing but references to those.
constexpr std::size_t KEPT_CELLS = SHARED_INTS;

Ref cell_value(std::int32_t cell) {
    const auto shared = static_cast<std::size_t>(cell);
    return cell >= 0 && shared < shared_ints.count ? shared_ints.slots[shared].share()
                                                   : made(PyLong_FromLong(cell));
}

#ifdef PYPY_VERSION

// PyPy keeps a list of ints in its int storage only while C code neither fills it nor patches it
// by index: such a list is turned into generic object storage, which every later read from Python
// pays for. Lists that the interpreter itself copies or fills keep the int storage, and the row
// lists it makes for a result never cross into C at all.
constexpr char HOST_LISTS[] = R"(
from array import array

def copy(rows):
    return [row[:] for row in rows]

def unpack(cells, n):
    board = array("i", cells).tolist()
    return [board[i : i + n] for i in range(0, n * n, n)]
)";

struct HostLists {
    Forever copy;
    Forever unpack;
};

// Made on first need and kept for the life of the process.
const HostLists& host_lists() {
    static HostLists lists;
    if (!lists.copy) {
        const Ref scope = made(PyDict_New());
        const Ref builtins = or_host_error(PyImport_ImportModule("builtins"));
        made(PyDict_SetItemString(scope.get(), "__builtins__", builtins.get()));
        or_host_error(PyRun_String(HOST_LISTS, Py_file_input, scope.get(), scope.get()));
        lists.unpack.keep(Ref::borrow(PyDict_GetItemString(scope.get(), "unpack")));
        lists.copy.keep(Ref::borrow(PyDict_GetItemString(scope.get(), "copy")));
    }
    return lists;
}

// A new list of the `n` cells from `cells` as ints, in the int storage.
Ref row_list(const std::int32_t* cells, std::size_t n) {
    Ref row = made(PyList_New(0));
    for (std::size_t c = 0; c < n; ++c) made(PyList_Append(row.get(), cell_value(cells[c]).get()));
    return row;
}

Ref copy_rows(const Ref& rows, std::size_t) {
    return or_host_error(PyObject_CallOneArg(host_lists().copy.get(), rows.get()));
}

// The `n` rows of `cells` as new lists, made by the host from the cells' bytes: each int made in C
// would cross into the interpreter one by one.
Ref fresh_rows(const Grid& cells, std::size_t n) {
    // "i" is the array type code of a C int.
    static_assert(sizeof(int) == sizeof(Grid::value_type));
    const auto size = static_cast<Py_ssize_t>(cells.size() * sizeof(Grid::value_type));
    const Ref bytes =
        made(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(cells.data()), size));
    const Ref side = int_value(n);
    return or_host_error(
        PyObject_CallFunctionObjArgs(host_lists().unpack.get(), bytes.get(), side.get(), nullptr));
}

#else

// A new list of the `n` cells from `cells` as ints.
Ref row_list(const std::int32_t* cells, std::size_t n) {
    Ref row = made(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::size_t c = 0; c < n; ++c) {
        PyList_SET_ITEM(row.get(), static_cast<Py_ssize_t>(c), cell_value(cells[c]).release());
    }
    return row;
}

Ref copy_rows(const Ref& rows, std::size_t n) {
    Ref copies = made(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::size_t r = 0; r < n; ++r) {
        PyObject* row = PyList_GET_ITEM(rows.get(), static_cast<Py_ssize_t>(r));
        PyList_SET_ITEM(copies.get(), static_cast<Py_ssize_t>(r),
                        made(PyList_GetSlice(row, 0, static_cast<Py_ssize_t>(n))).release());
    }
    return copies;
}

Ref fresh_rows(const Grid& cells, std::size_t n) {
    Ref rows = made(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::size_t r = 0; r < n; ++r) {
        PyList_SET_ITEM(rows.get(), static_cast<Py_ssize_t>(r),
                        row_list(&cells[r * n], n).release());
    }
    return rows;
}

#endif

}  // namespace

Ref move_result(std::string_view moved) {
    // "" first, then the letters in the order of DIRECTIONS, each found by its byte.
    static constexpr std::array<std::uint8_t, 256> SLOT_OF_BYTE = [] {
        std::array<std::uint8_t, 256> slots{};
        for (std::size_t d = 0; d < DIRECTIONS.size(); ++d) {
            slots[static_cast<unsigned char>(DIRECTIONS[d].key[0])] =
                static_cast<std::uint8_t>(d + 1);
        }
        return slots;
    }();
    static std::array<Forever, 1 + DIRECTIONS.size()> results;
    const std::size_t i = moved.empty() ? 0 : SLOT_OF_BYTE[static_cast<unsigned char>(moved[0])];
    if (!results[i]) results[i].keep(text_value(moved));
    return results[i].share();
}

Ref text_value(std::string_view text) {
    const auto size = static_cast<Py_ssize_t>(text.size());
    if (!is_ascii(text)) return made(PyUnicode_FromStringAndSize(text.data(), size));
    // An ASCII str filled in place is made without decoding, about twice as fast on PyPy.
    Ref value = made(PyUnicode_New(size, 127));
    // An empty view may have no data at all, and memcpy from null is undefined even for 0 bytes.
    if (!text.empty()) std::memcpy(PyUnicode_1BYTE_DATA(value.get()), text.data(), text.size());
    return value;
}

Ref int_value(std::uint64_t value) {
    if (value < SHARED_INTS) {
        share_ints_below(value + 1);
        return shared_ints.slots[value].share();
    }
    return made(PyLong_FromUnsignedLongLong(value));
}

Ref LastDuration::value(const ElapsedText& text) {
    if (!value_ || text.view() != text_.view()) {
        // Made before either is changed, so that a failure leaves the pair as it was.
        value_ = text_value(text.view());
        text_ = text;
    }
    return value_;
}

void BoardLists::take(const Grid& board, std::size_t n) {
    if (shown_.empty() || board.size() > KEPT_CELLS) {
        size_ = n;
        shown_ = board;
        stale_.assign(n, true);
        return;
    }
    // Most calls find the board as it was last shown: one comparison of all its cells settles
    // that, where one per row costs a call each.
    if (board == shown_) return;
    for (std::size_t r = 0; r < n; ++r) {
        const auto cells = board.begin() + static_cast<std::ptrdiff_t>(r * n);
        const auto shown = shown_.begin() + static_cast<std::ptrdiff_t>(r * n);
        if (!std::equal(cells, cells + static_cast<std::ptrdiff_t>(n), shown)) {
            std::copy_n(cells, n, shown);
            stale_[r] = true;
        }
    }
}

Ref BoardLists::copy() {
    share_ints_below(shown_.size());
    if (shown_.size() > KEPT_CELLS) {
        // Nothing stays behind: the cells go with the call.
        const Grid cells = std::exchange(shown_, {});
        stale_ = {};
        return fresh_rows(cells, size_);
    }
    if (!rows_) {
        // Made whole before it is kept, so that a failure half way keeps nothing.
        Ref rows = made(PyList_New(0));
        for (std::size_t r = 0; r < size_; ++r) {
            made(PyList_Append(rows.get(), row_list(&shown_[r * size_], size_).get()));
        }
        rows_ = std::move(rows);
        stale_.assign(size_, false);
        // Held from C++ for the object's life: the cells and the C-side part of every list.
        report_held(shown_.capacity() * sizeof(Grid::value_type) + stale_.capacity() / CHAR_BIT +
                    (size_ + 1) * sizeof(PyListObject));
    }
    for (std::size_t r = 0; r < size_; ++r) {
        if (!stale_[r]) continue;
        // Replaced through the sequence protocol, which on PyPy leaves the list's storage alone.
        made(PySequence_SetItem(rows_.get(), static_cast<Py_ssize_t>(r),
                                row_list(&shown_[r * size_], size_).get()));
        stale_[r] = false;
    }
    return copy_rows(rows_, size_);
}

}  // namespace vexilo::py
