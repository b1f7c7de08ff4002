"""Leaks of every operation and every error path.

On a debug CPython (sys.gettotalrefcount) each call runs in warm-up rounds and then in measured
rounds; it leaks when every measured round leaves the total reference count, or the number of
allocated blocks, higher than the round before. In a build that counts live PuzzleCore objects
every call must leave the count where it was. On any interpreter, with
VEXILO_RSS=1, the resident set must not grow across batches of 100 000 calls.
"""

from __future__ import annotations

import contextlib
import ctypes
import gc
import os
import sys
import weakref
from typing import Callable, Iterator, Sequence

import pytest

import vexilo
from support.calls import build
from support.processes import live_counter

WARMUPS = 3
ROUNDS = 5
CALLS_PER_ROUND = 20

debug_build = pytest.mark.skipif(
    not hasattr(sys, "gettotalrefcount"), reason="needs a debug CPython; make test-long runs it"
)
live_objects = live_counter()
counting_build = pytest.mark.skipif(
    live_objects is None, reason="needs the build that counts live puzzles; make test-long runs it"
)


def live() -> int:
    """The count of PuzzleCore objects alive, in a build that counts them."""
    assert live_objects is not None
    return live_objects()


PUZZLE = vexilo.PuzzleCore(3)
CASES = build(PUZZLE)


def collect() -> None:
    # On PyPy what C code saw is freed a layer per collection (an exception, its traceback, a
    # frame), so a few more than three.
    for _ in range(8):
        gc.collect()


def round_deltas(call: Callable[[], object]) -> tuple[list[int], list[int]]:
    """The growth of the total reference count and of the allocated blocks over each measured
    round, after the warm-up rounds."""
    # Preallocated with ints of their own, so that storing a reading frees as much as it takes.
    refs = list(range(10**9, 10**9 + WARMUPS + ROUNDS))
    blocks = list(range(10**9, 10**9 + WARMUPS + ROUNDS))
    for i in range(WARMUPS + ROUNDS):
        for _ in range(CALLS_PER_ROUND):
            call()
        collect()
        refs[i] = sys.gettotalrefcount()
        blocks[i] = sys.getallocatedblocks()
    start = WARMUPS - 1
    return (
        [refs[i + 1] - refs[i] for i in range(start, len(refs) - 1)],
        [blocks[i + 1] - blocks[i] for i in range(start, len(blocks) - 1)],
    )


def leaks(deltas: Sequence[int]) -> bool:
    return all(delta >= 1 for delta in deltas)


# A leak leaves something behind in every series of rounds. Some of the interpreter's own caches
# fill for a few hundred calls of a path and then stop; a series that seems to leak is measured
# again before it counts.
LEAK_SERIES = 3


@debug_build
@pytest.mark.parametrize("name, call", CASES, ids=[name for name, _ in CASES])
def test_no_reference_leaks(name: str, call: Callable[[], object]) -> None:
    for _ in range(LEAK_SERIES):
        refs, blocks = round_deltas(call)
        if not leaks(refs) and not leaks(blocks):
            return
    assert not leaks(refs), f"{name}: references left per round {refs}"
    assert not leaks(blocks), f"{name}: blocks left per round {blocks}"


KEPT: list[object] = []


def keep_one() -> None:
    KEPT.append(object())


def incref_one() -> None:
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(PUZZLE))


@debug_build
@pytest.mark.parametrize("call, measure", [(keep_one, 0), (keep_one, 1), (incref_one, 0)])
def test_the_instrument_sees_a_leak(call: Callable[[], None], measure: int) -> None:
    deltas = round_deltas(call)[measure]
    assert leaks(deltas), deltas


@counting_build
@pytest.mark.parametrize("name, call", CASES, ids=[name for name, _ in CASES])
def test_every_object_is_destroyed(name: str, call: Callable[[], object]) -> None:
    collect()
    before = live()
    for _ in range(CALLS_PER_ROUND):
        call()
    collect()
    assert live() == before, name


@counting_build
def test_the_count_follows_objects() -> None:
    collect()
    before = live()
    kept = [vexilo.PuzzleCore(2) for _ in range(5)]
    assert live() == before + 5
    del kept
    collect()
    assert live() == before


HELD: list[BaseException] = []


class RaisesHeld:
    def __index__(self) -> None:
        raise HELD.pop()


class Marker:
    pass


class MyTypeError(TypeError):
    pass


def raise_held_through_the_module(error_class: type[Exception]) -> weakref.ref[Marker]:
    """A weak reference to an object that only the exception refers to, once it has been raised
    by __index__, passed on by the constructor (a TypeError renamed for the argument) and caught."""
    marker = Marker()
    error = error_class("from __index__")
    error.marker = marker  # type: ignore[attr-defined]
    HELD.append(error)
    try:
        vexilo.PuzzleCore(RaisesHeld())  # type: ignore[arg-type]
    except error_class:
        pass
    return weakref.ref(marker)


# PyPy keeps for good an exception that C code fetches and restores while Python code still refers
# to it, so the module leaves an error it passes on unchanged with the host.
@pytest.mark.parametrize("error_class", [ValueError, MyTypeError, TypeError])
def test_an_error_passed_through_is_released(error_class: type[Exception]) -> None:
    markers = [raise_held_through_the_module(error_class) for _ in range(10)]
    collect()
    assert [m for m in markers if m() is not None] == []


BATCH = 100_000
RSS_WARMUPS = 5
RSS_BATCHES = 10
# Bytes of resident memory that a batch may add, on average, after the warm-up.
RSS_SLOPE_LIMIT = 1024


@contextlib.contextmanager
def quiet_stderr() -> Iterator[None]:
    """Standard error sent nowhere at the descriptor, for the fault reports of a million calls."""
    saved = os.dup(2)
    with open(os.devnull, "w") as nowhere:
        os.dup2(nowhere.fileno(), 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def slope(values: Sequence[float]) -> float:
    """Least-squares growth per step."""
    n = len(values)
    mean_x = (n - 1) / 2
    mean_y = sum(values) / n
    num = sum((x - mean_x) * (y - mean_y) for x, y in enumerate(values))
    return num / sum((x - mean_x) ** 2 for x in range(n))


# A leak grows the resident set in every series; the allocator's page steps do not recur alike, so
# a series over the limit is measured again before it counts.
RSS_SERIES = 3


# On PyPy a fault raised back at the module, whose traceback the module prints, swings the resident
# set by megabytes from batch to batch, though its exception is freed; it stays in the reference
# and live-object checks.
RSS_LEFT_OUT = {"__index__ raises a fault"} if sys.implementation.name == "pypy" else set()


@pytest.mark.skipif(
    os.environ.get("VEXILO_RSS") != "1", reason="long; make test-long runs it (VEXILO_RSS=1)"
)
def test_resident_memory_stays_flat() -> None:
    calls = [call for name, call in CASES if name not in RSS_LEFT_OUT]
    seen = []
    with quiet_stderr():
        for _ in range(RSS_SERIES):
            readings = []
            for batch in range(RSS_WARMUPS + RSS_BATCHES):
                # Each case in a run of its own: on PyPy one loop over all of them keeps the JIT
                # compiling, which grows the resident set by itself.
                for call in calls:
                    for _ in range(BATCH // len(calls)):
                        call()
                collect()
                if batch >= RSS_WARMUPS:
                    readings.append(resident_bytes())
            growth = slope(readings)
            kib = [r // 1024 for r in readings]
            print(
                f"RSS per batch of {BATCH} calls (KiB): {kib}; slope {growth:.0f} bytes per batch"
            )
            seen.append(f"{growth:.0f} bytes per {BATCH} calls: {kib}")
            if growth <= RSS_SLOPE_LIMIT:
                return
    pytest.fail("RSS grows in every series: " + "; ".join(seen))
