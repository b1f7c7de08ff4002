"""Every binding and conversion error of the constructor and of move_tile, and what it leaves."""

from __future__ import annotations

import gc
import platform
import sys
from typing import Callable

import pytest
from _pytest.mark import ParameterSet

from support.model import Unchanged
from support.standins import Index
from vexilo import PuzzleCore

PYPY = platform.python_implementation() == "PyPy"

# The host words these itself.
if PYPY:
    NEGATIVE = "cannot convert negative integer to unsigned int"
    TOO_LARGE = "integer too large"
else:
    NEGATIVE = "can't convert negative int to unsigned"
    TOO_LARGE = "int too big to convert"
OUT_OF_RANGE = "out of range integral type conversion attempted"
NEW = "PuzzleCore.__new__()"
MOVE = "PuzzleCore.move_tile()"


def no_arguments(name: str, given: str = "(1 given)") -> str:
    return ("" if PYPY else "PuzzleCore.") + f"{name}() takes no arguments {given}"


class Outer:
    class Inner:
        pass


class StrictTypeError(TypeError):
    pass


def case(
    name: str, call: Callable[[PuzzleCore], object], error: type[BaseException], message: str
) -> ParameterSet:
    return pytest.param(call, error, message, id=name)


CASES = [
    # Binding, constructor.
    case(
        "new-missing",
        lambda p: PuzzleCore(),  # type: ignore[call-arg]
        TypeError,
        f"{NEW} missing 1 required positional argument: 'mode'",
    ),
    case(
        "new-two",
        lambda p: PuzzleCore(3, 4),  # type: ignore[call-arg]
        TypeError,
        f"{NEW} takes 1 positional arguments but 2 were given",
    ),
    case(
        "new-three",
        lambda p: PuzzleCore(3, 4, 5),  # type: ignore[call-arg]
        TypeError,
        f"{NEW} takes 1 positional arguments but 3 were given",
    ),
    case(
        "new-multiple",
        lambda p: PuzzleCore(3, mode=4),  # type: ignore[misc]
        TypeError,
        f"{NEW} got multiple values for argument 'mode'",
    ),
    case(
        "new-unexpected",
        lambda p: PuzzleCore(size=3),  # type: ignore[call-arg]
        TypeError,
        f"{NEW} got an unexpected keyword argument 'size'",
    ),
    case(
        "new-mode-then-unexpected",
        lambda p: PuzzleCore(mode=3, size=4),  # type: ignore[call-arg]
        TypeError,
        f"{NEW} got an unexpected keyword argument 'size'",
    ),
    case(
        "new-surrogate-keyword",
        lambda p: PuzzleCore(**{"mo\udcdee": 3}),
        TypeError,
        f"{NEW} got an unexpected keyword argument 'mo?e'",
    ),
    case(
        "new-keyword-case",
        lambda p: PuzzleCore(**{"Mode": 3}),
        TypeError,
        f"{NEW} got an unexpected keyword argument 'Mode'",
    ),
    # Conversion of mode: a TypeError is renamed after the argument, anything else passes as raised.
    case(
        "mode-float",
        lambda p: PuzzleCore(1.5),  # type: ignore[arg-type]
        TypeError,
        "argument 'mode': 'float' object cannot be interpreted as an integer",
    ),
    case(
        "mode-str",
        lambda p: PuzzleCore("3"),  # type: ignore[arg-type]
        TypeError,
        "argument 'mode': 'str' object cannot be interpreted as an integer",
    ),
    case(
        "mode-none",
        lambda p: PuzzleCore(mode=None),  # type: ignore[arg-type]
        TypeError,
        "argument 'mode': 'NoneType' object cannot be interpreted as an integer",
    ),
    case(
        "mode-index-non-int",
        lambda p: PuzzleCore(Index(2.0)),
        TypeError,
        "argument 'mode': __index__ returned non-int (type float)",
    ),
    case(
        "mode-index-value-error",
        lambda p: PuzzleCore(Index(ValueError("no size"))),
        ValueError,
        "no size",
    ),
    case(
        "mode-index-type-error-subclass",
        lambda p: PuzzleCore(Index(StrictTypeError("mine"))),
        StrictTypeError,
        "mine",
    ),
    case("mode-negative", lambda p: PuzzleCore(-1), OverflowError, NEGATIVE),
    case("mode-very-negative", lambda p: PuzzleCore(-(2**70)), OverflowError, NEGATIVE),
    case("mode-index-negative", lambda p: PuzzleCore(Index(-1)), OverflowError, NEGATIVE),
    case("mode-2**64", lambda p: PuzzleCore(2**64), OverflowError, TOO_LARGE),
    case("mode-2**64-1", lambda p: PuzzleCore(2**64 - 1), OverflowError, OUT_OF_RANGE),
    case("mode-index-2**32+3", lambda p: PuzzleCore(Index(2**32 + 3)), OverflowError, OUT_OF_RANGE),
    # Binding, move_tile.
    case(
        "move-missing",
        lambda p: p.move_tile(),  # type: ignore[call-arg]
        TypeError,
        f"{MOVE} missing 1 required positional argument: 'direction'",
    ),
    case(
        "move-two",
        lambda p: p.move_tile("U", "D"),  # type: ignore[call-arg]
        TypeError,
        f"{MOVE} takes 1 positional arguments but 2 were given",
    ),
    case(
        "move-multiple",
        lambda p: p.move_tile("U", direction="D"),  # type: ignore[misc]
        TypeError,
        f"{MOVE} got multiple values for argument 'direction'",
    ),
    case(
        "move-unexpected",
        lambda p: p.move_tile(dir="U"),  # type: ignore[call-arg]
        TypeError,
        f"{MOVE} got an unexpected keyword argument 'dir'",
    ),
    case(
        "move-direction-then-unexpected",
        lambda p: p.move_tile(direction="U", dir="U"),  # type: ignore[call-arg]
        TypeError,
        f"{MOVE} got an unexpected keyword argument 'dir'",
    ),
    case(
        "move-surrogate-keyword",
        lambda p: p.move_tile(**{"direction\ud800": "U"}),
        TypeError,
        f"{MOVE} got an unexpected keyword argument 'direction?'",
    ),
    # Conversion of direction.
    case(
        "direction-int",
        lambda p: p.move_tile(5),  # type: ignore[arg-type]
        TypeError,
        "argument 'direction': 'int' object cannot be converted to 'str'",
    ),
    case(
        "direction-none",
        lambda p: p.move_tile(direction=None),  # type: ignore[arg-type]
        TypeError,
        "argument 'direction': 'NoneType' object cannot be converted to 'str'",
    ),
    case(
        "direction-bytes",
        lambda p: p.move_tile(b"U"),  # type: ignore[arg-type]
        TypeError,
        "argument 'direction': 'bytes' object cannot be converted to 'str'",
    ),
    case(
        "direction-nested-class",
        lambda p: p.move_tile(Outer.Inner()),  # type: ignore[arg-type]
        TypeError,
        "argument 'direction': 'Outer.Inner' object cannot be converted to 'str'",
    ),
    case(
        "direction-surrogate",
        lambda p: p.move_tile("\ud800"),
        UnicodeEncodeError,
        "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed",
    ),
    case(
        "direction-late-surrogate",
        lambda p: p.move_tile("U\udfff"),
        UnicodeEncodeError,
        "'utf-8' codec can't encode character '\\udfff' in position 1: surrogates not allowed",
    ),
    # The first failing check decides: binding, then conversion, then the engine.
    case(
        "order-move-count-before-type",
        lambda p: p.move_tile(5, 6),  # type: ignore[arg-type,call-arg]
        TypeError,
        f"{MOVE} takes 1 positional arguments but 2 were given",
    ),
    case(
        "order-move-multiple-before-type",
        lambda p: p.move_tile(5, direction=6),  # type: ignore[arg-type,misc]
        TypeError,
        f"{MOVE} got multiple values for argument 'direction'",
    ),
    case(
        "order-move-keyword-before-encoding",
        lambda p: p.move_tile("\ud800", dir=1),  # type: ignore[call-arg]
        TypeError,
        f"{MOVE} got an unexpected keyword argument 'dir'",
    ),
    case(
        "order-new-count-before-engine",
        lambda p: PuzzleCore(0, 1),  # type: ignore[call-arg]
        TypeError,
        f"{NEW} takes 1 positional arguments but 2 were given",
    ),
    case(
        "order-new-binding-before-conversion",
        lambda p: PuzzleCore(1.5, mode=2**70),  # type: ignore[arg-type,misc]
        TypeError,
        f"{NEW} got multiple values for argument 'mode'",
    ),
    case(
        "order-new-conversion-before-engine",
        lambda p: PuzzleCore(2**32),
        OverflowError,
        OUT_OF_RANGE,
    ),
    # Methods without parameters: the host refuses every argument before the module sees the call.
    case("noargs-get_mode", lambda p: p.get_mode(1), TypeError, no_arguments("get_mode")),  # type: ignore[call-arg]
    case(
        "noargs-get_puzzle",
        lambda p: p.get_puzzle(1, 2),  # type: ignore[call-arg]
        TypeError,
        no_arguments("get_puzzle", "(2 given)"),
    ),
    case(
        "noargs-get_cmds_str",
        lambda p: p.get_cmds_str(None),  # type: ignore[call-arg]
        TypeError,
        no_arguments("get_cmds_str"),
    ),
    case("noargs-duration", lambda p: p.duration(1), TypeError, no_arguments("duration")),  # type: ignore[call-arg]
]


@pytest.mark.parametrize("call, error, message", CASES)
def test_failure_message_and_object_left_whole(
    call: Callable[[PuzzleCore], object],
    error: type[BaseException],
    message: str,
    unchanged: Unchanged,
) -> None:
    puzzle = PuzzleCore(3)
    still_whole = unchanged(puzzle)
    with pytest.raises(error) as caught:
        call(puzzle)
    assert type(caught.value) is error
    assert str(caught.value) == message
    assert caught.value.__cause__ is None and caught.value.__context__ is None
    still_whole()


def test_renamed_type_error_carries_the_original_cause_only() -> None:
    reason = ValueError("why")

    def refuse() -> None:
        raise TypeError("not a size") from reason

    class Refusing:
        def __index__(self) -> None:
            refuse()

    with pytest.raises(TypeError) as caught:
        PuzzleCore(Refusing())  # type: ignore[arg-type]
    assert str(caught.value) == "argument 'mode': not a size"
    assert caught.value.__cause__ is reason
    assert caught.value.__suppress_context__
    assert caught.value.__context__ is None


def test_renamed_type_error_drops_the_original_context() -> None:
    class Refusing:
        def __index__(self) -> None:
            try:
                raise KeyError("inner")
            except KeyError:
                raise TypeError("while handling")  # noqa: B904 (the KeyError is its context)

    with pytest.raises(TypeError) as caught:
        PuzzleCore(Refusing())  # type: ignore[arg-type]
    assert str(caught.value) == "argument 'mode': while handling"
    assert caught.value.__cause__ is None
    assert caught.value.__context__ is None


def test_passed_error_is_the_very_object_raised() -> None:
    raised = ValueError("as is")
    with pytest.raises(ValueError) as caught:
        PuzzleCore(Index(raised))
    assert caught.value is raised


def test_keyword_direction_moves() -> None:
    puzzle = PuzzleCore(2)
    before = puzzle.get_cmds_str()
    assert puzzle.move_tile(direction="x") == ""
    assert puzzle.get_cmds_str() == before + "x"


def fresh(text: str) -> str:
    """A str equal to `text` that no other code refers to."""
    return "".join(list(text))


CALLS = 200


@pytest.mark.skipif(
    PYPY, reason="CPython only: it checks reference counts, which PyPy does not keep"
)
@pytest.mark.parametrize(
    "call",
    [
        lambda p, name, value: PuzzleCore(),  # type: ignore[call-arg]
        lambda p, name, value: PuzzleCore(value, value),  # type: ignore[call-arg]
        lambda p, name, value: PuzzleCore(value, **{fresh("mode"): value}),
        lambda p, name, value: PuzzleCore(**{name: value}),
        lambda p, name, value: PuzzleCore(**{fresh("mode"): 2, name: value}),
        lambda p, name, value: PuzzleCore(**{fresh("\udc80"): value}),
        lambda p, name, value: PuzzleCore(**{1: value}),  # type: ignore[arg-type]
        lambda p, name, value: p.move_tile(),
        lambda p, name, value: p.move_tile(value, value),
        lambda p, name, value: p.move_tile(value, **{fresh("direction"): value}),
        lambda p, name, value: p.move_tile(**{name: value}),
        lambda p, name, value: p.move_sequence(**{fresh("sequence\ud800"): value}),
    ],
    ids=[
        "missing",
        "surplus",
        "multiple",
        "unexpected",
        "mode then unexpected",
        "unexpected not UTF-8",
        "unexpected not a str",
        "method missing",
        "method surplus",
        "method multiple",
        "method unexpected",
        "method unexpected not UTF-8",
    ],
)
def test_binding_errors_leave_no_reference_behind(
    call: Callable[[PuzzleCore, str, object], object],
) -> None:
    # The short form of the leak check that make test-long runs on a debug CPython: what a
    # failing binding is given, and the blocks it allocates, must all be released.
    puzzle, name, value = PuzzleCore(2), fresh("size"), object()

    def counts_after_calls() -> tuple[int, int, int]:
        for _ in range(CALLS):
            try:
                call(puzzle, name, value)
            except TypeError:
                pass
            else:
                raise AssertionError("accepted")
        gc.collect()
        return sys.getrefcount(name), sys.getrefcount(value), sys.getallocatedblocks()

    before = counts_after_calls()
    after = counts_after_calls()
    assert after[:2] == before[:2]
    assert after[2] - before[2] < CALLS // 2
