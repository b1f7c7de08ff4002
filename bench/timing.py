"""How `make bench` takes its figures: a loop of its own for each case, timed the best of several
runs with the rounds interleaved across the cases of a row; processes run side by side; the engine
program the best of a few runs."""

import json
import re
import subprocess
import time

# Each timed run lasts about this long; a figure is the best of the calibrating run and ROUNDS more.
RUN_NS = 30_000_000
ROUNDS = 7
# Operations that take longer than this per run get fewer rounds.
SLOW_RUN_NS = 500_000_000
SLOW_ROUNDS = 2

# Runs of the engine program, whose best figures are reported.
SCAN_RUNS = 3


def compile_loop(statements, names):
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
    scope = {}
    exec(source, scope)
    return scope["loop"]


def cell_sum():
    """A function of its own that sums every cell of a board, so that PyPy compiles it for one
    case only."""
    scope = {}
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

    def __init__(self, statements, names, reset=None):
        if isinstance(statements, str):
            statements = [statements]
        self.per_loop = len(statements)
        self.loop = compile_loop(statements, list(names))
        self.args = list(names.values())
        self.reset = reset
        self.count = 1
        self.best = None

    def run(self):
        if self.reset is not None:
            self.reset()
        start = time.perf_counter_ns()
        self.loop(self.count, *self.args)
        elapsed = time.perf_counter_ns() - start
        if self.best is None or elapsed < self.best:
            self.best = elapsed
        return elapsed

    def calibrate(self):
        """Doubles the loop count until a run lasts RUN_NS; on PyPy this is also the warm-up."""
        elapsed = self.run()
        while elapsed < RUN_NS:
            self.count *= 2
            self.best = None
            elapsed = self.run()
        return elapsed

    def ns_per_op(self):
        return self.best / (self.count * self.per_loop)


def measure(cases):
    """Best of several runs for each case, the rounds interleaved across the cases."""
    slowest = max(case.calibrate() for case in cases.values())
    rounds = SLOW_ROUNDS if slowest > SLOW_RUN_NS else ROUNDS
    for _ in range(rounds):
        for case in cases.values():
            case.run()
    return {name: case.ns_per_op() for name, case in cases.items()}


def run_side_by_side(commands, crashed):
    """Runs the commands at once; each prints its figures as JSON. None for a run that failed."""
    runs = [subprocess.Popen(command, stdout=subprocess.PIPE, text=True) for command in commands]
    results = []
    for command, run in zip(commands, runs):
        output, _ = run.communicate()
        if run.returncode != 0:
            what = " ".join(command[2:])
            crashed.append(f"{what} on {command[0]} (exit status {run.returncode})")
            results.append(None)
        else:
            results.append(json.loads(output))
    return results


def best_scan(scan):
    """The engine program's report, each figure the best of SCAN_RUNS runs of it.

    A process keeps the processor it starts on, and on a shared machine that one may be busy for
    the whole run: the runs are separate processes so that some land on a quiet one.
    """
    best = {}
    first = None
    crashes = []
    for _ in range(SCAN_RUNS):
        run = subprocess.run([scan], stdout=subprocess.PIPE, text=True)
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
