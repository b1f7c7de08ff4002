"""move_sequence from Python: the upper-casing of every character, binding and conversion errors,
the result objects, and solving a scramble by playing its effective moves backwards."""

from __future__ import annotations

import random
import sys
import unicodedata

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import vexilo
from support.model import OPPOSITE, STEPS, Board, blank, slide, solved_layout

# Characters whose upper case holds no direction letter, one of them growing into three.
NO_MOVE = "x\u00df\u00e9\ufb01\u0390 "


def distance_from_solved(board: Board) -> int:
    """The sum of every tile's row and column distance from its home cell. A move shifts one tile
    by one cell, so a board at distance d needs at least d moves to be solved."""
    size = len(board)
    return sum(
        abs(r - (tile - 1) // size) + abs(c - (tile - 1) % size)
        for r, row in enumerate(board)
        for c, tile in enumerate(row)
        if tile != 0
    )


def puzzle_farther_than(moves: int) -> vexilo.PuzzleCore:
    """A 4x4 puzzle that `moves` moves cannot solve."""
    while True:
        puzzle = vexilo.PuzzleCore(4)
        if distance_from_solved(puzzle.get_puzzle()) > moves:
            return puzzle


def effective_moves(size: int, log: str) -> tuple[list[str], tuple[int, int]]:
    """The letters of `log` that moved the blank when played from the solved layout, and where
    they left it."""
    board = solved_layout(size)
    moved = [letter for letter in log if slide(board, letter)]
    return moved, blank(board)


def test_every_assigned_character_is_logged_as_its_upper_case() -> None:
    characters = [
        chr(code)
        for code in range(sys.maxunicode + 1)
        if not 0xD800 <= code <= 0xDFFF and unicodedata.category(chr(code)) != "Cn"
    ]
    # Each direction letter in an upper case can move the blank once; a board farther away than
    # all of them together stays unsolved, so no batch stops early.
    movers = sum(letter in STEPS for ch in characters for letter in ch.upper())
    puzzle = puzzle_farther_than(movers)
    batch_size = 8192
    for start in range(0, len(characters), batch_size):
        batch = characters[start : start + batch_size]
        assert puzzle.move_sequence("".join(batch)) is False
        log = puzzle.get_cmds_str()
        if log == "".join(ch.upper() for ch in batch):
            continue
        at = 0
        for ch in batch:
            assert log[at : at + len(ch.upper())] == ch.upper(), f"U+{ord(ch):04X}"
            at += len(ch.upper())
        pytest.fail("the log is longer than the upper-cased batch")


@pytest.fixture
def puzzle() -> vexilo.PuzzleCore:
    return vexilo.PuzzleCore(3)


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (
            (),
            {},
            TypeError,
            "PuzzleCore.move_sequence() missing 1 required positional argument: 'sequence'",
        ),
        (
            ("U", "D"),
            {},
            TypeError,
            "PuzzleCore.move_sequence() takes 1 positional arguments but 2 were given",
        ),
        (
            ("U",),
            {"sequence": "D"},
            TypeError,
            "PuzzleCore.move_sequence() got multiple values for argument 'sequence'",
        ),
        (
            (),
            {"seq": "U"},
            TypeError,
            "PuzzleCore.move_sequence() got an unexpected keyword argument 'seq'",
        ),
        (
            (),
            {"sequence": "U", "seq": "D"},
            TypeError,
            "PuzzleCore.move_sequence() got an unexpected keyword argument 'seq'",
        ),
        ((42,), {}, TypeError, "argument 'sequence': 'int' object cannot be converted to 'str'"),
        (
            (None,),
            {},
            TypeError,
            "argument 'sequence': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            (),
            {"sequence": b"UD"},
            TypeError,
            "argument 'sequence': 'bytes' object cannot be converted to 'str'",
        ),
        # The host's encoding error, not wrapped.
        (
            ("U\ud800",),
            {},
            UnicodeEncodeError,
            "'utf-8' codec can't encode character '\\ud800' in position 1: surrogates not allowed",
        ),
    ],
)
def test_refused_calls_leave_board_and_log_alone(
    puzzle: vexilo.PuzzleCore,
    args: tuple[object, ...],
    kwargs: dict[str, object],
    error: type[BaseException],
    message: str,
) -> None:
    board, log = puzzle.get_puzzle(), puzzle.get_cmds_str()
    with pytest.raises(BaseException) as raised:
        puzzle.move_sequence(*args, **kwargs)  # type: ignore[arg-type]
    assert type(raised.value) is error
    assert str(raised.value) == message
    assert raised.value.__cause__ is None
    assert (puzzle.get_puzzle(), puzzle.get_cmds_str()) == (board, log)
    assert puzzle.move_sequence("x") is False
    assert puzzle.get_cmds_str() == "X"


def test_sequence_by_keyword_and_str_subclass(puzzle: vexilo.PuzzleCore) -> None:
    class Letters(str):
        pass

    assert puzzle.move_sequence(sequence=Letters("ab\u00df")) is False
    assert puzzle.get_cmds_str() == "ABSS"


def test_result_is_the_bool_singleton_and_every_call_restarts_the_log() -> None:
    unsolved = puzzle_farther_than(0)
    assert unsolved.move_sequence("ab") is False
    assert unsolved.move_sequence("\u00e9") is False
    assert unsolved.get_cmds_str() == "\u00c9"
    assert unsolved.move_sequence("") is False
    assert unsolved.get_cmds_str() == ""
    # A board of one cell is always solved, yet the empty text runs no test.
    single = vexilo.PuzzleCore(1)
    assert single.move_sequence("") is False
    assert single.move_sequence("\u00dfxyz") is True
    assert single.get_cmds_str() == "S"


@settings(max_examples=60, deadline=None)
@given(size=st.integers(2, 6), seed=st.integers(0, 2**32 - 1))
def test_playing_the_scramble_backwards_solves_it(size: int, seed: int) -> None:
    rng = random.Random(seed)
    puzzle = vexilo.PuzzleCore(size)
    moved, at = effective_moves(size, puzzle.get_cmds_str())
    assert blank(puzzle.get_puzzle()) == at
    # Each letter in either case, with characters that move nothing between some of them.
    text = "".join(
        rng.choice((letter, letter.lower())) + rng.choice(("", "", rng.choice(NO_MOVE)))
        for letter in (OPPOSITE[m] for m in reversed(moved))
    )
    assert puzzle.move_sequence(text) is True
    assert puzzle.get_puzzle() == solved_layout(size)
    assert text.upper().startswith(puzzle.get_cmds_str())
