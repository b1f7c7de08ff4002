"""The batches' face: many boards solved at once, on this machine (_batch) or on a Dask cluster
(_cluster)."""

import contextlib
from typing import Any, Callable, Generator, Iterable, Optional, Tuple, TypeVar

from . import _solver
from ._batch import Outcome, Rows, Settings, Timed, answered, timed
from ._find import Solution
from ._stop import Stop


def solve_many(
    boards: Iterable[Rows],
    *,
    optimal: bool = True,
    exact: bool = False,
    seconds: Optional[float] = None,
    jobs: Optional[int] = None,
    client: Optional[Any] = None,
    stop: Optional[Stop] = None,
) -> Generator[Solution, None, None]:
    """The solution of each board, as find(rows, optimal, exact=exact, seconds=seconds) gives
    it, in the order of the boards, each as soon as it and those before it are solved.

    Without `client`, on this machine: up to `jobs` boards at once (None: as many as the cores
    the process may run on), each searched on a core of its own and on those that are free, so
    that a board alone gets them all. With a distributed.Client (pip install vexilo[cluster];
    CPython 3.10 and newer), on the workers of its cluster: each board a task, or a few quick
    ones together, a worker's searches on as many cores as it has threads, its tables loaded
    once and kept, and each answer played here before it is given. A task that a lost worker
    held runs again on another.

    The boards are taken as they are needed, a little ahead of their answers, on a thread of
    their own, from the first answer asked for. A board that find() refuses, or whose answer
    does not solve it, raises its ValueError or SolverFault when its turn comes; that, the
    iterator's end (close() it, or let it go), or `stop` set from another thread (Cancelled is
    raised then) stops the boards still searched.
    """
    answers = _answers(boards, Settings(optimal, exact, seconds), jobs, client, True, stop)
    return _given(answers, lambda index, solution: solution)


def solve_as_ready(
    boards: Iterable[Rows],
    *,
    optimal: bool = True,
    exact: bool = False,
    seconds: Optional[float] = None,
    jobs: Optional[int] = None,
    client: Optional[Any] = None,
    stop: Optional[Stop] = None,
) -> Generator[Tuple[int, Solution], None, None]:
    """As solve_many, each solution as soon as it is ready, with the index of its board."""
    answers = _answers(boards, Settings(optimal, exact, seconds), jobs, client, False, stop)
    return _given(answers, lambda index, solution: (index, solution))


def _answers(
    boards: Iterable[Rows],
    settings: Settings,
    jobs: Optional[int],
    client: Optional[Any],
    ordered: bool,
    stop: Optional[Stop],
) -> Generator[Tuple[int, Outcome], None, None]:
    if jobs is not None and (type(jobs) is not int or jobs < 1):
        raise ValueError(f"jobs is a number of boards from 1 up, not {jobs!r}")
    items = enumerate(boards)
    if client is not None:
        from ._cluster import answered_on

        return answered_on(client, items, settings, ordered, stop)

    def solver(index: int, rows: Rows, stop: Stop) -> Timed:
        return timed(rows, settings, stop)

    return answered(items, solver, jobs or _solver.usable_cores(), ordered, stop)


Given = TypeVar("Given")


def _given(
    answers: Generator[Tuple[int, Outcome], None, None],
    shape: Callable[[int, Solution], Given],
) -> Generator[Given, None, None]:
    """Each answer shaped, its board's exception raised instead; `answers` closed as soon as
    this ends, so that a board that raises stops the others."""
    with contextlib.closing(answers):
        for index, outcome in answers:
            if not isinstance(outcome, Timed):
                raise outcome
            yield shape(index, outcome.solution)
