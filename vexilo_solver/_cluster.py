"""Batches of boards on a Dask cluster (distributed): each board a task, or a few quick ones
together; the tables loaded once a worker process and kept for its later tasks (the process-wide
cache of _tables), built once a machine (the cache folder's lock), and every answer replayed here
before it is given. Imports distributed, which only CPython 3.10 and newer have."""

import collections
import contextlib
import logging
import queue
import threading
import time
from typing import (
    Any,
    Deque,
    Dict,
    Generator,
    Iterable,
    Iterator,
    List,
    Optional,
    Set,
    Tuple,
    Union,
)

from distributed import Client, Future, LocalCluster, WorkerPlugin, get_worker

from . import _cores, _solver
from ._batch import (
    LOCAL,
    WAIT,
    Outcome,
    Rows,
    Settings,
    Solver,
    Tag,
    Timed,
    attempt,
    next_of,
    timed,
)
from ._board import Board
from ._find import SolverFault, replayed
from ._stop import Cancelled, Stop

# The name the workers know the plugin by.
PLUGIN = "vexilo-solver"
# What a task may hold, in units of a 3x3 board's answer: a 4x4 one is worth ten, a search of 5x5
# and up or a constructive answer of a large board a task of its own.
TASK_UNITS = 40
# Tasks sent ahead of their answers, per thread of the cluster, at most.
TASKS_AHEAD = 2
# How often the threads of the cluster are counted again, in seconds: workers come and go.
RECOUNT = 1.0
# Run by each worker process of a cluster that the command starts, as it starts.
IGNORING_CTRL_C = "import signal; signal.signal(signal.SIGINT, signal.SIG_IGN)"
# How long a client may take to reach its scheduler.
CONNECTING = "10s"


class Stops(WorkerPlugin):
    """On each worker: makes the searches of its tasks share the worker's own cores (as many as
    its threads, as `dask worker --nthreads` says) as a process's searches do, and stops a task's
    searches once the task is cancelled or the worker closes."""

    # Registered again by a later batch, the plugin on a worker stays as it is.
    idempotent = True

    def setup(self, worker: Any) -> None:
        self.lock = threading.Lock()
        self.running: Dict[object, Stop] = {}
        # Tasks released while they ran, whose searches had not started yet.
        self.released: Set[object] = set()
        _cores.use(worker.state.nthreads)

    def transition(self, key: Any, start: str, finish: str, **kwargs: Any) -> None:
        # A task that runs and is released is cancelled: it may only finish (executing, then
        # memory or error) or be let go. Only the solver's tasks are remembered, by their keys,
        # which Dask names after the function.
        if start in ("executing", "long-running") and finish in ("released", "cancelled"):
            with self.lock:
                stop = self.running.get(key)
                if stop is None and str(key).startswith(f"{solve_task.__name__}-"):
                    self.released.add(key)
            if stop is not None:
                stop.set()

    def teardown(self, worker: Any) -> None:
        with self.lock:
            stops = list(self.running.values())
        for stop in stops:
            stop.set()

    @contextlib.contextmanager
    def task(self, key: object) -> Iterator[Stop]:
        """The stop flag of the task `key`, set once it is cancelled, while the task runs."""
        stop = Stop()
        with self.lock:
            self.running[key] = stop
            if key in self.released:
                self.released.discard(key)
                stop.set()
        try:
            yield stop
        finally:
            with self.lock:
                del self.running[key]


def solve_task(boards: List[Rows], settings: Settings) -> List[Outcome]:
    """A task: the outcome of each board, solved one after another on the worker's cores."""
    worker = get_worker()
    plugin = worker.plugins.get(PLUGIN)
    running = (
        plugin.task(worker.get_current_task())
        if isinstance(plugin, Stops)
        else contextlib.nullcontext(Stop())
    )
    with running as stop:
        outcomes = [attempt(_timed(settings), None, rows, stop) for rows in boards]
        if stop.is_set():
            raise Cancelled()
        return outcomes


def _timed(settings: Settings) -> Solver:
    return lambda tag, rows, stop: timed(rows, settings, stop)


class ClusterFault(RuntimeError):
    """The cluster could not run a task: its workers were lost too often, or could not import
    the solver, say; the error it gave is the cause."""


def answered_on(
    client: Client,
    items: Iterable[Tuple[Tag, Union[Rows, Exception]]],
    settings: Settings,
    ordered: bool = True,
    stop: Optional[Stop] = None,
) -> Generator[Tuple[Tag, Outcome], None, None]:
    """As _batch.answered, on the workers of `client`'s cluster: each item's tag and its board's
    outcome, in the order of the items or as each is ready. The boards go as tasks of a few
    TASK_UNITS, as many ahead as TASKS_AHEAD says; a task that a lost worker held runs again on
    another, and the batch's end (the iterator's, Cancelled once `stop` is set, Ctrl-C) cancels
    the tasks that have not finished."""
    client.register_plugin(Stops(), name=PLUGIN)
    yield from _Batch(client, settings, ordered, stop).answers(items)


class _Entry:
    """An item of the batch: its board, and its outcome once it has one."""

    def __init__(self, tag: Any, board: Optional[Board], outcome: Optional[Outcome]) -> None:
        self.tag = tag
        self.board = board
        self.outcome = outcome


class _Batch:
    def __init__(
        self, client: Client, settings: Settings, ordered: bool, stop: Optional[Stop]
    ) -> None:
        # Most of the client's methods carry no types.
        self.client: Any = client
        self.settings = settings
        self.ordered = ordered
        self.threads = self._threads()
        self.counted = time.monotonic()
        # What the thread that takes the items, and the tasks once done, tell: "item" and the
        # item, "done" and the task's entries, "end" and the failure of the items if any.
        self.events: "queue.Queue[Tuple[str, Any]]" = queue.Queue()
        self.room = threading.Semaphore(TASKS_AHEAD * TASK_UNITS * self.threads)
        self.told = stop
        # Set once the batch ends.
        self.stop = threading.Event()
        self.futures: Dict["Future[List[Outcome]]", List[_Entry]] = {}

    def _threads(self) -> int:
        return max(1, int(sum(self.client.nthreads().values())))

    def answers(
        self, items: Iterable[Tuple[Tag, Union[Rows, Exception]]]
    ) -> Generator[Tuple[Tag, Outcome], None, None]:
        taker = threading.Thread(target=self._take, args=(items,), daemon=True)
        taker.start()
        # The entries not given yet, in order (ordered), or those that have their outcomes.
        given: Deque[_Entry] = collections.deque()
        waiting: Deque[_Entry] = collections.deque()
        ended = False
        failure: Optional[BaseException] = None
        try:
            while not ended or waiting or self.futures or given:
                for kind, value in self._events():
                    if kind == "item":
                        entry = _entry(*value)
                        if entry.outcome is None:
                            waiting.append(entry)
                        if self.ordered or entry.outcome is not None:
                            given.append(entry)
                    elif kind == "done":
                        done = self._finished(value)
                        if not self.ordered:
                            given.extend(done)
                    else:
                        ended, failure = True, value
                self._send(waiting)
                while given:
                    outcome = given[0].outcome
                    if outcome is None:
                        break
                    self.room.release()
                    yield given.popleft().tag, outcome
            if failure is not None:
                raise failure
        finally:
            self.stop.set()
            if self.futures:
                self.client.cancel(list(self.futures))

    def _events(self) -> Iterator[Tuple[str, Any]]:
        """The next event, waited for, and those that came with it."""
        yield next_of(self.events, self.told)
        with contextlib.suppress(queue.Empty):
            while True:
                yield self.events.get_nowait()

    def _take(self, items: Iterable[Tuple[Tag, Union[Rows, Exception]]]) -> None:
        failure: Optional[BaseException] = None
        try:
            for item in items:
                while not self.room.acquire(timeout=WAIT):
                    if self.stop.is_set():
                        return
                if self.stop.is_set():
                    return
                self.events.put(("item", item))
        except BaseException as error:  # raised again where the answers are taken
            failure = error
        finally:
            self.events.put(("end", failure))

    def _send(self, waiting: Deque[_Entry]) -> None:
        """Sends the boards that wait as tasks, while there are fewer ahead than the cluster's
        threads allow."""
        if waiting and time.monotonic() - self.counted > RECOUNT:
            self.threads, self.counted = self._threads(), time.monotonic()
        while waiting and len(self.futures) < TASKS_AHEAD * self.threads:
            entries = [waiting.popleft()]
            spent = units(entries[0], self.settings)
            while waiting and spent + units(waiting[0], self.settings) <= TASK_UNITS:
                spent += units(waiting[0], self.settings)
                entries.append(waiting.popleft())
            boards = [entry.board.rows() for entry in entries if entry.board is not None]
            future = self.client.submit(solve_task, boards, self.settings, pure=False)
            self.futures[future] = entries
            future.add_done_callback(lambda done: self.events.put(("done", done)))

    def _finished(self, future: "Future[List[Outcome]]") -> List[_Entry]:
        """The entries of a task that has finished, their outcomes replayed."""
        entries = self.futures.pop(future)
        try:
            outcomes = future.result()
        except Exception as error:
            raise ClusterFault(f"the cluster could not run a task: {error!r}") from error
        for entry, outcome in zip(entries, outcomes):
            entry.outcome = _replayed(entry, outcome)
        return entries


def _entry(tag: Any, item: Union[Rows, Exception]) -> _Entry:
    """An item's entry: its board, or why it has none."""
    if isinstance(item, Exception):
        return _Entry(tag, None, item)
    try:
        return _Entry(tag, Board(item), None)
    except ValueError as error:
        return _Entry(tag, None, error)


def _replayed(entry: _Entry, outcome: Outcome) -> Outcome:
    """A worker's outcome for `entry`, its answer played here."""
    if isinstance(outcome, Timed) and entry.board is not None:
        try:
            replayed(entry.board, outcome.solution)
        except SolverFault as fault:
            return fault
    return outcome


def units(entry: _Entry, settings: Settings) -> int:
    """What solving the board of `entry` costs, in the units of TASK_UNITS."""
    n = 0 if entry.board is None else entry.board.n
    if not settings.optimal:
        return 1 if n <= 64 else TASK_UNITS
    return {2: 1, 3: 1, 4: 10}.get(n, TASK_UNITS)


@contextlib.contextmanager
def connected(address: str) -> Iterator[Client]:
    """A client of the scheduler at `address`, or for local:N of a LocalCluster of N worker
    processes started on this machine's cores and on loopback only; closed, with the cluster,
    once done."""
    if not address.startswith(LOCAL):
        try:
            client = Client(address, timeout=CONNECTING)  # type: ignore[no-untyped-call]
        except (OSError, TimeoutError) as error:
            raise OSError(f"no Dask scheduler answers at {address}: {error}") from error
        with client:
            yield client
        return
    workers = int(address[len(LOCAL) :])
    cluster = LocalCluster(  # type: ignore[no-untyped-call]
        n_workers=workers,
        threads_per_worker=max(1, _solver.usable_cores() // workers),
        processes=True,
        host="127.0.0.1",
        # No dashboard, and the scheduler's HTTP server, which it starts anyway, on loopback too.
        dashboard_address=None,
        scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
        silence_logs=logging.ERROR,
        # Ctrl-C on a terminal reaches every process of the command's group: the workers leave
        # it to the command, which stops them.
        preload=[IGNORING_CTRL_C],
    )
    with cluster:
        with Client(cluster) as client:  # type: ignore[no-untyped-call]
            yield client
