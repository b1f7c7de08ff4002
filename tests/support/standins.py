"""Stand-ins that tests hand to the module in place of plain arguments, and the module's fault
class."""

from __future__ import annotations

from typing import Callable, cast

import vexilo


class Index:
    """Stands for a size through __index__, which returns `result`, raises it if it is an
    exception, or raises a new instance of it if it is an exception class (a raised instance keeps
    its traceback, which a call repeated many times would grow)."""

    def __init__(self, result: object) -> None:
        self.result = result

    def __index__(self) -> int:
        if isinstance(self.result, BaseException):
            raise self.result
        if isinstance(self.result, type) and issubclass(self.result, BaseException):
            raise self.result("from __index__")
        return cast(int, self.result)  # or whatever else a test hands the module


class Str(str):
    pass


def value_whose_type_name(qualname: Callable[[], str]) -> object:
    """An object whose type reports `qualname()` as its __qualname__. The not-a-str message of
    move_tile and move_sequence reads it, so `qualname` is Python code that runs inside the call."""

    class Naming(type):
        def __getattribute__(cls, name: str) -> object:
            if name == "__qualname__":
                return qualname()
            return super().__getattribute__(name)

    return Naming("Named", (), {})()


def internal_fault_class() -> type[BaseException]:
    """The module's fault class; it is no module attribute, so take it from a fault."""
    try:
        vexilo.PuzzleCore(0)
    except BaseException as fault:  # noqa: B036 - the fault class derives from BaseException
        return type(fault)
    raise AssertionError("PuzzleCore(0) was accepted")
