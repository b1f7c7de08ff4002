"""The command vexilo-solve (python -m vexilo_solver): solves the boards read from standard
input, one a line, on several threads, and writes a line for each in the order they were read."""

import argparse
import contextlib
import errno
import gc
import itertools
import math
import os
import sys
import threading
from typing import (
    IO,
    Callable,
    Generator,
    Iterable,
    Iterator,
    List,
    NamedTuple,
    Optional,
    Sequence,
    Tuple,
    Union,
)

from . import __version__, _arguments, _solver
from ._batch import LOCAL, Outcome, Rows, Settings, Timed, answered, timed
from ._find import SolverFault
from ._stop import Stop
from ._tables import PARTITIONS, tables_for

PROG = "vexilo-solve"
# Why --scheduler cannot be followed.
NO_CLUSTER = (
    "--scheduler needs Dask's distributed, which runs on CPython 3.10 and newer: "
    "pip install 'vexilo[cluster]'"
    + (
        "; this is PyPy, which solves on this machine's cores only (--jobs)"
        if sys.implementation.name == "pypy"
        else ""
    )
)
# Standard input is read this many bytes at a time, so that a line too long for the memory can be
# passed over without being held whole.
CHUNK = 1 << 20
# Words of a line quoted in a message, at most.
QUOTED = 20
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
second (--seconds), and so do 6x6 to 16x16 ones once the 6x6 tables are built (--tables 6, about
a minute on two cores; until then they get a longer answer). The first board of a side builds the
solver's tables, once, which takes a few seconds (the strongest 5x5 ones, which --exact needs,
minutes on two cores). How a build goes, and a proof of the shortest that takes a while, is shown
on standard error when it is a terminal. --tables builds them ahead of time."""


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


def _scheduler(text: str) -> str:
    """--scheduler: an address, or local:N for N worker processes, N a few digits from 1 up."""
    if text.startswith(LOCAL):
        workers = text[len(LOCAL) :]
        if not (workers.isascii() and workers.isdigit() and 0 < len(workers) <= 4) or not int(
            workers
        ):
            raise argparse.ArgumentTypeError(
                f"{_quoted(text)} is not local:N, N a positive whole number of workers"
            )
    return text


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
        help="boards solved at once, each on its own thread, sharing the cores: from 1 up to the "
        f"cores this process may run on, and more are taken as those (default: {cores}, every "
        "core)",
    )
    parser.add_argument(
        "--scheduler",
        type=_scheduler,
        metavar="ADDRESS",
        help="solve on the Dask cluster whose scheduler is at ADDRESS (tcp://host:8786), or on "
        "local:N, a cluster of N worker processes started on this machine; needs Dask's "
        "distributed (pip install 'vexilo[cluster]', CPython 3.10 and newer)",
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


def _items(lines: Iterable[_Line]) -> Iterator[Tuple[int, Union[Rows, Exception]]]:
    """The number of each line that holds more than a comment, and its board or why it has
    none."""
    for line in lines:
        if not line.failure and (not line.text.strip() or line.text.lstrip().startswith("#")):
            continue
        item: Union[Rows, Exception]
        try:
            if line.failure:
                raise ValueError(line.failure)
            item = _board(line.text)
        except (ValueError, MemoryError) as error:
            item = error
        yield line.number, item


def _answer(outcome: Outcome) -> Tuple[str, bool]:
    """A line for standard output, or the reason for a message on standard error, and which."""
    if isinstance(outcome, Timed):
        solution = outcome.solution
        fields = (len(solution.moves), solution.kind, solution.bound, f"{outcome.seconds:.6f}")
        return "\t".join(map(str, fields + (solution.moves,))), False
    if isinstance(outcome, MemoryError):
        return "not enough memory for this board", True
    if isinstance(outcome, (ValueError, SolverFault)):
        return str(outcome), True
    raise outcome


def _solve(options: argparse.Namespace, line: _ProgressLine) -> int:
    """Answers every line of standard input in order, as many at once as --jobs says, or on the
    cluster that --scheduler names."""
    settings = Settings(not options.constructive, options.exact, options.seconds)
    items = _items(_lines(None if sys.stdin is None else sys.stdin.fileno()))
    if options.scheduler is not None:
        return _on_cluster(options.scheduler, items, settings, line)

    def solver(number: int, rows: Rows, stop: Stop) -> Timed:
        def proving(text: str) -> None:
            line(f"line {number}: {text}")

        return timed(rows, settings, stop, line, line.notice, proving)

    return _written(answered(items, solver, options.jobs), line)


def _on_cluster(
    address: str,
    items: Iterable[Tuple[int, Union[Rows, Exception]]],
    settings: Settings,
    line: _ProgressLine,
) -> int:
    try:
        from . import _cluster
    except ImportError:
        line.notice(f"{PROG}: {NO_CLUSTER}")
        return 2
    try:
        with _cluster.connected(address) as client:
            return _written(_cluster.answered_on(client, items, settings), line)
    except (OSError, _cluster.ClusterFault) as error:
        line.notice(f"{PROG}: {error}")
        return 1


def _written(answers: Generator[Tuple[int, Outcome], None, None], line: _ProgressLine) -> int:
    """Writes each answer, or a message for a line that has none; 1 if some has none."""
    status = 0
    with contextlib.closing(answers):
        for number, outcome in answers:
            text, failed = _answer(outcome)
            if failed:
                line.notice(f"{PROG}: line {number}: {text}")
                status = 1
            else:
                line.output(text)
    return status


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
    options = _parser(_solver.usable_cores()).parse_args(argv)
    line = _ProgressLine(sys.stderr)
    if options.tables:
        return _quietly(lambda: _build(options.tables, line, Stop()), line)
    return _quietly(lambda: _solve(options, line), line)


if __name__ == "__main__":
    sys.exit(main())
