"""The command vexilo-solve (python -m vexilo_solver): solves the boards read from standard
input, one a line, on several threads, and writes a line for each in the order they were read."""

import argparse
import errno
import gc
import itertools
import math
import os
import queue
import sys
import threading
import time
from typing import IO, Callable, Iterator, List, NamedTuple, Optional, Sequence

from . import __version__, _arguments, _solver
from ._find import SolverFault, find
from ._stop import Stop
from ._tables import PARTITIONS, tables_for, tables_used

PROG = "vexilo-solve"
# Standard input is read this many bytes at a time, so that a line too long for the memory can be
# passed over without being held whole.
CHUNK = 1 << 20
# Words of a line quoted in a message, at most.
QUOTED = 20
# How often the main thread, waiting for an answer, lets signal handlers run, in seconds.
WAIT = 0.05
# How long the threads may take to stop once the output is done with, in seconds.
STOPPING = 1.0
# The exit status of a command whose reader went away (128 + SIGPIPE), as a shell reports one
# that the signal ended.
BROKEN_PIPE = 141

DESCRIPTION = """\
Solves the sliding-tile boards on standard input, one a line: n*n numbers row by row, 0 the blank.
Blank lines and lines starting with # are skipped.

For each board, one line on standard output, in the order of the input, of five tab-separated
fields:
  length   the number of moves
  kind     shortest, near-shortest or constructive
  bound    a length that no solution of the board undercuts (the length, for a shortest one)
  seconds  the time the solver took, not counting its tables' loading
  moves    the moves of the blank, letters U D L R as move_sequence takes them (empty if the
           board is solved)
A line that holds no solvable board gets a message naming its number on standard error instead,
and the exit status is 1.

Boards up to 4x4 get a shortest solution by default, 5x5 ones a near-shortest one within about a
second (--seconds). The first board of a side builds the solver's tables, once, which takes a few
seconds (the strongest 5x5 ones, which --exact needs, minutes on two cores). How a build goes,
and a proof of the shortest that takes a while, is shown on standard error when it is a terminal.
--tables builds them ahead of time."""


class _Line(NamedTuple):
    number: int
    # The line's text, or "" if it could not be had.
    text: str
    # Why it could not, or "".
    failure: str


def _lines(descriptor: Optional[int]) -> Iterator[_Line]:
    """The lines of the file `descriptor`, numbered from 1, each decoded as UTF-8 or said to be
    unreadable; None, a closed standard input, has none. Read in chunks by hand: after a
    MemoryError inside its readline, PyPy's buffered reader refuses every later call as
    reentrant."""
    if descriptor is None:
        return
    chunk, at, finished = b"", 0, False
    for number in itertools.count(1):
        if finished and at == len(chunk):
            return
        parts: Optional[List[bytes]] = []
        seen = 0
        ended = False
        while not ended:
            try:
                end = chunk.find(b"\n", at) + 1
                if end:
                    piece, at, ended = chunk[at:end], end, True
                elif finished:
                    piece, at, ended = chunk[at:], len(chunk), True
                else:
                    piece, chunk, at = chunk[at:], os.read(descriptor, CHUNK), 0
                    finished = not chunk
                seen += len(piece)
                if parts is not None:
                    parts.append(piece)
            except MemoryError:
                if parts is None:
                    # Not even a chunk can be had: nothing after this line is read.
                    yield _Line(
                        number,
                        "",
                        "the line is too long for the memory left; the lines after it are not read",
                    )
                    return
                # What the line holds is let go (PyPy frees it only once it collects), and the
                # rest of it is read and passed over.
                parts = None
                gc.collect()
        if not seen:
            return
        too_long = _Line(number, "", "the line is too long for the memory left")
        try:
            line = too_long if parts is None else _Line(number, b"".join(parts).decode(), "")
        except UnicodeDecodeError:
            line = _Line(number, "", "the line is not UTF-8 text")
        except MemoryError:
            line = too_long
        yield line


def _quoted(word: str) -> str:
    return repr(word if len(word) <= QUOTED else word[:QUOTED] + "...")


def _board(text: str) -> List[List[int]]:
    words = text.split()
    for word in words:
        if not (word.isascii() and word.isdigit()):
            raise ValueError(f"{_quoted(word)} is not a number of a tile")
    side = math.isqrt(len(words))
    if side * side != len(words):
        raise ValueError(f"{len(words)} numbers do not make a square board")
    # A number with more digits than the count of cells is no tile, and is not read: int()
    # refuses thousands of digits.
    digits = len(str(len(words)))
    for word in words:
        if len(word.lstrip("0")) > digits:
            raise ValueError(f"{_quoted(word)} is not a tile of a {side}x{side} board")
    cells = [int(word) for word in words]
    return [cells[r * side : (r + 1) * side] for r in range(side)]


class _Unwritten(Exception):
    """A line could not be written: the command ends, saying why."""


class _ProgressLine:
    """Progress on a terminal: one line, rewritten in place and cleared before anything else is
    written. Elsewhere nothing. Any thread may write through it."""

    def __init__(self, out: Optional[IO[str]]) -> None:
        self.out = out
        self.shown = out is not None and out.isatty()
        self.open = False
        self.lock = threading.Lock()

    def __call__(self, text: str) -> None:
        if self.shown and self.out is not None:
            with self.lock:
                self.out.write(f"\r\x1b[K{text}")
                self.out.flush()
                self.open = True

    def clear(self) -> None:
        """Takes the progress off the screen; the caller holds the lock."""
        if self.open and self.out is not None:
            self.out.write("\r\x1b[K")
            self.out.flush()
            self.open = False

    def output(self, text: str) -> None:
        """Writes a line of `text` to standard output, with no progress left before it."""
        self._write(text, sys.stdout, "standard output")

    def notice(self, text: str) -> None:
        """Writes a line of `text` to standard error, with no progress left before it."""
        self._write(text, self.out, "standard error")

    def _write(self, text: str, stream: Optional[IO[str]], name: str) -> None:
        """Raises _Unwritten where `stream` cannot be written, closed (None) or failing, as a
        full disk does; BrokenPipeError, once the reader has gone, stays itself."""
        with self.lock:
            self.clear()
            if stream is None:
                raise _Unwritten(f"cannot write to {name}: {os.strerror(errno.EBADF)}")
            try:
                print(text, file=stream, flush=True)
            except BrokenPipeError:
                raise
            except OSError as error:
                raise _Unwritten(f"cannot write to {name}: {error.strerror}") from error


class _Answer(NamedTuple):
    # A line for standard output, or a message for standard error.
    text: str
    failed: bool


class _Solver:
    """Solves one line at a time, on any thread, with the options given."""

    def __init__(self, options: argparse.Namespace, threads: int, line: _ProgressLine) -> None:
        self.options = options
        self.threads = threads
        self.line = line
        self.stop = Stop()

    def answer(self, line: _Line) -> Optional[_Answer]:
        """The answer to `line`, or None for a line without a board."""
        if not line.failure and (not line.text.strip() or line.text.lstrip().startswith("#")):
            return None
        try:
            return _Answer(self._solve(line), False)
        except (ValueError, SolverFault) as error:
            reason = str(error)
        except MemoryError:
            reason = "not enough memory for this board"
        return _Answer(f"{PROG}: line {line.number}: {reason}", True)

    def _solve(self, line: _Line) -> str:
        if line.failure:
            raise ValueError(line.failure)
        rows = _board(line.text)
        options = self.options
        # Once, outside the time taken.
        if not options.constructive:
            tables_used(len(rows), options.exact, self.stop, self.line, self.line.notice)

        def proving(text: str) -> None:
            self.line(f"line {line.number}: {text}")

        started = time.perf_counter()
        solution = find(
            rows,
            not options.constructive,
            self.stop,
            proving,
            exact=options.exact,
            seconds=options.seconds,
            threads=self.threads,
        )
        took = time.perf_counter() - started
        fields = (len(solution.moves), solution.kind, solution.bound, f"{took:.6f}")
        return "\t".join(map(str, fields + (solution.moves,)))


def _jobs(text: str) -> int:
    """--jobs: a whole number from 1 up. More than the cores this process may run on are taken as
    those, which is as many as can run at once."""
    digits = text.strip()
    if not (digits.isascii() and digits.isdigit()) or not digits.strip("0"):
        raise argparse.ArgumentTypeError(f"{_quoted(text)} is not a positive whole number")
    cores = _solver.usable_cores()
    # A number longer than the cores' is not read: int() refuses thousands of digits.
    if len(digits.lstrip("0")) > len(str(cores)):
        return cores
    return min(int(digits), cores)


def _seconds(text: str) -> float:
    """--seconds, checked as find() checks its `seconds`."""
    try:
        return _arguments.seconds(float(text))
    except ValueError:
        raise argparse.ArgumentTypeError(
            f"{_quoted(text)} is not a time in seconds {_arguments.SECONDS_RANGE}"
        ) from None


def _parser(cores: int) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description=DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument(
        "--exact",
        action="store_true",
        help="the proven shortest solution (boards up to 5x5; some 5x5 ones take minutes)",
    )
    kind.add_argument(
        "--seconds",
        type=_seconds,
        metavar="S",
        help="the time the search for a near-shortest solution may take, per board: "
        f"{_arguments.SECONDS_RANGE} (default: about a second)",
    )
    kind.add_argument(
        "--constructive",
        "--fast",
        action="store_true",
        help="a constructive solution, found fast for any board, but longer",
    )
    parser.add_argument(
        "--jobs",
        type=_jobs,
        default=cores,
        metavar="N",
        help="boards solved at once, each on its own thread: from 1 up to the cores this process "
        f"may run on, and more are taken as those (default: {cores}, every core)",
    )
    sides = ", ".join(str(side) for side in PARTITIONS)
    parser.add_argument(
        "--tables",
        type=int,
        action="append",
        choices=list(PARTITIONS),
        metavar="SIDE",
        help=f"build (or read) the solver's tables for boards of side SIDE ({sides}), then "
        "exit without reading standard input",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    return parser


def _build(sides: Sequence[int], line: _ProgressLine, stop: Stop) -> int:
    """Loads or builds each side's tables; 1 if some could not be kept on disk."""
    kept = True

    def told(text: str) -> None:
        nonlocal kept
        kept = False
        line.notice(text)

    for side in sides:
        try:
            tables_for(side, stop, line, told)
        except MemoryError:
            line.notice(
                f"{PROG}: not enough memory to build the solver's tables for {side}x{side} boards"
            )
            return 1
        line.output(f"{side}x{side}: the solver's tables are ready")
    return 0 if kept else 1


class _Task(NamedTuple):
    line: _Line
    # Set once the answer to the line before has been written, or at once for the first.
    turn: threading.Event
    # Set once this line's answer has been written.
    written: threading.Event


class _Batch:
    """The lines of standard input, answered on up to `jobs` threads at once, each answer
    written in the order of the lines as soon as its turn comes."""

    def __init__(self, solver: _Solver, jobs: int) -> None:
        self.solver = solver
        self.tasks: "queue.Queue[Optional[_Task]]" = queue.Queue()
        # Lines read ahead of their answers, at most, so that memory stays bounded.
        self.room = threading.Semaphore(2 * jobs)
        self.status = 0
        self.failure: Optional[BaseException] = None
        self.threads: List[threading.Thread] = []
        for _ in range(jobs if jobs > 1 else 0):
            thread = threading.Thread(target=self._work, daemon=True)
            try:
                thread.start()
            except RuntimeError:  # no memory for another thread's stack: fewer do
                break
            self.threads.append(thread)

    def run(self) -> int:
        """Answers every line; the main thread alone when no other could be started."""
        turn = threading.Event()
        turn.set()
        try:
            for line in _lines(None if sys.stdin is None else sys.stdin.fileno()):
                task = _Task(line, turn, threading.Event())
                turn = task.written
                if self.threads:
                    _until(lambda: self.room.acquire(timeout=WAIT))
                    self.tasks.put(task)
                else:
                    self._answer(task)
                if self.failure is not None:
                    break
            _until(lambda: turn.wait(WAIT))
        finally:
            self.solver.stop.set()
            for _ in self.threads:
                self.tasks.put(None)
            deadline = time.monotonic() + STOPPING
            for thread in self.threads:
                thread.join(max(0, deadline - time.monotonic()))
        if self.failure is not None:
            raise self.failure
        return self.status

    def _work(self) -> None:
        task = self.tasks.get()
        while task is not None:
            self._answer(task)
            self.room.release()
            task = self.tasks.get()

    def _answer(self, task: _Task) -> None:
        try:
            answer = None if self.solver.stop.is_set() else self.solver.answer(task.line)
            task.turn.wait()
            if answer is not None and self.failure is None:
                line = self.solver.line
                (line.notice if answer.failed else line.output)(answer.text)
                self.status |= answer.failed
        except Exception as failure:  # raised again on the main thread
            if self.failure is None:
                self.failure = failure
            self.solver.stop.set()
        finally:
            task.written.set()


def _until(done: Callable[[], bool]) -> None:
    """Calls `done`, which waits a while, until it returns true; the main thread sees Ctrl-C
    between the calls."""
    while not done():
        pass


def _quietly(body: Callable[[], int], line: _ProgressLine) -> int:
    """Runs `body`, ending quietly as Unix tools do on Ctrl-C and once the output's reader has
    gone, and with a line on standard error, as they do, when a write fails."""
    try:
        return body()
    except KeyboardInterrupt:
        with line.lock:
            line.clear()
        return 130
    except BrokenPipeError:
        _let_go_of_output()
        return BROKEN_PIPE
    except _Unwritten as failure:
        if sys.stderr is not None:
            try:
                print(f"{PROG}: {failure}", file=sys.stderr, flush=True)
            except OSError:  # it was standard error that failed
                pass
        _let_go_of_output()
        return 1


def _let_go_of_output() -> None:
    """Nothing more can be written to standard output, and the interpreter's own flush at exit
    would fail too: what is left goes nowhere."""
    if sys.stdout is not None:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)


def main(argv: Optional[Sequence[str]] = None) -> int:
    cores = _solver.usable_cores()
    options = _parser(cores).parse_args(argv)
    line = _ProgressLine(sys.stderr)
    threads = max(1, cores // options.jobs)
    solver = _Solver(options, threads, line)
    if options.tables:
        return _quietly(lambda: _build(options.tables, line, solver.stop), line)
    return _quietly(_Batch(solver, options.jobs).run, line)


if __name__ == "__main__":
    sys.exit(main())
