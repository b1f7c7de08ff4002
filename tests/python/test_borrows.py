"""Borrow refusals, reached by Python code that runs inside move_tile's argument conversion.

The not-a-str message reads the value type's __qualname__ through its metaclass. move_tile has
given its exclusive borrow back by then, so that another thread may call the object, but a call
from the same thread is refused as under the borrow.
"""

from __future__ import annotations

from typing import Callable

import pytest

from support.model import Unchanged
from support.standins import value_whose_type_name
from vexilo import PuzzleCore

FALLBACK = "<failed to extract type name>"


def conversion_message(name: str) -> str:
    return f"argument 'direction': '{name}' object cannot be converted to 'str'"


SHARED = "Already mutably borrowed"
EXCLUSIVE = "Already borrowed"


@pytest.mark.pypy_keeps_alive
@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda p: p.get_puzzle(), SHARED, id="get_puzzle"),
        pytest.param(lambda p: p.get_mode(), SHARED, id="get_mode"),
        pytest.param(lambda p: p.get_cmds_str(), SHARED, id="get_cmds_str"),
        pytest.param(lambda p: p.duration(), SHARED, id="duration"),
        pytest.param(lambda p: p.move_tile("U"), EXCLUSIVE, id="move_tile"),
        pytest.param(lambda p: p.move_sequence("U"), EXCLUSIVE, id="move_sequence"),
    ],
)
def test_call_under_the_exclusive_borrow_is_refused(
    call: Callable[[PuzzleCore], object], message: str, unchanged: Unchanged
) -> None:
    puzzle = PuzzleCore(3)
    still_whole = unchanged(puzzle)
    refusals = []

    def qualname() -> str:
        with pytest.raises(RuntimeError) as caught:
            call(puzzle)
        refusals.append(caught.value)
        return "Named"

    with pytest.raises(TypeError) as caught:
        puzzle.move_tile(value_whose_type_name(qualname))  # type: ignore[arg-type]
    assert str(caught.value) == conversion_message("Named")
    (refusal,) = refusals
    assert type(refusal) is RuntimeError and str(refusal) == message
    still_whole()


@pytest.mark.pypy_keeps_alive
def test_refusal_escaping_the_type_name_falls_back(unchanged: Unchanged) -> None:
    # The refusal raised inside the name lookup is the lookup's failure, not the call's.
    puzzle = PuzzleCore(3)
    still_whole = unchanged(puzzle)
    with pytest.raises(TypeError) as caught:
        puzzle.move_tile(value_whose_type_name(puzzle.get_puzzle))  # type: ignore[arg-type]
    assert str(caught.value) == conversion_message(FALLBACK)
    assert caught.value.__context__ is None
    still_whole()


def fail() -> None:
    raise ValueError("no name")


@pytest.mark.parametrize(
    "qualname",
    [fail, lambda: 42, lambda: b"Named", lambda: None, lambda: "Na\ud800med"],
    ids=["raises", "int", "bytes", "None", "surrogate"],
)
def test_type_name_fallback(qualname: Callable[[], object], unchanged: Unchanged) -> None:
    puzzle = PuzzleCore(2)
    still_whole = unchanged(puzzle)
    with pytest.raises(TypeError) as caught:
        puzzle.move_tile(value_whose_type_name(qualname))  # type: ignore[arg-type]
    assert str(caught.value) == conversion_message(FALLBACK)
    still_whole()


def test_str_subclass_name_is_taken() -> None:
    class Name(str):
        pass

    puzzle = PuzzleCore(2)
    with pytest.raises(TypeError) as caught:
        puzzle.move_tile(value_whose_type_name(lambda: Name("Sub")))  # type: ignore[arg-type]
    assert str(caught.value) == conversion_message("Sub")
