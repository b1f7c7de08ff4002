"""Many threads let go at once by a barrier, in two waves: each thread makes and plays puzzles of
its own, every thread plays on the same few shared puzzles, and objects made on one thread are
used and dropped on another. Every board must stay a layout that moves reach, every log must hold
exactly the calls made on its object in the order they ran, and no two scrambles may be the same:
each thread draws from a generator of its own, seeded afresh. VEXILO_THREAD_ROUNDS sets how much
each thread does."""

from __future__ import annotations

import gc
import os
import queue
import random
import re
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Callable, Sequence, Union

import pytest

from support.model import Model, reachable
from support.standins import value_whose_type_name
from vexilo import PuzzleCore

THREADS = 24
ROUNDS = int(os.environ.get("VEXILO_THREAD_ROUNDS", "10"))
TOKEN = re.compile(r"<(\d+)\.(\d+)\.(\d+)>")


def wave(number: int, shared: Sequence[PuzzleCore]) -> list[str]:
    start = threading.Barrier(THREADS)
    handoff: queue.Queue[PuzzleCore] = queue.Queue()
    scrambles: list[str] = []

    def work(slot: int) -> None:
        start.wait()
        draw = random.Random(number * THREADS + slot)
        for turn in range(ROUNDS):
            own = PuzzleCore(2 + (slot + turn) % 4)
            scrambles.append(own.get_cmds_str())
            model = Model(own.get_mode(), own.get_puzzle(), own.get_cmds_str())
            text = "".join(draw.choice("UDLRudlr\u00dfx") for _ in range(draw.randrange(30)))
            assert own.move_sequence(text) is model.move_sequence(text)
            assert own.get_puzzle() == model.board and own.get_cmds_str() == model.log
            for puzzle in shared:
                puzzle.move_tile(f"<{number}.{slot}.{turn}>")
                puzzle.move_tile(draw.choice("UDLR"))
                assert reachable(puzzle.get_puzzle())
            # Made here, used and dropped by whichever thread takes it.
            handoff.put(own)
            other = handoff.get()
            before = other.get_cmds_str()
            assert other.move_tile("x") == "" and other.get_cmds_str() == before + "x"
            del own, other

    # Fresh threads for every wave; a failure in any of them is raised here.
    with ThreadPoolExecutor(THREADS) as pool:
        list(pool.map(work, range(THREADS)))
    return scrambles


def test_many_threads_keep_every_object_whole() -> None:
    interval = sys.getswitchinterval()
    # Hands the interpreter lock around often, so that the threads' calls interleave.
    sys.setswitchinterval(1e-5)
    try:
        shared = [PuzzleCore(3), PuzzleCore(4), PuzzleCore(5)]
        starts = [(p.get_puzzle(), p.get_cmds_str()) for p in shared]
        scrambles = wave(0, shared) + wave(1, shared)
    finally:
        sys.setswitchinterval(interval)

    assert len(scrambles) == 2 * THREADS * ROUNDS
    assert len(set(scrambles)) == len(scrambles)
    assert all(len(s) == 1000 and set(s) <= set("UDLR") for s in scrambles)

    for puzzle, (board, log) in zip(shared, starts):
        played = puzzle.get_cmds_str()
        assert played.startswith(log)
        calls = TOKEN.split(played[len(log) :])
        # Between the tokens only the letters of the moves, each call whole.
        letters = "".join(calls[::4])
        assert set(letters) <= set("UDLR") and len(letters) == 2 * THREADS * ROUNDS
        tokens = list(zip(*[map(int, calls[i::4]) for i in (1, 2, 3)]))
        assert sorted(tokens) == [
            (w, s, t) for w in range(2) for s in range(THREADS) for t in range(ROUNDS)
        ]
        # Each thread's calls in the order it made them.
        for w in range(2):
            for s in range(THREADS):
                mine = [t for (tw, ts, t) in tokens if (tw, ts) == (w, s)]
                assert mine == sorted(mine)
        # The log is the order the calls ran in: replayed, it gives the board.
        model = Model(puzzle.get_mode(), board, "")
        for letter in letters:
            model.move_tile(letter)
        assert puzzle.get_puzzle() == model.board


# The calls below make nothing the collector tracks before they reach the module, so that the
# collection starts inside it.
def get_puzzle(puzzle: PuzzleCore) -> None:
    puzzle.get_puzzle()


def move_tile_refused(puzzle: PuzzleCore) -> None:
    try:
        puzzle.move_tile(None)  # type: ignore[arg-type]
    except TypeError:
        return
    raise AssertionError("move_tile took None")


def move_sequence_refused(puzzle: PuzzleCore) -> None:
    try:
        puzzle.move_sequence(None)  # type: ignore[arg-type]
    except TypeError:
        return
    raise AssertionError("move_sequence took None")


def move_tile_surrogate(puzzle: PuzzleCore) -> None:
    try:
        puzzle.move_tile("\ud800")
    except UnicodeEncodeError:
        return
    raise AssertionError("move_tile encoded a lone surrogate")


def move_sequence_surrogate(puzzle: PuzzleCore) -> None:
    try:
        puzzle.move_sequence("U\udfff")
    except UnicodeEncodeError:
        return
    raise AssertionError("move_sequence encoded a lone surrogate")


# What the other thread's calls returned, or the refusal they met.
Calls = list[Union[bool, str]]


def calling_in(puzzle: PuzzleCore, calls: Calls) -> None:
    """A call on another thread: one that needs the exclusive borrow, then one that shares it."""

    def call_in() -> None:
        checks: tuple[Callable[[], bool], ...] = (
            lambda: puzzle.move_tile("") == "",
            lambda: puzzle.get_mode() > 0,
        )
        for call in checks:
            try:
                calls.append(call())
            except RuntimeError as error:
                calls.append(str(error))

    other = threading.Thread(target=call_in)
    other.start()
    other.join()


@pytest.mark.skipif(
    not hasattr(gc, "set_threshold"),
    reason="CPython only: it starts a collection inside a call, which PyPy's collector cannot",
)
@pytest.mark.parametrize(
    "call",
    [
        get_puzzle,
        move_tile_refused,
        move_sequence_refused,
        move_tile_surrogate,
        move_sequence_surrogate,
    ],
)
def test_a_collection_inside_a_call_lets_no_other_thread_meet_its_borrow(
    call: Callable[[PuzzleCore], None],
) -> None:
    # More rows than the interpreter keeps free lists for, so that get_puzzle must allocate.
    puzzle = PuzzleCore(100)
    calls: Calls = []

    class Finalised:
        cycle: object

        def __del__(self) -> None:
            # Run by the collection, inside the call: another thread calls in meanwhile.
            calling_in(puzzle, calls)

    threshold = gc.get_threshold()
    gc.disable()
    garbage = Finalised()
    garbage.cycle = garbage
    del garbage
    # The next tracked allocation, one the call makes, collects the cycle.
    gc.set_threshold(1)
    gc.enable()
    try:
        call(puzzle)
    finally:
        gc.set_threshold(*threshold)
    # The other thread's calls ran, and went through.
    assert calls == [True, True]


@pytest.mark.parametrize("method", ["move_tile", "move_sequence"])
def test_a_type_name_read_inside_a_call_lets_no_other_thread_meet_its_borrow(method: str) -> None:
    # The not-a-str message reads the value type's __qualname__, here through a metaclass that
    # lets another thread call in meanwhile.
    puzzle = PuzzleCore(3)
    calls: Calls = []
    # PyPy never frees a class whose instances reached C code, nor what it refers to: the class
    # finds the puzzle through a list that is emptied afterwards.
    called = [puzzle]

    def qualname() -> str:
        calling_in(called[0], calls)
        return "Named"

    try:
        with pytest.raises(TypeError, match="'Named' object cannot be converted to 'str'"):
            getattr(puzzle, method)(value_whose_type_name(qualname))
    finally:
        called.clear()
    assert calls == [True, True]
