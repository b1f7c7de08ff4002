"""Python code that the module calls and that calls the module again, without end: each recursion
must end in a Python exception with the process healthy. Each case runs in a process of its own,
so that a crash fails the case."""

from __future__ import annotations

import textwrap

import pytest
from _pytest.mark import ParameterSet

from support.processes import run_python

# The module, its fault class as Fault, and a subclass of it.
PREAMBLE = """
from vexilo import PuzzleCore
try:
    PuzzleCore(0)
except BaseException as fault:
    Fault = type(fault)
class FaultSubclass(Fault):
    pass
"""


def case(name: str, setup: str, call: str, outcome: str) -> ParameterSet:
    return pytest.param(setup, call, outcome, id=name)


@pytest.mark.own_process
@pytest.mark.parametrize(
    "setup, call, outcome",
    [
        case(
            "__index__ constructs again",
            """
            class Again:
                def __index__(self):
                    PuzzleCore(Again())
                    return 3
            """,
            "PuzzleCore(Again())",
            "RecursionError",
        ),
        case(
            "__str__ of the TypeError of __index__ constructs again",
            """
            class Text:
                def __str__(self):
                    PuzzleCore(Refusing())
                    return "not a size"
            class Refusing:
                def __index__(self):
                    raise TypeError(Text())
            """,
            "PuzzleCore(Refusing())",
            "RecursionError",
        ),
        case(
            "__qualname__ of the refused value moves again",
            """
            class Naming(type):
                def __getattribute__(cls, name):
                    if name == "__qualname__":
                        PuzzleCore(2).move_tile(Naming("Named", (), {})())
                    return super().__getattribute__(name)
            """,
            'PuzzleCore(2).move_tile(Naming("Named", (), {})())',
            "TypeError argument 'direction': '<failed to extract type name>' object cannot be "
            "converted to 'str'",
        ),
        # Describing the fault reads its text, which raises the fault again: the fault is
        # described once, with a fixed text for what could not be read.
        *[
            case(
                f"{raised} whose text raises it",
                f"""
                class Text:
                    def __str__(self):
                        raise {raised}(Text())
                class Raising:
                    def __index__(self):
                        raise {raised}(Text())
                """,
                "PuzzleCore(Raising())",
                "InternalFault <exception str() failed>",
            )
            for raised in ("Fault", "FaultSubclass")
        ],
    ],
)
def test_recursion_ends_in_an_exception(setup: str, call: str, outcome: str) -> None:
    # Twice: on PyPy a recursion that overflowed the stack inside the host made the next one crash.
    child = run_python(
        PREAMBLE
        + textwrap.dedent(setup)
        + f"""
for _ in range(2):
    try:
        {call}
    except BaseException as error:
        print(type(error).__name__, error, flush=True)
print(PuzzleCore(3).get_mode())
"""
    )
    assert child.returncode == 0, child.stderr[-3000:]
    *ends, made = child.stdout.splitlines()
    # The outcome names the class, or the class and the message.
    assert [end if end == outcome else end.partition(" ")[0] for end in ends] == [outcome] * 2
    assert made == "3"
