"""Conditions the engine cannot continue from: the fault class, its messages, the report, memory."""

from __future__ import annotations

import re
import subprocess
import sys
import textwrap
import threading
from typing import Callable, SupportsIndex

import pytest

import vexilo
from support.standins import Index
from vexilo import PuzzleCore

INDEX_FAULT = "index out of bounds: the len is 0 but the index is 4294967295"
TILES_FAULT = (
    "side 46341 is too large: its tiles up to 2147488280 do not fit in a signed 32-bit cell"
)


def escapes_except_exception(call: Callable[[], object]) -> None:
    try:
        call()
    except Exception as error:
        pytest.fail(f"except Exception caught {error!r}")


def test_fault_class(internal_fault: type[BaseException]) -> None:
    assert internal_fault.__name__ == "InternalFault"
    assert internal_fault.__module__ == "vexilo"
    assert internal_fault.__bases__ == (BaseException,)
    assert not issubclass(internal_fault, Exception)
    doc = internal_fault.__doc__ or ""
    assert "BaseException" in doc and "SystemExit" in doc
    assert not hasattr(vexilo, "InternalFault")


@pytest.mark.parametrize(
    "mode, message",
    [
        (0, INDEX_FAULT),
        (False, INDEX_FAULT),
        (Index(0), INDEX_FAULT),
        (4294967295, "capacity overflow"),
        # The smallest side whose row of 4-byte cells exceeds the engine's largest block.
        (536870912, "capacity overflow"),
        # The smallest side whose tiles pass the largest signed 32-bit value.
        (46341, TILES_FAULT),
    ],
    ids=["0", "False", "index 0", "2**32-1", "2**29", "46341"],
)
def test_construction_fault(
    mode: SupportsIndex,
    message: str,
    internal_fault: type[BaseException],
    capfd: pytest.CaptureFixture[str],
) -> None:
    with pytest.raises(internal_fault) as caught:
        escapes_except_exception(lambda: PuzzleCore(mode))
    assert type(caught.value) is internal_fault
    assert caught.value.args == (message,)
    (report,) = capfd.readouterr().err.splitlines()
    assert message in report
    assert re.search(r"\bengine/\w+\.cpp:\d+\b", report)
    assert str(threading.get_native_id()) in report


def test_report_names_the_faulting_thread(
    internal_fault: type[BaseException], capfd: pytest.CaptureFixture[str]
) -> None:
    faults: list[object] = []

    def build() -> None:
        faults.append(threading.get_native_id())
        try:
            PuzzleCore(0)
        except internal_fault as fault:
            faults.append(str(fault))

    worker = threading.Thread(target=build)
    worker.start()
    worker.join()
    native_id, message = faults
    assert message == INDEX_FAULT
    (report,) = capfd.readouterr().err.splitlines()
    assert re.search(rf"\b{native_id}\b", report) and native_id != threading.get_native_id()


def test_fault_raised_by_index_comes_back_afresh(
    internal_fault: type[BaseException], capfd: pytest.CaptureFixture[str]
) -> None:
    raised = internal_fault("raised by __index__")
    with pytest.raises(internal_fault) as caught:
        escapes_except_exception(lambda: PuzzleCore(Index(raised)))
    assert caught.value is not raised
    assert type(caught.value) is internal_fault
    assert caught.value.args == ("raised by __index__",)
    err = capfd.readouterr().err
    assert "Traceback (most recent call last):" in err
    assert "in __index__" in err
    assert err.rstrip().endswith("vexilo.InternalFault: raised by __index__")


def test_later_construction_works_after_a_fault(internal_fault: type[BaseException]) -> None:
    with pytest.raises(internal_fault):
        PuzzleCore(0)
    assert PuzzleCore(2).get_mode() == 2


# What each child below begins with: the size of its address space, to set a limit by.
ADDRESS_SPACE = textwrap.dedent(
    """
    import resource
    import sys
    import vexilo

    def address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024
    """
)

MEMORY_CHILD = ADDRESS_SPACE + textwrap.dedent(
    """
    # Room for the interpreter to go on, far too little for two grids of 1.6 GB or more.
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (256 << 20), resource.RLIM_INFINITY))
    try:
        vexilo.PuzzleCore(int(sys.argv[1]))
    except MemoryError:
        print("MemoryError")
    puzzle = vexilo.PuzzleCore(3)
    print(sorted(cell for row in puzzle.get_puzzle() for cell in row) == list(range(9)))
    """
)


# Sides up to 46340 are built when memory allows, though their grid is one block larger than the
# engine's block limit: that limit bounds a row of cells.
@pytest.mark.own_process
@pytest.mark.real_allocator
@pytest.mark.parametrize("mode", [20000, 23171, 46340])
def test_size_that_does_not_fit_raises_memory_error(mode: int) -> None:
    child = subprocess.run(
        [sys.executable, "-c", MEMORY_CHILD, str(mode)],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["MemoryError", "True"]
    assert "internal fault" not in child.stderr


SHORTAGE_CHILD = ADDRESS_SPACE + textwrap.dedent(
    """
    from vexilo_solver import _solver

    {setup}
    # The first C++ exception a thread throws makes the runtime's data for the thread: out of
    # memory, the C library ends the process instead.
    try:
        vexilo.PuzzleCore("3")
    except TypeError:
        pass
    room = address_space() + ({room} << 20)
    resource.setrlimit(resource.RLIMIT_AS, (room, resource.RLIM_INFINITY))
    try:
        {call}
        outcome = "returned"
    except BaseException as error:  # noqa: B036 - whatever it is, the parent says what it was
        outcome = type(error).__name__
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(outcome)
    """
)


# Each leaves room for what the call makes in C++ but not for the Python objects of its result
# or of its arguments' copy: the host's MemoryError, raised inside one of the module's own calls
# for a value, on both interpreters.
@pytest.mark.own_process
@pytest.mark.real_allocator
@pytest.mark.parametrize(
    "setup, call, room",
    [
        ("puzzle = vexilo.PuzzleCore(8000)", "puzzle.get_puzzle()", 300),
        ("groups = [[1]] * 30_000_000", "_solver.load(None, 4, groups, 1, None, None)", 64),
    ],
    ids=["vexilo", "vexilo_solver._solver"],
)
def test_a_value_the_host_has_no_memory_for_raises_its_memory_error(
    setup: str, call: str, room: int
) -> None:
    code = SHORTAGE_CHILD.format(setup=setup, call=call, room=room)
    child = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=120
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout == "MemoryError\n"
    assert "internal fault" not in child.stderr
