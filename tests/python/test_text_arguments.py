"""Every text the module reads from Python: the direction and sequence arguments, keyword names
and the type name of a refused value. Each is read as the real characters of the str, whatever a
subclass overrides, and a lone surrogate is refused with the host's own error."""

from __future__ import annotations

import json

import pytest

from support.model import Unchanged
from support.processes import run_python
from vexilo import PuzzleCore

# Each place where the module reads a text, given a str subclass whose __len__ and __str__ lie.
# PyPy took the size of the UTF-8 text from __len__: past the end of the text for a large one.
PLACES = """
import json
from vexilo import PuzzleCore

class Liar(str):
    def __len__(self):
        return LIE
    def __str__(self):
        return "lie"

def logged(text):
    puzzle = PuzzleCore(2)
    puzzle.move_sequence("")
    puzzle.move_tile(Liar(text))
    return puzzle.get_cmds_str()

def played(text):
    # Letters that move nothing, on a board that the scramble leaves unsolved all but surely.
    puzzle = PuzzleCore(5)
    puzzle.move_sequence(Liar(text))
    return puzzle.get_cmds_str()

def refused(call):
    try:
        call()
    except TypeError as error:
        return str(error)
    return "accepted"

class Naming(type):
    def __getattribute__(cls, name):
        if name == "__qualname__":
            return Liar("Named")
        return super().__getattribute__(name)

seen = {
    "direction": logged("zzzzzzzz"),
    "direction, not ASCII": logged("\\u00e9t\\u00e9\\U0001f600"),
    "sequence": played("x\\u00dfq"),
    "keyword name": PuzzleCore(**{Liar("mode"): 3}).get_mode(),
    "method keyword name": PuzzleCore(2).move_tile(**{Liar("direction"): "x"}),
    "unexpected keyword": refused(lambda: PuzzleCore(**{Liar("size"): 3})),
    "type name": refused(lambda: PuzzleCore(2).move_tile(Naming("N", (), {})())),
}
print(json.dumps(seen))
"""

SEEN = {
    "direction": "zzzzzzzz",
    "direction, not ASCII": "\u00e9t\u00e9\U0001f600",
    "sequence": "XSSQ",
    "keyword name": 3,
    "method keyword name": "",
    "unexpected keyword": "PuzzleCore.__new__() got an unexpected keyword argument 'size'",
    "type name": "argument 'direction': 'Named' object cannot be converted to 'str'",
}


@pytest.mark.own_process
@pytest.mark.parametrize("lie", [0, 3, 64, 2**40])
def test_a_str_subclass_is_read_as_its_characters(lie: int) -> None:
    child = run_python(f"LIE = {lie}\n" + PLACES)
    assert child.returncode == 0, child.stderr[-3000:]
    assert json.loads(child.stdout) == SEEN


class Text(str):
    pass


SURROGATES = ["\ud800", "U\udfff", "a\ud800\udc00b", "\U0001f600\ud800\ud801z", "\u00e9\udc00"]


def host_error(text: str) -> UnicodeEncodeError:
    with pytest.raises(UnicodeEncodeError) as caught:
        text.encode("utf-8")
    return caught.value


@pytest.mark.parametrize("kind", [str, Text], ids=["str", "subclass"])
@pytest.mark.parametrize("text", SURROGATES, ids=[ascii(t) for t in SURROGATES])
@pytest.mark.parametrize("method", ["move_tile", "move_sequence"])
def test_a_lone_surrogate_is_refused_as_the_host_refuses_it(
    method: str, text: str, kind: type[str], unchanged: Unchanged
) -> None:
    puzzle = PuzzleCore(3)
    still_whole = unchanged(puzzle)
    expected = host_error(kind(text))
    with pytest.raises(UnicodeEncodeError) as caught:
        getattr(puzzle, method)(kind(text))
    error = caught.value
    assert type(error) is UnicodeEncodeError and str(error) == str(expected)
    assert (error.start, error.end, error.reason) == (expected.start, expected.end, expected.reason)
    assert error.object == text
    assert error.__context__ is None
    still_whole()
