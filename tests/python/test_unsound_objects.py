"""Objects that Python code can make without the constructor, or with the memory of another
class: PyPy lets Python code make them (CPython refuses most of them), and the module must neither
read nor write a record such an object does not hold. Each case runs in a process of its own and
many times over, so that a crash fails the case."""

from __future__ import annotations

import platform

import pytest
from _pytest.mark import ParameterSet

from support.model import Unchanged
from support.processes import run_python
from vexilo import PuzzleCore

PYPY = platform.python_implementation() == "PyPy"
NEW = "builtins.PuzzleCore.__new__"
pypy_only = pytest.mark.skipif(not PYPY, reason="PyPy only: CPython refuses to make such a class")


def case(
    name: str, setup: str, call: str, message: str, *marks: pytest.MarkDecorator
) -> ParameterSet:
    return pytest.param(setup, call, message, id=name, marks=marks)


@pytest.mark.own_process
@pytest.mark.parametrize(
    "setup, call, message",
    [
        case(
            "object",
            "",
            "PuzzleCore.__new__(object, 3)",
            f"{NEW}(object): object is not a subtype of builtins.PuzzleCore",
        ),
        case(
            "int",
            "",
            "PuzzleCore.__new__(int, 3)",
            f"{NEW}(int): int is not a subtype of builtins.PuzzleCore",
        ),
        case(
            "dict",
            "",
            "PuzzleCore.__new__(dict, mode=3)",
            f"{NEW}(dict): dict is not a subtype of builtins.PuzzleCore",
        ),
        case(
            "type",
            "",
            "PuzzleCore.__new__(type, 3)",
            f"{NEW}(type): type is not a subtype of builtins.PuzzleCore",
        ),
        case(
            "None",
            "",
            "PuzzleCore.__new__(None, 3)",
            f"{NEW}(X): X is not a type object (NoneType)",
        ),
        case(
            "not a class", "", "PuzzleCore.__new__(3, 3)", f"{NEW}(X): X is not a type object (int)"
        ),
        case(
            "int mixed in",
            "class M(PuzzleCore, int): pass",
            "PuzzleCore.__new__(M, 3)",
            f"{NEW}(M) is not safe, use int.__new__()",
            pypy_only,
        ),
    ],
)
def test_constructor_refuses_a_class_without_its_layout(
    setup: str, call: str, message: str
) -> None:
    child = run_python(
        f"""
        from vexilo import PuzzleCore
        {setup}
        for _ in range(1000):
            try:
                {call}
            except TypeError as error:
                message = str(error)
            else:
                raise AssertionError("accepted")
        print(message)
        print(PuzzleCore(3).get_mode())
        """
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == [message, "3"]


NEVER_BUILT = "'PuzzleCore' object was not made by PuzzleCore.__new__()"


@pytest.mark.own_process
@pytest.mark.parametrize(
    "setup, make, refusal",
    [
        pytest.param(
            "",
            "object.__new__(PuzzleCore)",
            NEVER_BUILT
            if PYPY
            else "refused: object.__new__(builtins.PuzzleCore) is not safe, use "
            "builtins.PuzzleCore.__new__()",
            id="object.__new__",
        ),
        pytest.param(
            "class Other: pass",
            "Other(); made.__class__ = PuzzleCore",
            NEVER_BUILT
            if PYPY
            else "refused: __class__ assignment: 'builtins.PuzzleCore' deallocator differs "
            "from 'Other'",
            id="__class__ assigned",
        ),
        pytest.param(
            "class Derived(PuzzleCore): pass",
            "object.__new__(Derived)",
            "'Derived' object was not made by PuzzleCore.__new__()",
            id="object.__new__ of a subclass",
            marks=pypy_only,
        ),
        pytest.param(
            "class M(PuzzleCore, int): pass",
            "M(3)",
            "'M' object cannot be converted to 'PuzzleCore'",
            id="int mixed in",
            marks=pypy_only,
        ),
    ],
)
def test_object_without_a_record_refuses_every_method(setup: str, make: str, refusal: str) -> None:
    # Each method in turn, on fresh objects that are then dropped.
    child = run_python(
        f"""
        import gc
        from vexilo import PuzzleCore
        {setup}
        calls = [
            lambda p: p.get_puzzle(),
            lambda p: p.get_mode(),
            lambda p: p.get_cmds_str(),
            lambda p: p.duration(),
            lambda p: p.move_tile("U"),
            lambda p: p.move_sequence("ULDR"),
        ]
        refusals = set()
        for round in range(200):
            try:
                made = {make}
            except TypeError as error:
                refusals.add("refused: " + str(error))
                continue
            for call in calls:
                try:
                    call(made)
                except TypeError as error:
                    refusals.add(str(error))
                else:
                    refusals.add("answered")
            del made
            if round % 50 == 0:
                gc.collect()
        print(sorted(refusals))
        print(PuzzleCore(3).get_mode())
        """
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == [str([refusal]), "3"]


class Other:
    pass


@pytest.mark.parametrize(
    "target, message",
    [
        (Other, "__class__ assignment: 'Other' deallocator differs from 'builtins.PuzzleCore'"),
        (int, "__class__ assignment only supported for mutable types or ModuleType subclasses"),
    ],
    ids=["Python class", "int"],
)
def test_instance_keeps_its_class(target: type, message: str, unchanged: Unchanged) -> None:
    puzzle = PuzzleCore(3)
    still_whole = unchanged(puzzle)
    with pytest.raises(TypeError) as caught:
        puzzle.__class__ = target
    assert str(caught.value) == message
    assert type(puzzle) is PuzzleCore
    puzzle.__class__ = PuzzleCore
    still_whole()


@pypy_only
def test_instance_keeps_its_class_among_subclasses() -> None:
    class Derived(PuzzleCore):  # type: ignore[misc]
        pass

    puzzle, derived = PuzzleCore(2), Derived(2)
    for instance, target in ((puzzle, Derived), (derived, PuzzleCore)):
        with pytest.raises(TypeError, match="objects keep their class"):
            instance.__class__ = target
    assert (type(puzzle), type(derived)) == (PuzzleCore, Derived)
    assert derived.get_mode() == 2
