"""Every public operation and every error path of the module, each as a call that can be repeated
on its own: the leak checks run each of them many times and watch what stays behind."""

from __future__ import annotations

from typing import Callable, Optional

import vexilo
from support.standins import Index, Str, internal_fault_class, value_whose_type_name

InternalFault = internal_fault_class()
# One instance for every call: PyPy keeps about 32 bytes for each new instance of a str subclass
# that reaches C code (a bare extension function that only takes it shows the same).
STR_R = Str("R")


Call = Callable[[], object]


def reentrant(puzzle: vexilo.PuzzleCore, inner: Callable[[vexilo.PuzzleCore], object]) -> object:
    """A value whose refusal by move_tile calls `inner` on the same puzzle while move_tile holds
    it: naming the value's type reads __qualname__, which a metaclass can intercept."""

    def qualname() -> str:
        try:
            inner(puzzle)
        except RuntimeError:
            pass
        return "Sneaky"

    return value_whose_type_name(qualname)


def build(puzzle: vexilo.PuzzleCore) -> list[tuple[str, Call]]:
    """(name, call, expected exception or None) for every operation, on `puzzle` where they need
    an object. Moves keep the board and the log bounded: each mover undoes itself or restarts the
    log, so that repeating a call many times grows nothing that is meant to grow."""
    p = puzzle
    sneaky_move = reentrant(p, lambda q: q.move_tile("U"))
    sneaky_read = reentrant(p, lambda q: q.get_puzzle())
    # The refusals pass what the stub refuses; each ignore names the refusal, and mypy reports
    # one that the stub no longer needs.
    cases: list[tuple[str, Call, Optional[type[BaseException]]]] = [
        # Construction and destruction.
        ("construct", lambda: vexilo.PuzzleCore(3), None),
        ("construct by keyword", lambda: vexilo.PuzzleCore(mode=2), None),
        ("construct from __index__", lambda: vexilo.PuzzleCore(Index(2)), None),
        ("construct size 1", lambda: vexilo.PuzzleCore(True), None),
        # Reads.
        ("get_puzzle", p.get_puzzle, None),
        ("get_mode", p.get_mode, None),
        ("get_cmds_str", p.get_cmds_str, None),
        ("duration", p.duration, None),
        # Moves: the log is restarted first so that it stays short.
        ("move_tile", lambda: (p.move_sequence(""), p.move_tile("U"), p.move_tile("D")), None),
        ("move_tile by keyword", lambda: (p.move_sequence(""), p.move_tile(direction="L")), None),
        (
            "move_tile non-ASCII",
            lambda: (p.move_sequence(""), p.move_tile("\u00e9\U0001f600")),
            None,
        ),
        ("move_tile str subclass", lambda: (p.move_sequence(""), p.move_tile(STR_R)), None),
        ("move_sequence", lambda: p.move_sequence("udlr"), None),
        ("move_sequence upper-cased", lambda: p.move_sequence("\u00df\ufb02\u00e9x"), None),
        ("move_sequence by keyword", lambda: p.move_sequence(sequence="LR"), None),
        ("move_sequence empty", lambda: p.move_sequence(""), None),
        # Binding of the constructor.
        ("new missing", lambda: vexilo.PuzzleCore(), TypeError),  # type: ignore[call-arg]
        ("new surplus", lambda: vexilo.PuzzleCore(3, 4), TypeError),  # type: ignore[call-arg]
        ("new twice", lambda: vexilo.PuzzleCore(3, mode=4), TypeError),  # type: ignore[misc]
        ("new unexpected keyword", lambda: vexilo.PuzzleCore(size=3), TypeError),  # type: ignore[call-arg]
        ("new keyword not UTF-8", lambda: vexilo.PuzzleCore(**{"\udc80": 3}), TypeError),
        # Conversion of mode.
        ("mode str", lambda: vexilo.PuzzleCore("3"), TypeError),  # type: ignore[arg-type]
        ("mode float", lambda: vexilo.PuzzleCore(1.5), TypeError),  # type: ignore[arg-type]
        ("mode None", lambda: vexilo.PuzzleCore(None), TypeError),  # type: ignore[arg-type]
        ("mode negative", lambda: vexilo.PuzzleCore(-1), OverflowError),
        ("mode beyond 64 bits", lambda: vexilo.PuzzleCore(2**64), OverflowError),
        ("mode beyond 32 bits", lambda: vexilo.PuzzleCore(2**32), OverflowError),
        ("__index__ raises", lambda: vexilo.PuzzleCore(Index(ValueError)), ValueError),
        ("__index__ not an int", lambda: vexilo.PuzzleCore(Index("3")), TypeError),
        (
            "__index__ raises a fault",
            lambda: vexilo.PuzzleCore(Index(InternalFault)),
            InternalFault,
        ),
        # Internal faults of construction.
        ("mode 0", lambda: vexilo.PuzzleCore(0), InternalFault),
        ("mode too large", lambda: vexilo.PuzzleCore(4294967295), InternalFault),
        # Binding, receiver and conversion of the methods.
        ("move_tile missing", lambda: p.move_tile(), TypeError),  # type: ignore[call-arg]
        ("move_tile surplus", lambda: p.move_tile("U", "D"), TypeError),  # type: ignore[call-arg]
        ("move_tile twice", lambda: p.move_tile("U", direction="D"), TypeError),  # type: ignore[misc]
        ("move_tile unexpected keyword", lambda: p.move_tile(dir="U"), TypeError),  # type: ignore[call-arg]
        ("move_tile keyword not UTF-8", lambda: p.move_tile(**{"\udc80": "U"}), TypeError),
        ("move_tile not a str", lambda: p.move_tile(None), TypeError),  # type: ignore[arg-type]
        ("move_tile bytes", lambda: p.move_tile(b"U"), TypeError),  # type: ignore[arg-type]
        ("move_tile lone surrogate", lambda: p.move_tile("U\ud800"), UnicodeEncodeError),
        ("move_sequence missing", lambda: p.move_sequence(), TypeError),  # type: ignore[call-arg]
        ("move_sequence surplus", lambda: p.move_sequence("U", "D"), TypeError),  # type: ignore[call-arg]
        ("move_sequence twice", lambda: p.move_sequence("U", sequence="D"), TypeError),  # type: ignore[misc]
        ("move_sequence unexpected keyword", lambda: p.move_sequence(seq="U"), TypeError),  # type: ignore[call-arg]
        ("move_sequence not a str", lambda: p.move_sequence(42), TypeError),  # type: ignore[arg-type]
        ("move_sequence lone surrogate", lambda: p.move_sequence("\udfff"), UnicodeEncodeError),
        ("get_puzzle surplus", lambda: p.get_puzzle(1), TypeError),  # type: ignore[call-arg]
        ("get_mode keyword", lambda: p.get_mode(x=1), TypeError),  # type: ignore[call-arg]
        ("get_cmds_str surplus", lambda: p.get_cmds_str(1), TypeError),  # type: ignore[call-arg]
        ("duration surplus", lambda: p.duration(1), TypeError),  # type: ignore[call-arg]
        ("foreign receiver", lambda: vexilo.PuzzleCore.get_puzzle(5), TypeError),  # type: ignore[arg-type]
        # Objects that PyPy makes without the constructor, and a constructor handed another class
        # (CPython refuses both before the module sees them).
        ("never constructed", lambda: object.__new__(vexilo.PuzzleCore).get_mode(), TypeError),
        ("new of a foreign class", lambda: vexilo.PuzzleCore.__new__(dict, 3), TypeError),  # type: ignore[arg-type]
        # Borrow refusals, reached by calling back into the object during a conversion error.
        ("exclusive borrow refused", lambda: p.move_tile(sneaky_move), TypeError),  # type: ignore[arg-type]
        ("shared borrow refused", lambda: p.move_tile(sneaky_read), TypeError),  # type: ignore[arg-type]
    ]
    return [(name, expecting(call, error)) for name, call, error in cases]


def expecting(call: Call, error: Optional[type[BaseException]]) -> Call:
    """`call`, checked to raise `error` (or nothing); any other outcome fails the run."""
    if error is None:
        return call

    def failing() -> None:
        try:
            call()
        except error:
            return
        raise AssertionError("no " + error.__name__)

    return failing
