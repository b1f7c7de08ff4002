"""Many boards solved at once on this machine, each on a thread of its own, the searches sharing
the process's cores (a board alone gets them all); and what a batch on a Dask cluster (_cluster)
shares with it."""

import queue
import threading
import time
from typing import (
    Any,
    Callable,
    Generator,
    Generic,
    Iterable,
    List,
    NamedTuple,
    Optional,
    Sequence,
    Tuple,
    TypeVar,
    Union,
    cast,
)

from ._find import Solution, checked, find
from ._stop import Cancelled, Stop
from ._tables import Progress, tables_used

Rows = Sequence[Sequence[int]]
Tag = TypeVar("Tag")

# How often a thread that waits lets signal handlers run and looks at the stop flag, in seconds.
WAIT = 0.05
# How long the threads may take to stop once the batch is done with, in seconds.
STOPPING = 1.0
# Boards taken from the input ahead of their answers, per thread, at most, so that memory stays
# bounded.
READ_AHEAD = 2
# What names a Dask cluster started on this machine, before its number of worker processes.
LOCAL = "local:"


class Settings(NamedTuple):
    """How the boards of a batch are solved, as find() takes them."""

    optimal: bool = True
    exact: bool = False
    seconds: Optional[float] = None


class Timed(NamedTuple):
    solution: Solution
    # The time the search took, not counting the loading of its tables.
    seconds: float


# A board's answer, or why it has none.
Outcome = Union[Timed, Exception]


def timed(
    rows: Rows,
    settings: Settings,
    stop: Optional[Stop] = None,
    progress: Optional[Progress] = None,
    notice: Optional[Progress] = None,
    proving: Optional[Progress] = None,
) -> Timed:
    """find()'s answer to `rows` and the time it took, the tables it searches with loaded first,
    outside the time (`progress` told how their building goes, `notice` as find() takes it);
    `proving` is told how a proof of the shortest goes."""
    # A board that find refuses loads no tables first.
    side = checked(rows, settings.exact).n
    if settings.optimal:
        tables_used(side, settings.exact, stop, progress, notice)
    started = time.perf_counter()
    solution = find(
        rows, settings.optimal, stop, proving, exact=settings.exact, seconds=settings.seconds
    )
    return Timed(solution, time.perf_counter() - started)


# What solves one board: its item's tag, its rows, the batch's stop flag.
Solver = Callable[[Any, Rows, Stop], Timed]


def answered(
    items: Iterable[Tuple[Tag, Union[Rows, Exception]]],
    solver: Solver,
    jobs: int,
    ordered: bool = True,
    stop: Optional[Stop] = None,
) -> Generator[Tuple[Tag, Outcome], None, None]:
    """Each item's tag and the outcome of `solver` on its board, an item that holds an exception
    instead passed through as its outcome; in the order of the items, or as each is ready. Up to
    `jobs` boards are solved at once, each on a thread of its own; the items are taken on a thread
    of their own too, as far ahead of the answers as READ_AHEAD allows. The batch starts with the
    first answer asked for and ends with the iterator, or raising Cancelled once `stop` is set;
    Ctrl-C, seen while it waits, ends it too."""
    if jobs > 1:
        batch: _Threads[Tag] = _Threads(solver, jobs, ordered, stop)
        if batch.start(items):
            yield from batch.answers()
            return
    searches = stop or Stop()
    for tag, item in items:
        yield tag, item if isinstance(item, Exception) else attempt(solver, tag, item, searches)
        _go_on(stop)


def attempt(solver: Solver, tag: Any, rows: Rows, stop: Stop) -> Outcome:
    try:
        return solver(tag, rows, stop)
    except Exception as error:
        return error


class _Job(Generic[Tag]):
    def __init__(self, tag: Tag, item: Union[Rows, Exception]) -> None:
        self.tag = tag
        self.item = item
        self.outcome: Outcome = Cancelled()
        self.done = threading.Event()

    def finish(self, outcome: Outcome) -> None:
        self.outcome = outcome
        self.done.set()


class _Threads(Generic[Tag]):
    def __init__(self, solver: Solver, jobs: int, ordered: bool, stop: Optional[Stop]) -> None:
        self.solver = solver
        self.ordered = ordered
        # The caller's, and the searches' own, set once the batch ends.
        self.told = stop
        self.stop = Stop()
        self.todo: "queue.Queue[Optional[_Job[Tag]]]" = queue.Queue()
        # The jobs in the order of the items, or as each is done; None once the items are all
        # taken.
        self.out: "queue.Queue[Optional[_Job[Tag]]]" = queue.Queue()
        self.room = threading.Semaphore(READ_AHEAD * jobs)
        self.taken = 0
        self.failure: Optional[BaseException] = None
        self.jobs = jobs
        self.threads: List[threading.Thread] = []

    def start(self, items: Iterable[Tuple[Tag, Union[Rows, Exception]]]) -> bool:
        """Starts the threads; False if not even one to solve on and the one to take the items
        could be started."""
        for _ in range(self.jobs):
            if not self._started(self._work):  # fewer do
                break
        # The one that takes the items is never waited for: their source may block.
        if self.threads and _started(lambda: self._take(items)) is not None:
            return True
        self._end()
        return False

    def _started(self, body: Callable[[], None]) -> bool:
        thread = _started(body)
        if thread is not None:
            self.threads.append(thread)
        return thread is not None

    def answers(self) -> Generator[Tuple[Tag, Outcome], None, None]:
        try:
            given = 0
            ended = False
            while not ended or given < self.taken:
                job = next_of(self.out, self.told)
                if job is None:
                    ended = True
                    continue
                _until(job.done, self.told)
                given += 1
                self.room.release()
                yield job.tag, job.outcome
            if self.failure is not None:
                raise self.failure
        finally:
            self._end()

    def _take(self, items: Iterable[Tuple[Tag, Union[Rows, Exception]]]) -> None:
        try:
            for tag, item in items:
                while not self.room.acquire(timeout=WAIT):
                    if self.stop.is_set():
                        return
                if self.stop.is_set():
                    return
                job = _Job(tag, item)
                self.taken += 1
                if isinstance(item, Exception):
                    job.finish(item)
                    self.out.put(job)
                    continue
                if self.ordered:
                    self.out.put(job)
                self.todo.put(job)
        except BaseException as failure:  # raised again where the answers are taken
            self.failure = failure
        finally:
            self.out.put(None)

    def _work(self) -> None:
        job = self.todo.get()
        while job is not None:
            if not self.stop.is_set():
                job.finish(attempt(self.solver, job.tag, cast(Rows, job.item), self.stop))
            else:
                job.finish(Cancelled())
            if not self.ordered:
                self.out.put(job)
            job = self.todo.get()

    def _end(self) -> None:
        self.stop.set()
        for _ in self.threads:
            self.todo.put(None)
        deadline = time.monotonic() + STOPPING
        for thread in self.threads:
            thread.join(max(0, deadline - time.monotonic()))


def _started(body: Callable[[], None]) -> Optional[threading.Thread]:
    """A daemon thread running `body`, or None if none could be started."""
    thread = threading.Thread(target=body, daemon=True)
    try:
        thread.start()
    except RuntimeError:  # no memory for another thread's stack
        return None
    return thread


Item = TypeVar("Item")


def _go_on(stop: Optional[Stop]) -> None:
    """Cancelled if `stop` is set."""
    if stop is not None and stop.is_set():
        raise Cancelled()


def next_of(source: "queue.Queue[Item]", stop: Optional[Stop]) -> Item:
    """The next item of `source`, waited for in slices, between which the calling thread sees
    Ctrl-C (PyPy runs signal handlers in Python code only); Cancelled once `stop` is set."""
    while True:
        _go_on(stop)
        try:
            return source.get(timeout=WAIT)
        except queue.Empty:
            pass


def _until(event: threading.Event, stop: Optional[Stop]) -> None:
    """Waits for `event` as next_of waits."""
    while not event.wait(WAIT):
        _go_on(stop)
