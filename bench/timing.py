"""How `make bench` takes its figures: a loop of its own for each case, timed the best of several
runs, each round going once over every case of the table, so that a busy spell of the machine
falls on one run of every case rather than on every run of one row; each process pinned to one
core, the quietest when it starts; processes run side by side; the engine program the best of a
few runs."""

from __future__ import annotations

import gc
import json
import os
import re
import subprocess
import time
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

# Each timed run lasts about this long; a process takes the best of the calibrating run and
# ROUNDS more, and make bench the best of a few processes.
RUN_NS = 30_000_000
ROUNDS = 3
# Operations that take longer than this per run get fewer rounds.
SLOW_RUN_NS = 500_000_000
SLOW_ROUNDS = 2

# Runs of the engine program, whose best figures are reported.
SCAN_RUNS = 3


# How long the idle time of every core is watched to find the quietest.
IDLE_SAMPLE_SECONDS = 0.5


def idle_ticks() -> Dict[int, int]:
    """{core: idle ticks so far} for the cores this process may run on."""
    allowed = os.sched_getaffinity(0) if hasattr(os, "sched_getaffinity") else None
    ticks: Dict[int, int] = {}
    with open("/proc/stat") as stat:
        for line in stat:
            fields = line.split()
            if fields[0].startswith("cpu") and fields[0][3:].isdigit():
                core = int(fields[0][3:])
                if allowed is None or core in allowed:
                    # idle and iowait
                    ticks[core] = int(fields[4]) + int(fields[5])
    return ticks


def quietest_cores() -> List[int]:
    """The cores this process may run on, the idlest over a short spell first."""
    before = idle_ticks()
    time.sleep(IDLE_SAMPLE_SECONDS)
    after = idle_ticks()
    return sorted(after, key=lambda core: before.get(core, 0) - after[core])


def pinned(command: Sequence[str], core: int) -> List[str]:
    """`command` run on `core` alone."""
    return ["taskset", "-c", str(core), *command]


def compile_loop(statements: Sequence[str], names: Sequence[str]) -> Callable[..., object]:
    """A loop of its own for each case, so that PyPy compiles each one separately."""
    body = "".join(f"        {s}\n" for s in statements[:-1])
    source = (
        f"def loop(_k, {', '.join(names)}):\n"
        "    _r = None\n"
        "    for _ in range(_k):\n"
        f"{body}"
        f"        _r = {statements[-1]}\n"
        "    return _r\n"
    )
    scope: Dict[str, Callable[..., object]] = {}
    exec(source, scope)
    return scope["loop"]


def cell_sum() -> Callable[[Sequence[Sequence[int]]], int]:
    """A function of its own that sums every cell of a board, so that PyPy compiles it for one
    case only."""
    scope: Dict[str, Callable[[Sequence[Sequence[int]]], int]] = {}
    exec(
        "def total(board):\n"
        "    s = 0\n"
        "    for row in board:\n"
        "        for cell in row:\n"
        "            s += cell\n"
        "    return s\n",
        scope,
    )
    return scope["total"]


class Case:
    """One engine's way of doing one operation: statements run `per_loop` operations."""

    def __init__(
        self,
        statements: Union[str, Sequence[str]],
        names: Mapping[str, object],
        reset: Optional[Callable[[], object]] = None,
    ) -> None:
        if isinstance(statements, str):
            statements = [statements]
        self.per_loop = len(statements)
        self.loop = compile_loop(statements, list(names))
        self.args = list(names.values())
        self.reset = reset
        self.count = 1
        self.best: Optional[int] = None

    def run(self) -> int:
        if self.reset is not None:
            self.reset()
        # What the cases run before left behind is collected now, not in this run's time: in every
        # round the same case follows the same others.
        gc.collect()
        start = time.perf_counter_ns()
        self.loop(self.count, *self.args)
        elapsed = time.perf_counter_ns() - start
        if self.best is None or elapsed < self.best:
            self.best = elapsed
        return elapsed

    def calibrate(self) -> int:
        """Doubles the loop count until a run lasts RUN_NS; on PyPy this is also the warm-up."""
        elapsed = self.run()
        while elapsed < RUN_NS:
            self.count *= 2
            self.best = None
            elapsed = self.run()
        return elapsed

    def ns_per_op(self) -> float:
        assert self.best is not None, "run before it is read"
        return self.best / (self.count * self.per_loop)


def measure(tables: Sequence[Mapping[str, Case]]) -> List[Dict[str, float]]:
    """Best of several runs for each case of each {name: Case} in `tables`, every round going over
    them all; a table whose slowest calibrating run is over SLOW_RUN_NS gets SLOW_ROUNDS."""
    rounds = []
    for cases in tables:
        slowest = max(case.calibrate() for case in cases.values())
        rounds.append(SLOW_ROUNDS if slowest > SLOW_RUN_NS else ROUNDS)
    for round_number in range(ROUNDS):
        for cases, count in zip(tables, rounds):
            if round_number < count:
                for case in cases.values():
                    case.run()
    return [{name: case.ns_per_op() for name, case in cases.items()} for cases in tables]


def run_side_by_side(commands: Sequence[Sequence[str]], crashed: List[str]) -> List[Any]:
    """Runs the commands at once, each on a core of its own as far as there are cores; each prints
    its figures as JSON, decoded as they come. None for a run that failed."""
    cores = quietest_cores()
    runs = [
        subprocess.Popen(pinned(command, cores[i % len(cores)]), stdout=subprocess.PIPE, text=True)
        for i, command in enumerate(commands)
    ]
    results: List[Any] = []
    for command, run in zip(commands, runs):
        output, _ = run.communicate()
        if run.returncode != 0:
            what = " ".join(command[2:])
            crashed.append(f"{what} on {command[0]} (exit status {run.returncode})")
            results.append(None)
        else:
            results.append(json.loads(output))
    return results


def best_scan(scan: str) -> Tuple[str, List[str]]:
    """The engine program's report, each figure the best of SCAN_RUNS runs of it.

    On a shared machine a core may be busy for a whole run: each run is a process of its own,
    pinned to the core that was quietest just before it started.
    """
    best: Dict[Tuple[str, str], Tuple[float, str]] = {}
    first: Optional[List[str]] = None
    crashes: List[str] = []
    for _ in range(SCAN_RUNS):
        run = subprocess.run(pinned([scan], quietest_cores()[0]), stdout=subprocess.PIPE, text=True)
        if run.returncode != 0:
            crashes.append(f"{scan} (exit status {run.returncode})")
            continue
        lines = run.stdout.splitlines()
        first = first or lines
        section = ""
        for line in lines:
            if not line.startswith(" "):
                section = line
                continue
            figure = re.match(r"\s+(.*?)\s{2,}([0-9.]+)", line)
            if figure:
                key = (section, figure.group(1))
                if key not in best or float(figure.group(2)) < best[key][0]:
                    best[key] = (float(figure.group(2)), line)
    report = []
    section = ""
    for line in first or []:
        if not line.startswith(" "):
            section = line
            report.append(line)
            continue
        figure = re.match(r"\s+(.*?)\s{2,}[0-9.]+", line)
        report.append(best[(section, figure.group(1))][1] if figure else line)
    return "".join(line + "\n" for line in report), crashes
