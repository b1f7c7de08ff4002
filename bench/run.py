"""The benchmark behind `make bench`: vexilo against plain Python and against the C-API floor.

    python3 bench/run.py --scan BUILD/bench_scan INTERPRETER=BUILD ...

runs, for each interpreter, processes that time vexilo (built in BUILD), the plain-Python engine
of pure.py and the probe module (the floor) side by side, so that the ratios of a table hold on a
noisy machine; then the engine program (bench/scan.cpp), the best of a few runs, and the solver's
measurements (solving.py). Each timing process is pinned to the core that is quietest as it
starts, and the machine is named beside the figures. Missed targets are reported, not fatal: the
exit status is 0 unless something crashed. This file says what is measured and against which
targets; timing.py how the figures are taken, report.py how they are judged and printed.
"""

from __future__ import annotations

import argparse
import datetime
import functools
import json
import os
import platform
import random
import re
import resource
import subprocess
import sys
import tempfile
import time
from types import ModuleType
from typing import Any, Callable, Mapping, Optional, Protocol, Sequence, Union

import figures as docs
import report
from report import Target
from timing import Case, best_scan, cell_sum, measure, pinned, quietest_cores, run_side_by_side

RSS_SIZE = 4096
# The board and its solved layout, 4-byte cells each.
GRID_BYTES = 2 * RSS_SIZE * RSS_SIZE * 4
RSS_LIMIT = 1.1

# Loops that make and drop small puzzles, for the peak RSS they reach against plain Python's.
# CPython frees each object at its last reference, so its peak comes with the first objects.
CHURN_COUNT = {"PyPy": 200_000, "CPython": 20_000}
CHURN_MOVES = "uldr" * 8
CHURN_LOOPS = {
    "alone": "PuzzleCore(4)",
    "played": f"PuzzleCore(4), move_sequence({CHURN_MOVES[:4]!r} * 8), get_puzzle()",
}
CHURN_LIMIT = 1.2

# Targets on PyPy: vexilo against the floor method of the same calling convention and result
# kind, against plain Python, or, for batch work, how many times faster than plain Python.
FLOOR = ("floor", 1.3)
# A move_tile call, whichever way it ends, and duration(), which also reads the clock.
MOVE = ("floor", 1.25)
DURATION = ("floor", 1.2)
NEW_STR = ("floor", 1.2)
# A sequence call also upper-cases and plays its text, and starts the log afresh.
SHORT_SEQUENCE = ("floor", 1.5)
BATCH = ("faster", 30)
# Reading a result of vexilo's against reading plain Python's, on either interpreter.
READ = ("read", 1.1)
WELL_UNDER_A_SECOND = 0.25
# A new 4x4 board, scramble included, on both interpreters.
SMALL_BOARD_NS = ("ns", 14_000)
# On CPython every operation must beat plain Python, and batch work by this factor.
CPYTHON_BATCH = 50

# Table processes per interpreter, the two interpreters taking turns.
TABLE_RUNS = 3

MOVES_1000 = "udlr" * 250
MOVES_1M = "udlr" * 250_000
# Lower-case letters that name no direction even once upper-cased.
JUNK_1M = ("abcefghijkmnopqstvwxyz" * 45_455)[:1_000_000]
JUNK_TEXT = "xyzzy"


class Engine(Protocol):
    """What vexilo's PuzzleCore and the plain-Python one both are."""

    def get_puzzle(self) -> list[list[int]]: ...
    def get_mode(self) -> int: ...
    def get_cmds_str(self) -> str: ...
    def move_tile(self, direction: str) -> str: ...
    def move_sequence(self, sequence: str) -> bool: ...
    def duration(self) -> str: ...


# A puzzle class, and a row of a table: its label, its {"vexilo" | "pure" | "floor": Case} and
# its target.
EngineClass = Callable[[int], Engine]
Row = tuple[str, dict[str, Case], Optional[Target]]


# --- set-up -----------------------------------------------------------------------------------


def blank_of(engine: Engine) -> tuple[int, int]:
    for r, row in enumerate(engine.get_puzzle()):
        if 0 in row:
            return r, row.index(0)
    raise AssertionError("no blank on the board")


def place_blank(engine: Engine, row: int, column: int) -> None:
    r, c = blank_of(engine)
    for _ in range(r - row):
        engine.move_tile("U")
    for _ in range(row - r):
        engine.move_tile("D")
    for _ in range(c - column):
        engine.move_tile("L")
    for _ in range(column - c):
        engine.move_tile("R")
    assert blank_of(engine) == (row, column)


def unsolvable_by_cycles(core_class: EngineClass) -> Engine:
    """A 4x4 puzzle with the blank at (1, 1) that "udlr" cycles and junk never solve.

    "udlr" from (1, 1) visits the board, the board after "u" and the board after "l" only, and
    brings the blank back; if none of these is solved, no repetition and no junk ever solves it.
    """
    while True:
        engine = core_class(4)
        place_blank(engine, 1, 1)
        if not engine.move_sequence("udlr"):
            return engine


def check_parity(vexilo: ModuleType, pure: ModuleType) -> None:
    """The yardstick is only worth timing if it does what vexilo does."""
    rng = random.Random(20)
    texts = ["U", "D", "L", "R", "u", "", "UU", "x", " U", "é"]
    for size in (1, 2, 3, 5):
        native = vexilo.PuzzleCore(size)
        plain = pure.PuzzleCore(size)
        plain._board = [cell for row in native.get_puzzle() for cell in row]
        plain._cmds = [native.get_cmds_str()]
        for step in range(3000):
            if step % 50 == 0:
                sequence = "".join(rng.choices("udlrUDLRx", k=rng.randrange(12)))
                assert native.move_sequence(sequence) == plain.move_sequence(sequence), sequence
            else:
                text = rng.choice(texts)
                assert native.move_tile(text) == plain.move_tile(text), text
            assert native.get_puzzle() == plain.get_puzzle()
        assert native.get_cmds_str() == plain.get_cmds_str()
        assert native.get_mode() == plain.get_mode() == size
        for engine in (native, plain):
            assert re.fullmatch(r"\d+:\d+:\d+", engine.duration())


def operations(
    vexilo: ModuleType, pure: ModuleType, probe_class: Callable[[str], object]
) -> list[Row]:
    """(label, {"vexilo" | "pure" | "floor": Case}, target) for every row of a table."""
    classes: dict[str, EngineClass] = {"vexilo": vexilo.PuzzleCore, "pure": pure.PuzzleCore}

    def each(make: Callable[[EngineClass], Engine]) -> dict[str, Engine]:
        return {name: make(core_class) for name, core_class in classes.items()}

    def calls(
        engines: Mapping[str, Engine],
        statements: Union[str, Sequence[str]],
        clear_log: bool = False,
        **names: str,
    ) -> dict[str, Case]:
        # Moves grow the log without end; clearing it before each run keeps the runs alike.
        return {
            name: Case(
                statements,
                {"p": engine, **names},
                functools.partial(engine.move_sequence, "") if clear_log else None,
            )
            for name, engine in engines.items()
        }

    def floor(
        statements: Union[str, Sequence[str]], text: str = "", **names: str
    ) -> dict[str, Case]:
        return {"floor": Case(statements, {"q": probe_class(text), **names})}

    playing = each(unsolvable_by_cycles)
    blocked = each(lambda core_class: core_class(4))
    for engine in blocked.values():
        place_blank(engine, 0, 1)
    # each() makes the puzzles at once, so every lambda sees its own n.
    boards = {n: each(lambda core_class: core_class(n)) for n in (4, 16, 100)}  # noqa: B023

    moves = ["p.move_tile(U)", "p.move_tile(D)"]
    floor_moves = ["q.text_to_premade(U)", "q.text_to_premade(D)"]
    rows: list[Row] = [
        ("empty call (METH_NOARGS)", floor("q.empty()"), None),
        ("get_mode", {**calls(playing, "p.get_mode()"), **floor("q.premade_int()")}, FLOOR),
        (
            "move_tile, moves (U, D)",
            {**calls(playing, moves, True, U="U", D="D"), **floor(floor_moves, U="U", D="D")},
            MOVE,
        ),
        (
            "move_tile, blocked",
            {
                **calls(blocked, "p.move_tile(t)", True, t="U"),
                **floor("q.text_to_premade(t)", t="U"),
            },
            MOVE,
        ),
        (
            "move_tile, junk text",
            {
                **calls(playing, "p.move_tile(t)", True, t=JUNK_TEXT),
                **floor("q.text_to_premade(t)", t=JUNK_TEXT),
            },
            MOVE,
        ),
    ]
    for n, limit in ((4, 5), (16, 2), (100, 2)):
        rows.append((f"get_puzzle {n}x{n}", calls(boards[n], "p.get_puzzle()"), ("pure", limit)))
    for n in (16, 100):
        read = {
            name: Case("total(b)", {"total": cell_sum(), "b": engine.get_puzzle()})
            for name, engine in boards[n].items()
        }
        rows.append((f"sum of every cell, {n}x{n} result", read, READ))
    for length in (1000, 1_000_000):
        with_log = each(unsolvable_by_cycles)
        for engine in with_log.values():
            engine.move_sequence("x" * length)
            assert len(engine.get_cmds_str()) == length
        rows.append(
            (
                f"get_cmds_str, {docs.spaced(length)} chars",
                {**calls(with_log, "p.get_cmds_str()"), **floor("q.new_str()", "X" * length)},
                NEW_STR,
            )
        )
    rows.append(
        (
            "duration",
            {
                **calls(playing, "p.duration()"),
                **floor("q.new_str()", playing["vexilo"].duration()),
            },
            DURATION,
        )
    )
    rows.append(
        (
            "move_sequence, 2 letters",
            {**calls(playing, "p.move_sequence(s)", s="ud"), **floor("q.text_to_bool(s)", s="ud")},
            SHORT_SEQUENCE,
        )
    )
    for label, sequence in (
        ("move_sequence, 1 000 moves", MOVES_1000),
        ("move_sequence, 1 000 000 junk", JUNK_1M),
        ("move_sequence, 1 000 000 moves", MOVES_1M),
    ):
        rows.append((label, calls(playing, "p.move_sequence(s)", s=sequence), BATCH))
    for size, target in ((4, SMALL_BOARD_NS), (64, BATCH), (512, ("seconds", WELL_UNDER_A_SECOND))):
        construct = {n: Case("C(n)", {"C": c, "n": size}) for n, c in classes.items()}
        rows.append((f"PuzzleCore({size})", construct, target))
    return rows


# --- targets ----------------------------------------------------------------------------------


def target_for(target: Optional[Target], on_pypy: bool) -> Optional[Target]:
    """The target a row has on this interpreter."""
    if on_pypy or target is None or target[0] in ("read", "ns"):
        return target
    return ("faster", CPYTHON_BATCH) if target[0] == "faster" else ("pure", 1.0)


# --- the processes ----------------------------------------------------------------------------


def table(build_dir: str) -> None:
    """Times every row on this interpreter and prints the figures as JSON: its name, whether it is
    PyPy, and for each row its label, figures and target."""
    sys.path.insert(0, build_dir)
    import pure
    import vexilo_probe  # type: ignore[import-not-found]  # built with the bench, stubless

    import vexilo

    on_pypy = platform.python_implementation() == "PyPy"
    check_parity(vexilo, pure)
    rows = operations(vexilo, pure, vexilo_probe.Probe)
    name = "PyPy " + ".".join(map(str, sys.pypy_version_info[:3])) if on_pypy else "CPython"  # type: ignore[attr-defined]
    figures = measure([cases for _, cases, _ in rows])
    timed = [
        [label, measured, target_for(target, on_pypy)]
        for (label, _, target), measured in zip(rows, figures)
    ]
    version = platform.python_version()
    print(json.dumps({"name": name, "version": version, "on_pypy": on_pypy, "rows": timed}))


# One interpreter's table as its process printed it, decoded from JSON: its name, version,
# whether it is PyPy, and its rows.
Table = dict[str, Any]


def best_tables(tables: Sequence[Table]) -> Table:
    """One table of the best figure of each case over `tables`, the runs of one interpreter."""
    best = tables[0]
    for other in tables[1:]:
        for row, more in zip(best["rows"], other["rows"]):
            for case, figure in more[1].items():
                row[1][case] = min(row[1][case], figure)
    return best


def print_table(
    timed: Table,
    cores: Sequence[int],
    rss: Optional[Mapping[str, float]],
    churns: Mapping[str, Mapping[str, Mapping[str, float]]],
) -> list[str]:
    """Prints one interpreter's table; returns the targets it missed."""
    name, on_pypy = timed["name"], timed["on_pypy"]
    report.heading(f"{name} (Python {timed['version']})", cores, TABLE_RUNS)
    failures: list[str] = []
    for label, figures, target in timed["rows"]:
        target = tuple(target) if target is not None else None
        failures += report.operation_row(name, label, figures, target)
    if rss is not None:
        label = f"PuzzleCore({RSS_SIZE}) peak RSS"
        failures += report.grids_row(name, label, rss, GRID_BYTES, RSS_LIMIT, counted=on_pypy)
    count = CHURN_COUNT["PyPy" if on_pypy else "CPython"]
    failures += report.churn_rows(name, count, churns, CHURN_LOOPS, CHURN_LIMIT)
    return failures


def peak_rss(build_dir: str) -> None:
    """Prints the peak RSS of building one large puzzle, against the interpreter's baseline."""
    sys.path.insert(0, build_dir)
    import vexilo

    baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    puzzle = vexilo.PuzzleCore(RSS_SIZE)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert puzzle.get_mode() == RSS_SIZE
    print(json.dumps({"baseline_kib": baseline, "peak_kib": peak, "seconds": seconds}))


def churn(build_dir: str, engine: str, loop: str) -> None:
    """Prints the peak RSS of a loop that makes and drops small puzzles of one engine."""
    sys.path.insert(0, build_dir)
    core_class = __import__(engine).PuzzleCore
    count = CHURN_COUNT[platform.python_implementation()]

    def alone() -> None:
        for _ in range(count):
            core_class(4)

    def played() -> None:
        for _ in range(count):
            puzzle = core_class(4)
            puzzle.move_sequence(CHURN_MOVES)
            puzzle.get_puzzle()

    baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    {"alone": alone, "played": played}[loop]()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"baseline_kib": baseline, "peak_kib": peak}))


def interpreters_block(tables: Sequence[Table]) -> str:
    """performance.md's table: each row's figures on each interpreter, vexilo's, plain Python's and
    the floor's, ns per operation."""
    header = ["operation"]
    for timed in tables:
        header += [f"{timed['name']} {what}" for what in ("vexilo", "plain", "floor")]
    rows = []
    for i, (label, *_) in enumerate(tables[0]["rows"]):
        row = [label]
        for timed in tables:
            measured = timed["rows"][i][1]
            row += [report.ns(measured[case]) if case in measured else "" for case in CASES]
        rows.append(row)
    return docs.table(header, rows, range(1, len(header)))


# The columns of an interpreter's figures, in the docs' order.
CASES = ("vexilo", "pure", "floor")


def ratios(timed: Table, prefix: str, faster: bool) -> str:
    """The range of vexilo against plain Python over the operations whose label starts with
    `prefix` (the rows that read a result left out): how many times faster it is if `faster`,
    else how many times slower."""
    found: list[float] = []
    for label, measured, _ in timed["rows"]:
        if label.startswith(prefix) and not label.startswith("sum") and "pure" in measured:
            ratio = measured["pure"] / measured["vexilo"]
            found.append(ratio if faster else 1 / ratio)
    low, high = (times(value) for value in (min(found), max(found)))
    return f"{low}×" if low == high else f"{low}–{high}×"


def times(value: float) -> str:
    """A ratio as the docs write it: two digits, or the whole number from 100 up."""
    return f"{value:.2g}" if value < 100 else docs.spaced(value)


def interpreters_summary(
    tables: Sequence[Table], rss: Sequence[Optional[dict[str, float]]], scan_output: str
) -> str:
    """What the table says in a few figures, for the prose below it."""
    pypy = next((timed for timed in tables if timed["on_pypy"]), None)
    others = [timed for timed in tables if not timed["on_pypy"]]
    lines = []
    if pypy is not None:
        boards = ", ".join(
            f"{ratios(pypy, f'PuzzleCore({size})', True)} at {size}×{size}" for size in (4, 64, 512)
        )
        batches = ratios(pypy, "move_sequence, 1 000", True)
        lines.append(
            f"- On PyPy, `get_puzzle` takes {ratios(pypy, 'get_puzzle', False)} the time of plain "
            f"Python; `move_sequence` on a long text is {batches} faster than plain Python, and a "
            f"new board {boards}."
        )
    for timed in others:
        lines.append(
            f"- On {timed['name']}, every operation is faster than plain Python, by "
            f"{ratios(timed, '', True)}."
        )
    for measured in rss:
        if measured is not None:
            above = (measured["peak_kib"] - measured["baseline_kib"]) / 1024
            lines.append(
                f"- `PuzzleCore({RSS_SIZE})` adds {above:.0f} MiB to the resident set, its two "
                f"grids taking {GRID_BYTES / 2**20:.0f} MiB."
            )
            break
    scans = re.findall(
        r"blank scan, (\d+)x\d+ board.*\n(?:.*\n)*?\s+wmemchr[^\n]*?([0-9.]+) GB/s", scan_output
    )
    if scans:
        speeds = ", ".join(f"{speed} GB/s on {size}×{size}" for size, speed in scans)
        lines.append(f"- The C library's `wmemchr` scans the cells for the blank at {speeds}.")
    return "\n".join(lines)


def orchestrate(
    scan: str,
    targets: Sequence[str],
    blocks_path: Optional[str] = None,
    solver_before: Optional[str] = None,
) -> int:
    here = os.path.abspath(__file__)
    started = datetime.datetime.now()
    loads = [docs.load()]
    blocks: dict[str, str] = {}
    interpreters = [target.split("=", 1) for target in targets]
    # The large constructions and the loops of small ones are slow, but their RSS does not depend
    # on timing, so they all run side by side before anything is timed.
    churn_keys = [(loop, engine) for loop in CHURN_LOOPS for engine in ("vexilo", "pure")]
    commands = []
    for python, build in interpreters:
        commands.append([python, here, "--rss", build])
        commands += [[python, here, "--churn", build, engine, loop] for loop, engine in churn_keys]
    report.machine()
    crashed: list[str] = []
    results = iter(run_side_by_side(commands, crashed))
    rss: list[Optional[dict[str, float]]] = []
    churns: list[dict[str, dict[str, dict[str, float]]]] = []
    for _ in interpreters:
        rss.append(next(results))
        figures: dict[str, dict[str, dict[str, float]]] = {}
        for (loop, engine), measured in zip(churn_keys, results):
            if measured is not None:
                figures.setdefault(loop, {})[engine] = measured
        churns.append({loop: f for loop, f in figures.items() if len(f) == 2})
    # A process keeps its compiled code, its memory layout and its core for good, and the same
    # build reads up to a third apart from one process to the next: each interpreter's table is
    # the best of several processes, taking turns with the other interpreter's.
    tables: list[list[Table]] = [[] for _ in interpreters]
    cores: list[set[int]] = [set() for _ in interpreters]
    for _ in range(TABLE_RUNS):
        for (python, build), runs, used in zip(interpreters, tables, cores):
            core = quietest_cores()[0]
            used.add(core)
            command = pinned([python, here, "--table", build], core)
            run = subprocess.run(command, stdout=subprocess.PIPE, text=True)
            if run.returncode != 0:
                crashed.append(f"table of {python} (exit status {run.returncode})")
            else:
                runs.append(json.loads(run.stdout))
    failures: list[str] = []
    best: list[Table] = []
    for runs, used, measured, churned in zip(tables, cores, rss, churns):
        if runs:
            best.append(best_tables(runs))
            failures += print_table(best[-1], sorted(used), measured, churned)
    print()
    scan_output, scan_crashes = best_scan(scan)
    print(scan_output, end="")
    crashed += scan_crashes
    if best and len(best) == len(interpreters):
        summary = interpreters_summary(best, rss, scan_output)
        blocks["interpreters"] = f"{interpreters_block(best)}\n\n{summary}"
    failures += [f"engine: {line.strip()}" for line in scan_output.splitlines() if "FAIL" in line]
    # The solver's time is spent in native code, so one interpreter, the first, is enough.
    python, build = interpreters[0]
    with tempfile.TemporaryDirectory() as parts:
        solver = os.path.join(os.path.dirname(here), "solving.py")
        solver_blocks = os.path.join(parts, "solver.json")
        before = ["--before", solver_before] if solver_before else []
        command = [python, solver, "--blocks", solver_blocks, *before, build]
        solver_run = subprocess.run(command, stdout=subprocess.PIPE, text=True)
        print(solver_run.stdout, end="")
        if solver_run.returncode != 0:
            crashed.append(f"{solver} (exit status {solver_run.returncode})")
        failures += [
            f"solver: {line.strip()}" for line in solver_run.stdout.splitlines() if "FAIL" in line
        ]
        # The set-up as a newcomer meets it: make play from a fresh clone.
        print()
        setup = os.path.join(os.path.dirname(here), "setup.py")
        setup_blocks = os.path.join(parts, "setup.json")
        setup_run = subprocess.run([sys.executable, setup, "--blocks", setup_blocks])
        if setup_run.returncode != 0:
            crashed.append(f"{setup} (exit status {setup_run.returncode})")
        for path in (solver_blocks, setup_blocks):
            if os.path.exists(path):
                blocks.update(docs.read(path))
    report.summary(failures, crashed)
    report.load()
    loads.append(docs.load())
    line = docs.run_line(started, datetime.datetime.now(), loads)
    blocks = docs.headed(blocks, line)
    print("\nThe docs' tables from this run (`make figures` puts them in place):")
    for name, block in blocks.items():
        print(f"\n{docs.BEGIN.format(name)}\n{block}\n{docs.END}")
    if blocks_path is not None:
        docs.write(blocks_path, blocks)
        print(f"\nKept in {blocks_path}.")
    return 1 if crashed else 0


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scan", help="the engine program")
    parser.add_argument("--table", metavar="BUILD", help="time this interpreter against BUILD")
    parser.add_argument("--rss", metavar="BUILD", help="measure the peak RSS of one large puzzle")
    parser.add_argument(
        "--churn",
        nargs=3,
        metavar=("BUILD", "ENGINE", "LOOP"),
        help="measure the peak RSS of a loop of small puzzles",
    )
    parser.add_argument(
        "--blocks", metavar="FILE", help="keep the docs' tables of the figures in FILE (JSON)"
    )
    parser.add_argument(
        "--solver-before",
        metavar="BUILD",
        help="a build of the solver as it was, for the rows that compare before with after",
    )
    parser.add_argument("interpreters", nargs="*", metavar="INTERPRETER=BUILD")
    args = parser.parse_args()
    if args.rss:
        peak_rss(args.rss)
    elif args.churn:
        churn(*args.churn)
    elif args.table:
        table(args.table)
    else:
        sys.exit(orchestrate(args.scan, args.interpreters, args.blocks, args.solver_before))


if __name__ == "__main__":
    main()
