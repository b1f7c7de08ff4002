"""The solver's part of `make bench`: building and loading the 4x4 databases, the shortest
solutions of 100 fixed dealt boards beside the constructive ones, and every 3x3 position through
solve().

    python bench/solver.py BUILD

runs each measurement in a process of its own, pinned with taskset: the build on two cores, the
rest on one. Prints a table; a line with FAIL for each target missed.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BOARDS = os.path.join(HERE, "boards-4x4.txt")

BUILD_SECONDS = 60
LOAD_SECONDS = 1
MEDIAN_MS = 20
P95_MS = 500
SLOWEST_3X3_MS = 5
# 3x3 positions slower than this are timed again, the best of three, so that a pause of the
# machine or of the interpreter (PyPy's collector and compiler) does not count against them.
RETIME_MS = 1


def boards():
    with open(BOARDS) as lines:
        cells = [[int(word) for word in line.split()] for line in lines if line[0] != "#"]
    return [[row[r * 4 : r * 4 + 4] for r in range(4)] for row in cells]


def build(folder):
    from vexilo_game.solver import PARTITIONS, load_tables

    started = time.perf_counter()
    built = load_tables(4, PARTITIONS[4], folder).built
    return {"seconds": time.perf_counter() - started, "built": built}


def load(folder):
    from vexilo_game.solver import PARTITIONS, load_tables

    best = None
    for _ in range(3):
        started = time.perf_counter()
        built = load_tables(4, PARTITIONS[4], folder).built
        elapsed = time.perf_counter() - started
        assert built == 0, "the databases were not in the cache"
        best = elapsed if best is None else min(best, elapsed)
    return {"seconds": best}


def solve_4x4(folder):
    from vexilo_game import _solver
    from vexilo_game.board import Board
    from vexilo_game.constructive import solve_constructive, without_returns
    from vexilo_game.solver import PARTITIONS, load_tables

    tables = load_tables(4, PARTITIONS[4], folder).tables
    times, nodes, lengths = [], [], []
    constructive_times, constructive_lengths = [], []
    for rows in boards():
        tiles = [cell for row in rows for cell in row]
        started = time.perf_counter()
        moves, searched = _solver.solve(tiles, 4, tables, 0, None)
        times.append(time.perf_counter() - started)
        nodes.append(searched)
        lengths.append(len(moves))
        started = time.perf_counter()
        moves = without_returns(solve_constructive(Board(rows)))
        constructive_times.append(time.perf_counter() - started)
        constructive_lengths.append(len(moves))
    return {
        "times": times,
        "nodes": nodes,
        "lengths": lengths,
        "constructive_times": constructive_times,
        "constructive_lengths": constructive_lengths,
    }


def every_3x3(_):
    from vexilo_game.solver import solve

    goal = (1, 2, 3, 4, 5, 6, 7, 8, 0)
    seen = {goal}
    queue = [goal]
    for tiles in queue:
        blank = tiles.index(0)
        for step in (-3, 3, -1, 1):
            cell = blank + step
            if 0 <= cell < 9 and (step in (-3, 3) or cell // 3 == blank // 3):
                after = list(tiles)
                after[blank], after[cell] = after[cell], 0
                after = tuple(after)
                if after not in seen:
                    seen.add(after)
                    queue.append(after)

    def timed(tiles):
        rows = [list(tiles[:3]), list(tiles[3:6]), list(tiles[6:])]
        started = time.perf_counter()
        solve(rows)
        return time.perf_counter() - started

    took = [timed(tiles) for tiles in queue]
    for i, tiles in enumerate(queue):
        if took[i] > RETIME_MS / 1000:
            took[i] = min(timed(tiles) for _ in range(3))
    return {"positions": len(queue), "slowest": max(took), "mean": statistics.mean(took)}


# --- Sides 6 and up ----------------------------------------------------------------------------

# Mean lengths of the answers to boards dealt by PuzzleCore(n) before the reduction, and the share
# of them that the answers may have now; the time that any answer up to 12x12 may take.
LENGTHS_BEFORE = {6: 385, 8: 729, 12: 1617}
LENGTH_SHARE = 0.6
HINT_SECONDS = 2
# Boards per side, dealt and well mixed.
LARGER_SIDES = {6: (20, 10), 7: (20, 10), 8: (20, 10), 10: (10, 5), 12: (10, 5), 16: (5, 3)}


def mixed_rows(size, draw):
    """A uniformly random board that moves can solve."""
    from vexilo_game.board import Board

    tiles = list(range(size * size))
    draw.shuffle(tiles)
    if not Board([tiles[r * size : (r + 1) * size] for r in range(size)]).is_solvable():
        # Swapping two tiles makes the permutation's parity that of the blank's distance again.
        first, second = [i for i, tile in enumerate(tiles) if tile][:2]
        tiles[first], tiles[second] = tiles[second], tiles[first]
    return [tiles[r * size : (r + 1) * size] for r in range(size)]


def answers(boards, optimal):
    """Mean length, mean manhattan distance, mean and slowest time of find() over `boards`."""
    from vexilo_game.board import Board
    from vexilo_game.solver import find

    lengths, distances, times = [], [], []
    for rows in boards:
        started = time.perf_counter()
        solution = find(rows, optimal)
        times.append(time.perf_counter() - started)
        lengths.append(len(solution.moves))
        distances.append(Board(rows).manhattan())
    return {
        "length": statistics.mean(lengths),
        "manhattan": statistics.mean(distances),
        "mean": statistics.mean(times),
        "slowest": max(times),
    }


def larger(folder):
    """The answers at sides 6 to 16, dealt and well mixed, the 4x4 databases copied from
    `folder` into a cache of this process's own."""
    import random
    import shutil

    import vexilo

    cache = tempfile.mkdtemp()
    shutil.copytree(folder, os.path.join(cache, "vexilo"))
    os.environ["XDG_CACHE_HOME"] = cache
    from vexilo_game.solver import tables_for

    tables_for(4)
    draw = random.Random(6)
    measured = {}
    for size, (dealt, mixed) in LARGER_SIDES.items():
        boards = [vexilo.PuzzleCore(size).get_puzzle() for _ in range(dealt)]
        shuffled = [mixed_rows(size, draw) for _ in range(mixed)]
        measured[size] = {
            "dealt": answers(boards, True),
            "plain": answers(boards, False),
            "mixed": answers(shuffled, True),
        }
    shutil.rmtree(cache)
    return measured


def huge(_):
    """The constructive answers at 256x256 and 1000x1000, dealt, and at 256x256 well mixed."""
    import random

    import vexilo

    measured = {}
    for size in (256, 1000):
        started = time.perf_counter()
        rows = vexilo.PuzzleCore(size).get_puzzle()
        dealing = time.perf_counter() - started
        measured[f"{size} dealt"] = {**answers([rows], True), "dealing": dealing}
    measured["256 mixed"] = answers([mixed_rows(256, random.Random(256))], False)
    return measured


def report_larger(larger, huge):
    print("Sides 6 and up, find(rows), one core (dealt by PuzzleCore(n); well mixed: uniformly")
    print("random solvable boards); lengths in moves against the manhattan distance:")
    for side, rows in larger.items():
        size = int(side)
        dealt, plain, mixed = rows["dealt"], rows["plain"], rows["mixed"]
        print(
            f"  {size}x{size} dealt: {dealt['length']:.0f} moves (manhattan "
            f"{dealt['manhattan']:.0f}; optimal=False {plain['length']:.0f}), mean "
            f"{dealt['mean'] * 1000:.0f} ms; well mixed: {mixed['length']:.0f} moves "
            f"(manhattan {mixed['manhattan']:.0f}), mean {mixed['mean'] * 1000:.0f} ms"
        )
        if size in LENGTHS_BEFORE:
            share = LENGTHS_BEFORE[size] * LENGTH_SHARE
            verdict_line = verdict(dealt["length"], round(share), "moves")
            print(f"    mean dealt length, {LENGTHS_BEFORE[size]} before: {verdict_line}")
        if size <= 12:
            slowest = max(dealt["slowest"], mixed["slowest"])
            print(f"    slowest answer: {verdict(slowest, HINT_SECONDS, 's')}")
    for name, row in huge.items():
        dealing = f"; PuzzleCore and get_puzzle {row['dealing']:.2f} s" if "dealing" in row else ""
        print(
            f"  {name}: {row['length']:.0f} moves (manhattan {row['manhattan']:.0f}) in "
            f"{row['mean']:.2f} s{dealing}"
        )


MEASUREMENTS = {
    "build": build,
    "load": load,
    "solve_4x4": solve_4x4,
    "every_3x3": every_3x3,
    "larger": larger,
    "huge": huge,
}


def measure(build_dir, name, folder, cores):
    """Runs one measurement in a fresh process pinned to `cores`."""
    environment = {**os.environ, "PYTHONPATH": os.pathsep.join([build_dir, ROOT])}
    command = ["taskset", "-c", cores, sys.executable, __file__, "--measure", name, folder]
    output = subprocess.run(
        command, stdout=subprocess.PIPE, env=environment, text=True, check=True
    ).stdout
    return json.loads(output)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def verdict(measured, limit, unit):
    holds = measured <= limit
    return f"{measured:.3g} {unit} (target <= {limit} {unit}) {'pass' if holds else 'FAIL'}"


def report(build_dir):
    with tempfile.TemporaryDirectory() as folder:
        built = measure(build_dir, "build", folder, "0,1")
        loaded = measure(build_dir, "load", folder, "0")
        solved = measure(build_dir, "solve_4x4", folder, "0")
        small = measure(build_dir, "every_3x3", folder, "0")
        larger_sides = measure(build_dir, "larger", folder, "0")
        huge_sides = measure(build_dir, "huge", folder, "0")
        size = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))
    times_ms = [seconds * 1000 for seconds in solved["times"]]
    seconds = sum(solved["times"])
    print(f"\nSolver (one process each, pinned with taskset; {sys.executable})")
    print(f"4x4 databases built on 2 cores: {verdict(built['seconds'], BUILD_SECONDS, 's')}")
    print(f"4x4 databases read from the cache ({size / 2**20:.1f} MiB): ", end="")
    print(verdict(loaded["seconds"], LOAD_SECONDS, "s"))
    median = verdict(statistics.median(times_ms), MEDIAN_MS, "ms")
    print(f"100 dealt 4x4 boards, shortest, one core: median {median}")
    print(f"  95th percentile {verdict(percentile(times_ms, 0.95), P95_MS, 'ms')}")
    states = f"{statistics.median(solved['nodes']):,.0f}".replace(",", " ")
    print(
        f"  slowest {max(times_ms):.0f} ms, mean {statistics.mean(times_ms):.1f} ms; "
        f"{sum(solved['nodes']) / seconds / 1e6:.1f} million states a second, "
        f"median {states} states"
    )
    constructive_ms = statistics.mean(solved["constructive_times"]) * 1000
    print(
        f"  mean length {statistics.mean(solved['lengths']):.2f} moves; constructive: "
        f"{statistics.mean(solved['constructive_lengths']):.2f} moves, "
        f"{constructive_ms:.1f} ms a board"
    )
    print(
        f"every 3x3 position ({small['positions']}): mean {small['mean'] * 1000:.3f} ms, "
        f"slowest {verdict(small['slowest'] * 1000, SLOWEST_3X3_MS, 'ms')}"
    )
    report_larger(larger_sides, huge_sides)


def main():
    if sys.argv[1] == "--measure":
        print(json.dumps(MEASUREMENTS[sys.argv[2]](sys.argv[3])))
    else:
        report(sys.argv[1])


if __name__ == "__main__":
    main()
