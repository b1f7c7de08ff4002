// The boundary of an entry point, in an interpreter of its own: whatever C++ exception leaves the
// body of an entry point, of whatever type, the caller gets one pending Python exception.

#include <Python.h>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/fault.hpp"
#include "module/error.hpp"

namespace vexilo::py {

const FaultClass MODULE_FAULT = {
    "boundary_test.Fault",
    "A fault of the test's own.",
    &PyExc_RuntimeError,
    false,
};

}  // namespace vexilo::py

namespace {

using vexilo::py::boundary;
using vexilo::py::Ref;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// No type that the boundary knows: the reduction's Halted is one such.
struct Unknown {};

class Boundary : public testing::Test {
protected:
    static void SetUpTestSuite() { Py_InitializeEx(0); }

    // What an entry point whose body throws `thrown` hands its caller, and what it writes on
    // standard error; `line` is where the entry point calls the boundary.
    template <class Thrown>
    void enter(Thrown thrown) {
        testing::internal::CaptureStderr();
        line_ = __LINE__ + 1;
        result_ = boundary([&]() -> Ref { throw thrown; });
        report_ = testing::internal::GetCapturedStderr();
    }

    // The pending exception's class and text, which is cleared.
    std::pair<PyObject*, std::string> pending() {
        PyObject* type;
        PyObject* value;
        PyObject* traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        const Ref held_type = Ref::steal(type);
        const Ref held_value = Ref::steal(value);
        const Ref held_traceback = Ref::steal(traceback);
        const Ref text = Ref::steal(PyObject_Str(value));
        EXPECT_TRUE(text);
        return {type, PyUnicode_AsUTF8(text.get())};
    }

    // The place the report names, as the compiler names this file.
    std::string entry() const { return std::string(__FILE__) + ":" + std::to_string(line_); }

    PyObject* result_ = nullptr;
    int line_ = 0;
    std::string report_;
};

TEST_F(Boundary, AnExceptionOfAnUnknownTypeIsAFaultNamingTheEntryPoint) {
    enter(Unknown{});
    EXPECT_EQ(result_, nullptr);
    const auto [type, text] = pending();
    EXPECT_EQ(type, vexilo::py::internal_fault_class());
    EXPECT_EQ(text, "an exception of an unknown type");
    EXPECT_TRUE(contains(report_, "internal fault on thread")) << report_;
    EXPECT_TRUE(contains(report_, " at " + entry() + ": an exception of an unknown type\n"))
        << report_;
}

TEST_F(Boundary, AStandardExceptionIsAFaultNamingTheEntryPoint) {
    enter(std::logic_error("a tile found no way to its cell"));
    const auto [type, text] = pending();
    EXPECT_EQ(type, vexilo::py::internal_fault_class());
    EXPECT_EQ(text, "a tile found no way to its cell");
    EXPECT_TRUE(contains(report_, " at " + entry() + ": a tile found no way to its cell\n"))
        << report_;
}

TEST_F(Boundary, AFaultNamesWhereItWasRaised) {
    const vexilo::Fault fault("capacity overflow");
    const int raised = __LINE__ - 1;
    enter(fault);
    EXPECT_EQ(pending().first, vexilo::py::internal_fault_class());
    EXPECT_TRUE(contains(
        report_, std::string(__FILE__) + ":" + std::to_string(raised) + ": capacity overflow\n"))
        << report_;
}

TEST_F(Boundary, RefusalsAndShortagesBecomeTheHostsExceptions) {
    enter(std::invalid_argument("no board holds 99"));
    EXPECT_EQ(pending(), std::make_pair(PyExc_ValueError, std::string("no board holds 99")));
    enter(std::bad_alloc());
    EXPECT_EQ(pending().first, PyExc_MemoryError);
    EXPECT_EQ(report_, "");
}

TEST_F(Boundary, AHostErrorPassesAsItIs) {
    enter(vexilo::py::Error(PyExc_OverflowError, "too large"));
    EXPECT_EQ(pending(), std::make_pair(PyExc_OverflowError, std::string("too large")));
    EXPECT_EQ(report_, "");
}

}  // namespace
