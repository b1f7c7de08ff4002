"""The checks of the face's arguments: each argument once, before any work, refused in the
caller's words and by its name, TypeError for a value of the wrong kind and ValueError for one
out of range."""

from typing import Callable, Optional, TypeVar

from . import _solver
from ._stop import Stop

# The times a search may be given: a time of 0 would be none at all, and the native search counts
# no more than MOST_SECONDS.
SECONDS_RANGE = f"more than 0 and at most {_solver.MOST_SECONDS}"
# Ints from this far out are named by their size in a message: str() refuses to write a very long
# one.
SHOWN_UP_TO = 10**20

Callback = TypeVar("Callback", bound=Callable[..., object])


def _kind(value: object) -> str:
    return type(value).__name__


def _shown(value: object) -> str:
    if isinstance(value, int) and not -SHOWN_UP_TO < value < SHOWN_UP_TO:
        return f"an int of {value.bit_length()} bits"
    return repr(value)


def _is_int(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def flag(name: str, value: object) -> bool:
    """`value`, which is True or False."""
    if type(value) is not bool:
        raise TypeError(f"{name} is True or False, not {_shown(value)}")
    return value


def stop_of(value: object) -> Optional[Stop]:
    """`value`, a Stop or None."""
    if value is not None and not isinstance(value, Stop):
        raise TypeError(f"stop is a vexilo_solver.Stop or None, not {_kind(value)}")
    return value


def callback(name: str, value: Optional[Callback]) -> Optional[Callback]:
    """`value`, a callable or None."""
    if value is not None and not callable(value):
        raise TypeError(f"{name} is a callable or None, not {_kind(value)}")
    return value


def seconds(value: object) -> float:
    """`value` as the time a search may take, an int or a float in SECONDS_RANGE."""
    # Read as a plain int or float, so that no method of a subclass has a say; an int is compared
    # as it is: one too large for a float is out of range, not an overflow.
    if _is_int(value):
        plain: float = int.__add__(value, 0)  # type: ignore[operator]
    elif isinstance(value, float):
        plain = float.__add__(value, 0.0)
    else:
        raise TypeError(f"seconds is an int or a float, not {_kind(value)}")
    if not 0 < plain <= _solver.MOST_SECONDS:
        raise ValueError(f"seconds is {SECONDS_RANGE}, not {_shown(plain)}")
    return float(plain)


def threads(value: object) -> int:
    """`value` as the threads a search may run on, for the native solver: None (0 there) is
    every core the process may run on, and more than those are taken as those: threads beyond
    the cores only take turns on them."""
    if value is None:
        return 0
    if not _is_int(value):
        raise TypeError(f"threads is a whole number of cores, not {_shown(value)}")
    plain: int = int.__add__(value, 0)  # type: ignore[operator]
    if plain < 1:
        raise ValueError(f"threads is a number of cores from 1 up, not {_shown(plain)}")
    return min(plain, _solver.usable_cores())
