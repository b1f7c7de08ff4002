"""The batches' part of `make bench`: vexilo-solve on six cores, side by side in one session.

One hard line (the hardest 4x4 board) and the 100 dealt 4x4 lines of boards-4x4.txt with the
defaults against each --jobs, the best of three runs each (target: a lone line within 1.2x of
--jobs 1); then 200 dealt 4x4 lines (dealt-4x4.txt) and the 8 lines of boards-5x5.txt nearest the
goal, exact, through solve_many on six threads of one process (what --jobs 6 runs) and on a Dask
cluster of six worker processes of a thread each (what --scheduler local:6 starts), on the same
cores: the cluster's cost a board, its start, and its speed-up against the one process.

    python bench/batches.py BUILD [CACHE_HOME]

runs the command of the build tree BUILD with this interpreter, which needs Dask's distributed
for the cluster's rows (they are left out without it), with the tables of CACHE_HOME/vexilo, or
in a cache of its own whose tables it builds first. Prints a table; a line with FAIL for each
target missed.
"""

from __future__ import annotations

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import time
from typing import Any

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEALT_100 = os.path.join(HERE, "boards-4x4.txt")
DEALT_200 = os.path.join(HERE, "dealt-4x4.txt")
BOARDS_5X5 = os.path.join(HERE, "boards-5x5.txt")

CORES = "0-5"
WORKERS = 6
JOBS = (1, 2, 3, 6, 12)
RUNS = 3
LONE_LINE_RATIO = 1.2
# The hardest 4x4 boards take 80 moves.
HARDEST_4X4 = "0 12 9 13 15 11 10 14 3 7 5 6 4 8 2 1\n"
EXACT_BOARDS = 8


class Command:
    """vexilo-solve of a build tree, pinned to CORES, with a cache of its own."""

    def __init__(self, build: str, cache: str) -> None:
        self.environment = {
            **os.environ,
            "PYTHONPATH": os.pathsep.join([build, ROOT]),
            "XDG_CACHE_HOME": cache,
        }

    def run(self, arguments: list[str], text: str, cores: str = CORES) -> tuple[float, str]:
        """The seconds a run took and its output without the times."""
        command = ["taskset", "-c", cores, sys.executable, "-m", "vexilo_solver", *arguments]
        started = time.perf_counter()
        done = subprocess.run(
            command, input=text, capture_output=True, text=True, env=self.environment
        )
        took = time.perf_counter() - started
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(arguments)}: {done.stderr.strip()}")
        lines = [line.split("\t") for line in done.stdout.splitlines()]
        return took, "\n".join("\t".join(fields[:3]) for fields in lines)

    def best(self, arguments: list[str], text: str) -> tuple[float, str]:
        runs = [self.run(arguments, text) for _ in range(RUNS)]
        return min(seconds for seconds, _ in runs), runs[0][1]


def lines(path: str) -> str:
    with open(path) as source:
        return "".join(line for line in source if not line.startswith("#"))


def nearest_5x5() -> str:
    """The EXACT_BOARDS boards of boards-5x5.txt nearest the goal, as the command reads them."""
    with open(BOARDS_5X5) as source:
        boards = [line.split("|") for line in source if not line.startswith("#")]
    boards.sort(key=lambda board: int(board[1]))
    return "".join(cells.strip() + "\n" for cells, _ in boards[:EXACT_BOARDS])


def verdict(measured: float, limit: float, unit: str) -> str:
    holds = measured <= limit
    return f"{measured:.3g} {unit} (target <= {limit} {unit}) {'pass' if holds else 'FAIL'}"


def jobs_rows(command: Command) -> None:
    lone, _ = command.best([], HARDEST_4X4)
    lone_1, _ = command.best(["--jobs=1"], HARDEST_4X4)
    print(f"vexilo-solve on {WORKERS} cores, the best of {RUNS} runs:")
    ratio = verdict(lone / lone_1, LONE_LINE_RATIO, "x --jobs 1")
    print(f"  the hardest 4x4 board alone: defaults {lone:.2f} s, --jobs 1 {lone_1:.2f} s: {ratio}")
    dealt = lines(DEALT_100)
    default, answers = command.best([], dealt)
    timed = {jobs: command.best([f"--jobs={jobs}"], dealt) for jobs in JOBS}
    assert all(output == answers for _, output in timed.values()), "the answers differ"
    best = min(timed, key=lambda jobs: timed[jobs][0])
    each = ", ".join(f"--jobs {jobs} {seconds:.3f} s" for jobs, (seconds, _) in timed.items())
    print(f"  100 dealt 4x4 boards: defaults {default:.3f} s; {each}")
    print(f"    defaults against the best (--jobs {best}): {default / timed[best][0]:.2f}x")


def boards_of(text: str) -> list[list[list[int]]]:
    boards = []
    for line in text.splitlines():
        cells = [int(word) for word in line.split()]
        side = int(len(cells) ** 0.5)
        boards.append([cells[r * side : (r + 1) * side] for r in range(side)])
    return boards


def batch_seconds(boards: list[list[list[int]]], exact: bool, **where: Any) -> list[float]:
    """The seconds solve_many takes over `boards`, each of RUNS runs, and their lengths."""
    import vexilo_solver

    runs = []
    for _ in range(RUNS):
        started = time.perf_counter()
        solutions = list(vexilo_solver.solve_many(boards, exact=exact, **where))
        runs.append(time.perf_counter() - started)
    assert all(solution.shortest for solution in solutions)
    return runs


def on_cluster() -> dict[str, Any]:
    """In a process pinned to CORES: each batch through solve_many on the process's cores (as
    --jobs does) and on a cluster of WORKERS processes started once, side by side."""
    import logging

    import distributed

    figures: dict[str, Any] = {}
    started = time.perf_counter()
    with (
        distributed.LocalCluster(  # type: ignore[no-untyped-call]
            n_workers=WORKERS,
            threads_per_worker=1,
            host="127.0.0.1",
            dashboard_address=None,
            scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
            silence_logs=logging.ERROR,
        ) as cluster,
        distributed.Client(cluster) as client,  # type: ignore[no-untyped-call]
    ):
        figures["start"] = time.perf_counter() - started
        for name, text, exact in (
            ("200 dealt 4x4 boards", lines(DEALT_200), False),
            (f"{EXACT_BOARDS} 5x5 boards, exact", nearest_5x5(), True),
        ):
            boards = boards_of(text)
            figures[name] = {
                "boards": len(boards),
                "jobs": batch_seconds(boards, exact, jobs=WORKERS),
                "cluster": batch_seconds(boards, exact, client=client),
            }
    return figures


def cluster_rows(command: Command) -> None:
    done = subprocess.run(
        ["taskset", "-c", CORES, sys.executable, __file__, "--cluster"],
        capture_output=True,
        text=True,
        env=command.environment,
    )
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip())
    figures = json.loads(done.stdout)
    print(f"  a cluster of {WORKERS} worker processes of a thread each: started in ", end="")
    print(f"{figures.pop('start'):.2f} s; solve_many, the best of {RUNS} runs (the first one's):")
    for name, row in figures.items():
        alone, spread = min(row["jobs"]), min(row["cluster"])
        cost = (spread - alone) / row["boards"] * 1000
        print(
            f"  {name}: jobs={WORKERS} {alone:.2f} s ({row['jobs'][0]:.2f} s); the cluster "
            f"{spread:.2f} s ({row['cluster'][0]:.2f} s): {cost:+.1f} ms a board, "
            f"{alone / spread:.2f}x the one process"
        )


def measure(build: str, cache: str) -> None:
    command = Command(build, cache)
    command.run(["--tables=4", "--tables=5"], "", cores="0-14")
    print("\nBatches (vexilo-solve, pinned with taskset; " + sys.executable + ")")
    jobs_rows(command)
    if importlib.util.find_spec("distributed") is None:
        print("  the cluster's rows need Dask's distributed: left out")
    else:
        cluster_rows(command)


def main() -> None:
    if sys.argv[1] == "--cluster":
        print(json.dumps(on_cluster()))
    elif len(sys.argv) > 2:
        measure(sys.argv[1], sys.argv[2])
    else:
        with tempfile.TemporaryDirectory() as cache:
            measure(sys.argv[1], cache)


if __name__ == "__main__":
    main()
