"""The cores of this process, which the searches that run at the same time share: each runs on
its own thread, and takes helpers on the cores that are free, while they are."""

from . import _solver

# Every core the process may run on, until told otherwise.
_shared: object = _solver.new_cores(0)


def shared() -> object:
    """The process's cores, as the native search takes them."""
    return _shared


def use(count: int) -> None:
    """Makes the searches started from now on share `count` cores; 0: every one the process may
    run on."""
    global _shared
    _shared = _solver.new_cores(count)
