"""Stopping the solver from another thread."""

from typing import Optional, TypeVar

from . import _solver


class Cancelled(Exception):
    """The solver was stopped before it finished."""


class Stop:
    """Stops a search running on another thread soon after set() is called; like a
    threading.Event, it stays set."""

    def __init__(self) -> None:
        self.flag = _solver.new_stop()
        self._set = False

    def set(self) -> None:
        self._set = True
        _solver.set_stop(self.flag)

    def is_set(self) -> bool:
        return self._set


def flag_of(stop: Optional[Stop]) -> Optional[object]:
    """The native flag of `stop`, or None."""
    return None if stop is None else stop.flag


Result = TypeVar("Result")


def unless_stopped(stop: Optional[Stop], result: Optional[Result]) -> Result:
    """The result of a native call, which answers None once `stop` is set: Cancelled then."""
    if result is None or (stop is not None and stop.is_set()):
        raise Cancelled()
    return result
