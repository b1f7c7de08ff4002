"""The module and the class as Python sees them: names, documentation, methods, import."""

from __future__ import annotations

import gc
import importlib
import inspect
import platform
import sys
import weakref

import pytest

import vexilo
from support.model import replay
from support.processes import run_python
from vexilo import PuzzleCore

PYPY = platform.python_implementation() == "PyPy"

METHODS = {
    "move_sequence": "($self, sequence)",
    "get_puzzle": "($self)",
    "move_tile": "($self, direction)",
    "duration": "($self)",
    "get_cmds_str": "($self)",
    "get_mode": "($self)",
}


def test_module_exports_only_the_class() -> None:
    assert vexilo.__all__ == ["PuzzleCore"]
    assert type(vexilo.__all__) is list
    assert vexilo.PuzzleCore is PuzzleCore
    assert [name for name in vars(vexilo) if not name.startswith("__")] == ["PuzzleCore"]


def test_module_documentation_is_empty() -> None:
    if PYPY:
        # PyPy drops an empty module documentation text instead of storing it.
        assert "__doc__" not in vars(vexilo)
    else:
        assert vexilo.__doc__ == ""


def test_class_names() -> None:
    assert PuzzleCore.__module__ == "builtins"
    assert PuzzleCore.__name__ == "PuzzleCore"
    assert PuzzleCore.__qualname__ == "PuzzleCore"
    assert PuzzleCore.__bases__ == (object,)
    assert repr(PuzzleCore(1)).startswith("<builtins.PuzzleCore object at 0x")


def test_class_documentation_gives_the_constructor_signature() -> None:
    assert PuzzleCore.__text_signature__ == "(mode)"
    assert str(inspect.signature(PuzzleCore)) == "(mode)"
    # The description after the signature is empty; PyPy shows that as no documentation at all.
    assert PuzzleCore.__doc__ == (None if PYPY else "")


def test_methods_in_table_order() -> None:
    assert [name for name in vars(PuzzleCore) if not name.startswith("__")] == list(METHODS)


def test_class_defines_nothing_else() -> None:
    dunders = {name for name in vars(PuzzleCore) if name.startswith("__")}
    # PyPy lists the dictionary and weak-reference descriptors that it gives every class; there
    # the class also guards __class__ assignment itself, which CPython refuses on its own.
    extra = {"__dict__", "__weakref__", "__class__"} if PYPY else set()
    assert dunders == {"__doc__", "__module__", "__new__"} | extra
    a, b = PuzzleCore(1), PuzzleCore(1)
    assert a.get_puzzle() == b.get_puzzle()
    assert a != b and a == a
    assert hash(a) != hash(b)


@pytest.mark.parametrize("name", list(METHODS))
def test_method_documentation(name: str) -> None:
    method = getattr(PuzzleCore, name)
    assert method.__doc__ is None
    if PYPY:
        assert not hasattr(method, "__text_signature__")
    else:
        assert method.__text_signature__ == METHODS[name]


def test_instances_have_no_attribute_dictionary_or_weak_references() -> None:
    puzzle = PuzzleCore(2)
    if PYPY:
        # PyPy gives every instance both, whatever the class asked for.
        puzzle.extra = 1  # type: ignore[attr-defined]
        assert weakref.ref(puzzle)() is puzzle
    else:
        with pytest.raises(AttributeError):
            puzzle.extra = 1  # type: ignore[attr-defined]
        with pytest.raises(TypeError):
            weakref.ref(puzzle)


@pytest.mark.skipif(PYPY, reason="CPython only: PyPy lets any class be subclassed")
def test_class_cannot_be_subclassed() -> None:
    with pytest.raises(TypeError, match="is not an acceptable base type"):

        class Derived(PuzzleCore):  # type: ignore[misc]
            pass


@pytest.mark.skipif(not PYPY, reason="CPython refuses the subclass")
def test_subclass_instance_is_sound_on_pypy() -> None:
    class Derived(PuzzleCore):  # type: ignore[misc]
        def moves(self) -> str:
            return self.get_cmds_str()

    derived = Derived(3)
    assert type(derived) is Derived and isinstance(derived, PuzzleCore)
    assert derived.get_mode() == 3
    assert derived.move_tile("x") == ""
    assert len(derived.moves()) == 1001
    assert derived.get_puzzle() == replay(3, derived.moves())
    assert derived.move_sequence("ud") in (True, False)
    gone = weakref.ref(derived)
    del derived
    for _ in range(3):
        gc.collect()
    assert gone() is None


def test_second_import_gives_the_same_class(monkeypatch: pytest.MonkeyPatch) -> None:
    first = vexilo
    monkeypatch.delitem(sys.modules, "vexilo")
    second = importlib.import_module("vexilo")
    assert second.PuzzleCore is first.PuzzleCore
    assert second.__all__ is first.__all__ and second.__all__ == ["PuzzleCore"]
    if PYPY:
        # PyPy loads an extension once and hands a later import a new module with a copy of the
        # first one's namespace.
        assert second is not first
        assert vars(second) == {k: v for k, v in vars(first).items() if k != "__doc__"}
    else:
        assert second is first
    assert second.PuzzleCore(2).get_mode() == 2


# Imports the module in a second interpreter, before the main one does or after, and ends that
# interpreter; then the main interpreter's module must still work.
IN_A_SECOND_INTERPRETER = """
import _xxsubinterpreters as interpreters

if AFTER:
    import MODULE
second = interpreters.create()
try:
    interpreters.run_string(second, "import MODULE")
except interpreters.RunFailedError as error:
    print(error)
interpreters.destroy(second)
import vexilo
from vexilo_solver import _solver
print(vexilo.PuzzleCore(3).get_mode(), _solver.solve([1, 2, 0, 3], 2, None, 0, None)[0])
"""


@pytest.mark.own_process
@pytest.mark.skipif(PYPY, reason="CPython only: PyPy has no second interpreter to import into")
@pytest.mark.parametrize("module", ["vexilo", "vexilo_solver._solver"])
@pytest.mark.parametrize("after", [False, True], ids=["first", "after the main one"])
def test_a_second_interpreter_cannot_import_the_modules(module: str, after: bool) -> None:
    source = IN_A_SECOND_INTERPRETER.replace("MODULE", module).replace("AFTER", str(after))
    child = run_python(source)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == [
        f"<class 'ImportError'>: {module} can be imported only in the main interpreter",
        "3 R",
    ]
