"""The solver's part of `make bench`: building and loading the 3x3, 4x4, 5x5 and 6x6 databases
on two cores and on fifteen, the shortest solutions of 100 fixed scrambled 4x4 boards beside the
constructive ones, the hardest 4x4 board, every 3x3 position through solve(), on the 5x5 boards of
boards-5x5.txt (whose shortest lengths the exact search proved) the near-shortest answers within a
second on one, four and fifteen cores and over the quick set, the proofs and the states searched a
second, on the uniformly random 5x5 boards of boards-5x5-mixed.txt the same answers and proofs,
the answers at sides 6 to 16 and beyond, and on the boards of boards-6x6.txt to boards-16x16.txt
the answers within a second without the 6x6 tables (before) and with them (after), side by side.

    python bench/solving.py [--blocks FILE] [--before BUILD] BUILD [NAME ...]

runs each measurement (all, or those named) in a process of its own, pinned with taskset to the
cores it names. Prints a table; a line with FAIL for each target missed; with --blocks, writes
the docs' tables of the figures (figures.py). With --before, a build of the solver as it was, the
measurements of the uniformly random 5x5 boards are also taken with it, on the same cores one
after the other, and shown beside.

Boards: "scrambled" ones come from PuzzleCore(n)'s 1000 random moves of the blank; "mixed" ones
are drawn uniformly among the solvable boards, as the game deals them.
"""

from __future__ import annotations

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from typing import TYPE_CHECKING, Any, Callable, Optional, Sequence

from figures import spaced, table
from figures import write as write_blocks
from timing import quietest_cores

if TYPE_CHECKING:
    # The measurements import what they use as they run.
    import random

# A measurement's figures by name, as they travel from its process as JSON.
Figures = dict[str, Any]
# A board as get_puzzle() gives it.
Rows = list[list[int]]

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BOARDS = os.path.join(HERE, "boards-4x4.txt")
BOARDS_5X5 = os.path.join(HERE, "boards-5x5.txt")
MIXED_5X5 = os.path.join(HERE, "boards-5x5-mixed.txt")
# The sides of the beams' bench files, boards-NxN.txt.
BEAMED_SIDES = (6, 7, 8, 10, 12, 16)

BUILD_SECONDS = 60
LOAD_SECONDS = 1
MEDIAN_MS = 20
P95_MS = 500
SLOWEST_3X3_MS = 5
HARDEST_4X4_SECONDS = 10
BUILD_5X5_SECONDS = 120
BUILD_5X5_PEAK_GB = 2
DISK_5X5_MB = 300
NEAR_MEAN = 1.04
NEAR_WORST = 1.08
# The same on uniformly random boards, which lie farther from the goal.
MIXED_MEAN = 1.02
MIXED_WORST = 1.05
# The uniformly random boards whose proofs the bench times: those of 95 to 104 moves whose proofs
# took at most PROOF_STATES states when the file was made, a few minutes in all on four cores.
PROVEN_FROM = 95
PROVEN_UP_TO = 104
PROOF_STATES = 2e10
# "Within about a second": what a default find() on 5x5 may take, its tables loaded.
NEAR_SLOWEST_SECONDS = 1.1
STATES_MANY_CORES = 120e6
STATES_ONE_CORE = 15e6
PROOF_80_SECONDS = 10
# 3x3 positions slower than this are timed again, the best of three, so that a pause of the
# machine or of the interpreter (PyPy's collector and compiler) does not count against them.
RETIME_MS = 1

ONE = "0"
TWO = "0,1"
FOUR = "0-3"
FIFTEEN = "0-14"
# The hardest 4x4 boards take 80 moves; this one took 90 to 97 s on one thread before the search
# was shared among threads.
HARDEST_4X4 = [[0, 12, 9, 13], [15, 11, 10, 14], [3, 7, 5, 6], [4, 8, 2, 1]]


def boards() -> list[Rows]:
    with open(BOARDS) as lines:
        cells = [[int(word) for word in line.split()] for line in lines if line[0] != "#"]
    return [[row[r * 4 : r * 4 + 4] for r in range(4)] for row in cells]


def boards_5x5(path: str = BOARDS_5X5) -> list[tuple[list[int], int]]:
    """(tiles, shortest length) of each board of a file of 5x5 boards: boards-5x5.txt, or
    boards-5x5-mixed.txt, whose lines also say how the board was dealt."""
    found: list[tuple[list[int], int]] = []
    with open(path) as lines:
        for line in lines:
            if line[0] != "#":
                cells, length = line.split("|")[:2]
                found.append(([int(word) for word in cells.split()], int(length)))
    return found


def peak_memory() -> int:
    """The process's peak resident memory, in bytes."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def folder_size(folder: str, side: Optional[int] = None) -> int:
    """The bytes of the files in `folder`, or of those of the databases of one side."""
    names = os.listdir(folder)
    if side is not None:
        names = [name for name in names if name.startswith(f"pattern-{side}x{side}-")]
    return sum(os.path.getsize(os.path.join(folder, name)) for name in names)


def build(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS, load_tables

    started = time.perf_counter()
    built = load_tables(4, PARTITIONS[4], folder).built
    return {"seconds": time.perf_counter() - started, "built": built}


def best_load(side: int, groups: Sequence[Sequence[int]], folder: str) -> float:
    from vexilo_solver._tables import load_tables

    best: Optional[float] = None
    for _ in range(3):
        started = time.perf_counter()
        built = load_tables(side, groups, folder).built
        elapsed = time.perf_counter() - started
        assert built == 0, "the databases were not in the cache"
        best = elapsed if best is None else min(best, elapsed)
    assert best is not None
    return best


def load(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS

    return {"seconds": best_load(4, PARTITIONS[4], folder)}


def solve_4x4(folder: str) -> Figures:
    from vexilo_solver import Board, _solver
    from vexilo_solver._constructive import construct, without_returns
    from vexilo_solver._tables import PARTITIONS, load_tables

    tables = load_tables(4, PARTITIONS[4], folder).tables
    times: list[float] = []
    nodes: list[int] = []
    lengths: list[int] = []
    constructive_times: list[float] = []
    constructive_lengths: list[int] = []
    for rows in boards():
        tiles = [cell for row in rows for cell in row]
        started = time.perf_counter()
        found, searched, _, _ = _solver.solve(tiles, 4, tables, 0, None, 1)
        times.append(time.perf_counter() - started)
        assert found is not None
        nodes.append(searched)
        lengths.append(len(found))
        started = time.perf_counter()
        constructed = construct(Board(rows))
        assert constructed is not None
        moves = without_returns(constructed)
        constructive_times.append(time.perf_counter() - started)
        constructive_lengths.append(len(moves))
    return {
        "times": times,
        "nodes": nodes,
        "lengths": lengths,
        "constructive_times": constructive_times,
        "constructive_lengths": constructive_lengths,
    }


def hardest_4x4(folder: str) -> Figures:
    from vexilo_solver import _solver
    from vexilo_solver._tables import PARTITIONS, load_tables

    tables = load_tables(4, PARTITIONS[4], folder).tables
    tiles = [cell for row in HARDEST_4X4 for cell in row]
    started = time.perf_counter()
    moves, searched, shortest, _ = _solver.solve(tiles, 4, tables, 0, None)
    assert moves is not None and shortest
    return {"seconds": time.perf_counter() - started, "states": searched, "length": len(moves)}


def every_3x3(_: str) -> Figures:
    from vexilo_solver import solve

    goal = (1, 2, 3, 4, 5, 6, 7, 8, 0)
    seen: set[tuple[int, ...]] = {goal}
    queue: list[tuple[int, ...]] = [goal]
    for tiles in queue:
        blank = tiles.index(0)
        for step in (-3, 3, -1, 1):
            cell = blank + step
            if 0 <= cell < 9 and (step in (-3, 3) or cell // 3 == blank // 3):
                moved = list(tiles)
                moved[blank], moved[cell] = moved[cell], 0
                after = tuple(moved)
                if after not in seen:
                    seen.add(after)
                    queue.append(after)

    def timed(tiles: tuple[int, ...]) -> float:
        rows = [list(tiles[:3]), list(tiles[3:6]), list(tiles[6:])]
        started = time.perf_counter()
        solve(rows)
        return time.perf_counter() - started

    took = [timed(tiles) for tiles in queue]
    for i, tiles in enumerate(queue):
        if took[i] > RETIME_MS / 1000:
            took[i] = min(timed(tiles) for _ in range(3))
    return {"positions": len(queue), "slowest": max(took), "mean": statistics.mean(took)}


def build_5x5(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS, load_tables

    started = time.perf_counter()
    built = load_tables(5, PARTITIONS[5], folder).built
    return {"seconds": time.perf_counter() - started, "built": built, "peak": peak_memory()}


def built_afresh(side: int, groups: Sequence[Sequence[int]], folder: str) -> Figures:
    """A build of `groups` into an empty folder of its own, gone afterwards: its seconds and the
    bytes it kept."""
    from vexilo_solver._tables import load_tables

    fresh = tempfile.mkdtemp(dir=folder)
    try:
        started = time.perf_counter()
        load_tables(side, groups, fresh)
        return {"seconds": time.perf_counter() - started, "bytes": folder_size(fresh)}
    finally:
        shutil.rmtree(fresh)


def build_3x3(_: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS, load_tables

    started = time.perf_counter()
    load_tables(3, PARTITIONS[3], None)
    return {"seconds": time.perf_counter() - started}


def build_4x4_many(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS

    return built_afresh(4, PARTITIONS[4], folder)


def quick_5x5_two(folder: str) -> Figures:
    from vexilo_solver._tables import QUICK_5X5

    return built_afresh(5, QUICK_5X5, folder)


def build_5x5_two(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS

    return built_afresh(5, PARTITIONS[5], folder)


# --- Sides 6 and up ----------------------------------------------------------------------------

# Mean lengths of the answers to boards scrambled by PuzzleCore(n) before the reduction (make bench
# on 2026-12-19), and the share of them that the answers may have now; the time that any answer up
# to 12x12 may take.
LENGTHS_BEFORE = {6: 385, 8: 729, 12: 1617}
LENGTH_SHARE = 0.6
HINT_SECONDS = 2
# Boards per side, scrambled and mixed, where the side has no file of boards.
LARGER_SIDES = {6: (20, 10), 7: (20, 10), 8: (20, 10), 10: (10, 5), 12: (10, 5), 16: (5, 3)}


def mixed_rows(size: int, draw: random.Random) -> Rows:
    """A uniformly random board that moves can solve."""
    from vexilo_solver import Board

    tiles = list(range(size * size))
    draw.shuffle(tiles)
    if not Board([tiles[r * size : (r + 1) * size] for r in range(size)]).is_solvable():
        # Swapping two tiles makes the permutation's parity that of the blank's distance again.
        first, second = [i for i, tile in enumerate(tiles) if tile][:2]
        tiles[first], tiles[second] = tiles[second], tiles[first]
    return [tiles[r * size : (r + 1) * size] for r in range(size)]


def larger_boards(
    size: int, scrambled: int, mixed: int, draw: random.Random
) -> tuple[list[Rows], list[Rows]]:
    """Boards of a side: those of bench/boards-NxN.txt where it exists, as it says how each was
    made (by PuzzleCore(n), "dealt" or "scrambled", or "mixed"), else `scrambled` boards of
    PuzzleCore(size) and `mixed` ones drawn by `draw`."""
    import vexilo

    path = os.path.join(HERE, f"boards-{size}x{size}.txt")
    if not os.path.exists(path):
        made = [vexilo.PuzzleCore(size).get_puzzle() for _ in range(scrambled)]
        return made, [mixed_rows(size, draw) for _ in range(mixed)]
    kinds: dict[str, list[Rows]] = {"dealt": [], "scrambled": [], "mixed": []}
    with open(path) as lines:
        for line in lines:
            if line[0] != "#":
                cells, how = line.split("|")
                tiles = [int(word) for word in cells.split()]
                rows = [tiles[r * size : (r + 1) * size] for r in range(size)]
                kinds[how.split()[0]].append(rows)
    return kinds["dealt"] + kinds["scrambled"], kinds["mixed"]


def answers(boards: Sequence[Rows], optimal: bool) -> Figures:
    """Mean length, mean manhattan distance, mean and slowest time of find() over `boards`."""
    from vexilo_solver import Board, find

    lengths: list[int] = []
    distances: list[int] = []
    times: list[float] = []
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


def larger(folder: str) -> dict[int, Figures]:
    """The answers at sides 6 to 16, scrambled and mixed, the tables copied from `folder` into
    a cache of this process's own."""
    import random

    import vexilo

    cache = tempfile.mkdtemp()
    shutil.copytree(folder, os.path.join(cache, "vexilo"))
    os.environ["XDG_CACHE_HOME"] = cache
    from vexilo_solver import find

    # The tables that end a reduction, made outside the time taken.
    find(vexilo.PuzzleCore(5).get_puzzle())
    draw = random.Random(6)
    measured: dict[int, Figures] = {}
    for size, (scrambled, mixed) in LARGER_SIDES.items():
        boards, shuffled = larger_boards(size, scrambled, mixed, draw)
        measured[size] = {
            "scrambled": answers(boards, True),
            "plain": answers(boards, False),
            "mixed": answers(shuffled, True),
            "boards": (len(boards), len(shuffled)),
        }
    shutil.rmtree(cache)
    return measured


def huge(_: str) -> dict[str, Figures]:
    """The constructive answers at 256x256 and 1000x1000, scrambled, and at 256x256 mixed."""
    import random

    import vexilo

    measured: dict[str, Figures] = {}
    for size in (256, 1000):
        started = time.perf_counter()
        rows = vexilo.PuzzleCore(size).get_puzzle()
        dealing = time.perf_counter() - started
        measured[f"{size} scrambled"] = {**answers([rows], True), "dealing": dealing}
    measured["256 mixed"] = answers([mixed_rows(256, random.Random(256))], False)
    return measured


def report_larger(larger: Figures, huge: Figures) -> None:
    print("Sides 6 and up, find(rows), one core (scrambled: by PuzzleCore(n); mixed: uniformly")
    print("random solvable boards); lengths in moves against the manhattan distance:")
    for side, rows in larger.items():
        size = int(side)
        scrambled, plain, mixed = rows["scrambled"], rows["plain"], rows["mixed"]
        print(
            f"  {size}x{size} scrambled: {scrambled['length']:.0f} moves (manhattan "
            f"{scrambled['manhattan']:.0f}; optimal=False {plain['length']:.0f}), mean "
            f"{scrambled['mean'] * 1000:.0f} ms; mixed: {mixed['length']:.0f} moves "
            f"(manhattan {mixed['manhattan']:.0f}), mean {mixed['mean'] * 1000:.0f} ms"
        )
        if size in LENGTHS_BEFORE:
            share = LENGTHS_BEFORE[size] * LENGTH_SHARE
            verdict_line = verdict(scrambled["length"], round(share), "moves")
            print(f"    mean scrambled length, {LENGTHS_BEFORE[size]} before: {verdict_line}")
        if size <= 12:
            slowest = max(scrambled["slowest"], mixed["slowest"])
            print(f"    slowest answer: {verdict(slowest, HINT_SECONDS, 's')}")
    for name, row in huge.items():
        dealing = f"; PuzzleCore and get_puzzle {row['dealing']:.2f} s" if "dealing" in row else ""
        print(
            f"  {name}: {row['length']:.0f} moves (manhattan {row['manhattan']:.0f}) in "
            f"{row['mean']:.2f} s{dealing}"
        )


def load_5x5(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS

    return {"seconds": best_load(5, PARTITIONS[5], folder)}


def quick_5x5(folder: str) -> Figures:
    from vexilo_solver._tables import QUICK_5X5, load_tables

    quick = os.path.join(folder, "quick")
    started = time.perf_counter()
    load_tables(5, QUICK_5X5, quick)
    return {"seconds": time.perf_counter() - started, "bytes": folder_size(quick)}


def near_5x5(folder: str) -> Figures:
    """find() on each 5x5 board as a caller gets it: about a second, every core it may run on."""
    from vexilo_solver import tables_for

    tables_for(5)
    return near_answers()


def near_5x5_quick(folder: str) -> Figures:
    """The same over the quick set, in a cache of this process's own that holds that alone."""
    cache = tempfile.mkdtemp()
    shutil.copytree(os.path.join(folder, "quick"), os.path.join(cache, "vexilo"))
    os.environ["XDG_CACHE_HOME"] = cache
    from vexilo_solver import tables_ready

    assert not tables_ready(5)
    try:
        return near_answers()
    finally:
        shutil.rmtree(cache)


def near_answers(path: str = BOARDS_5X5) -> Figures:
    """find() on each board of a file of 5x5 boards: every answer played, its length against the
    shortest, its bound below it, and a claim of the shortest held to it."""
    from vexilo_solver import Board, _solver, find

    ratios: list[float] = []
    times: list[float] = []
    gaps: list[int] = []
    proven = 0
    for tiles, length in boards_5x5(path):
        rows = [tiles[r * 5 : r * 5 + 5] for r in range(5)]
        started = time.perf_counter()
        solution = find(rows)
        times.append(time.perf_counter() - started)
        assert _solver.solves(Board(rows).packed(), 5, solution.moves)
        assert length <= len(solution.moves) and solution.bound <= length
        assert not solution.shortest or len(solution.moves) == length
        ratios.append(len(solution.moves) / length)
        gaps.append(length - solution.bound)
        proven += solution.shortest
    return {"ratios": ratios, "times": times, "proven": proven, "gaps": gaps}


def mixed(folder: str) -> Figures:
    """find() on each uniformly random 5x5 board as a caller gets it: about a second, every core
    it may run on."""
    from vexilo_solver import tables_for

    tables_for(5)
    return near_answers(MIXED_5X5)


def proven_mixed() -> list[tuple[list[int], int]]:
    """(tiles, shortest length) of the uniformly random boards whose proofs the bench times."""
    chosen: list[tuple[list[int], int]] = []
    with open(MIXED_5X5) as lines:
        for line in lines:
            if line[0] != "#":
                cells, length, _, states = line.split("|")
                if PROVEN_FROM <= int(length) <= PROVEN_UP_TO:
                    if int(states.split()[0]) <= PROOF_STATES:
                        chosen.append(([int(word) for word in cells.split()], int(length)))
    return chosen


def mixed_proofs(folder: str) -> Figures:
    """The proven shortest of the uniformly random boards of proven_mixed(), every core the
    process may run on."""
    from vexilo_solver import Board, _solver, tables_for

    tables = tables_for(5)
    proofs: list[tuple[int, float, int]] = []
    for tiles, length in proven_mixed():
        started = time.perf_counter()
        moves, searched, shortest, _ = _solver.solve(tiles, 5, tables, 0, None)
        took = time.perf_counter() - started
        rows = [tiles[r * 5 : r * 5 + 5] for r in range(5)]
        assert moves is not None and shortest and len(moves) == length
        assert _solver.solves(Board(rows).packed(), 5, moves)
        proofs.append((length, took, searched))
    return {"proofs": proofs}


def exact_5x5(folder: str) -> Figures:
    """The proven shortest of each board 78 to 82 moves from the goal."""
    from vexilo_solver import _solver, tables_for

    tables = tables_for(5)
    proofs: list[tuple[int, float, int]] = []
    for tiles, length in boards_5x5():
        if 78 <= length <= 82:
            started = time.perf_counter()
            moves, searched, shortest, _ = _solver.solve(tiles, 5, tables, 0, None)
            assert moves is not None and shortest and len(moves) == length
            proofs.append((length, time.perf_counter() - started, searched))
    return {"proofs": proofs}


def states_5x5(folder: str) -> Figures:
    """States a second of the exact search on one core: the proof of a board 82 moves away."""
    from vexilo_solver import _solver, tables_for

    tables = tables_for(5)
    tiles, length = next(board for board in boards_5x5() if board[1] == 82)
    started = time.perf_counter()
    moves, searched, _, _ = _solver.solve(tiles, 5, tables, 0, None, 1)
    assert moves is not None and len(moves) == length
    return {"seconds": time.perf_counter() - started, "states": searched}


# --- The beams: 6x6 to 16x16 --------------------------------------------------------------------

BUILD_6X6_SECONDS = 60
BUILD_6X6_PEAK_GB = 2
# Mean length over the mean manhattan distance, dealt and mixed, by side; above 8x8, the share of
# the mean length before (the same boards without the 6x6 tables) that the answers may have.
BEAM_RATIOS = {6: (1.42, 1.49), 7: (1.60, 1.54), 8: (1.77, 1.66)}
BEAM_SHARES = {10: (0.75, 0.68), 12: (0.75, 0.68), 16: (0.75, 0.68)}
BEAM_SLOWEST_SECONDS = 1.2
BEAM_MEMORY_GB = 1
STOP_SECONDS = 0.2


def beam_boards(side: int) -> dict[str, list[Rows]]:
    """The dealt and the mixed boards of boards-NxN.txt."""
    kinds: dict[str, list[Rows]] = {"dealt": [], "mixed": []}
    with open(os.path.join(HERE, f"boards-{side}x{side}.txt")) as lines:
        for line in lines:
            if line[0] != "#":
                cells, made = line.split("|")
                tiles = [int(word) for word in cells.split()]
                rows = [tiles[r * side : (r + 1) * side] for r in range(side)]
                kinds[made.split()[0]].append(rows)
    return kinds


def build_6x6(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS, load_tables

    started = time.perf_counter()
    built = load_tables(6, PARTITIONS[6], folder).built
    return {"seconds": time.perf_counter() - started, "built": built, "peak": peak_memory()}


def load_6x6(folder: str) -> Figures:
    from vexilo_solver._tables import PARTITIONS

    return {"seconds": best_load(6, PARTITIONS[6], folder)}


def beamed_answers(folder: str, six: bool) -> Figures:
    """find(rows, threads=4) on every board of the beams' bench files, as a caller gets it: about
    a second, every answer played; with the tables of `folder`, less the 6x6 ones unless `six`."""
    import shutil

    cache = tempfile.mkdtemp()
    kept = os.path.join(cache, "vexilo")
    shutil.copytree(folder, kept, ignore=None if six else shutil.ignore_patterns("pattern-6x6-*"))
    os.environ["XDG_CACHE_HOME"] = cache
    from vexilo_solver import Board, _solver, find, tables_used

    measured: Figures = {}
    for side in BEAMED_SIDES:
        tables_used(side, False)  # loaded outside the time taken
        for kind, boards in beam_boards(side).items():
            lengths: list[int] = []
            distances: list[int] = []
            times: list[float] = []
            for rows in boards:
                started = time.perf_counter()
                solution = find(rows, threads=4)
                times.append(time.perf_counter() - started)
                board = Board(rows)
                assert _solver.solves(board.packed(), side, solution.moves)
                assert board.manhattan() <= solution.bound <= len(solution.moves)
                lengths.append(len(solution.moves))
                distances.append(board.manhattan())
            measured[f"{side} {kind}"] = {
                "length": statistics.mean(lengths),
                "worst": max(lengths),
                "manhattan": statistics.mean(distances),
                "slowest": max(times),
            }
    measured["peak"] = peak_memory()
    if six:
        measured["stop"] = stop_latency(beam_boards(16)["mixed"][0])
    shutil.rmtree(cache)
    return measured


def stop_latency(rows: Rows) -> float:
    """How long after its stop flag is set a long search of `rows` raises Cancelled."""
    import threading

    from vexilo_solver import Cancelled, Stop, find

    stop = Stop()
    ended: list[float] = []

    def search() -> None:
        try:
            find(rows, stop=stop, threads=4, seconds=30)
        except Cancelled:
            ended.append(time.perf_counter())

    worker = threading.Thread(target=search)
    worker.start()
    time.sleep(0.5)
    stopped = time.perf_counter()
    stop.set()
    worker.join()
    return ended[0] - stopped


def beams_before(folder: str) -> Figures:
    return beamed_answers(folder, False)


def beams_after(folder: str) -> Figures:
    return beamed_answers(folder, True)


def report_beams(figures: dict[str, Figures], size: int) -> None:
    built, loaded = figures["build_6x6"], figures["load_6x6"]
    before, after = figures["beams_before"], figures["beams_after"]
    build = verdict(built["seconds"], BUILD_6X6_SECONDS, "s")
    print(f"6x6 databases (7 groups of 5) built on 15 cores: {build}")
    print(f"  peak memory {verdict(built['peak'] / 2**30, BUILD_6X6_PEAK_GB, 'GiB')}")
    read = verdict(loaded["seconds"], LOAD_SECONDS, "s")
    print(f"  on disk {size / 2**20:.1f} MiB; read from the cache: {read}")
    print("Sides 6 to 16, find(rows, threads=4), 4 cores, about 1 s each, every answer played;")
    print("mean length (worst) against the mean manhattan distance, before: without the 6x6 tables")
    for side in BEAMED_SIDES:
        for k, kind in enumerate(("dealt", "mixed")):
            was, now = before[f"{side} {kind}"], after[f"{side} {kind}"]
            print(
                f"  {side}x{side} {kind} (manhattan {now['manhattan']:.1f}): before "
                f"{was['length']:.1f} ({was['worst']}), after {now['length']:.1f} ({now['worst']})"
            )
            if side in BEAM_RATIOS:
                ratio = now["length"] / now["manhattan"]
                print(f"    length / manhattan {verdict(ratio, BEAM_RATIOS[side][k], '')}")
            else:
                share = now["length"] / was["length"]
                print(f"    after / before {verdict(share, BEAM_SHARES[side][k], 'x')}")
    slowest = max(row["slowest"] for name, row in after.items() if " " in name)
    print(f"  slowest answer {verdict(slowest, BEAM_SLOWEST_SECONDS, 's')}")
    print(
        f"  peak memory, the 6x6 tables in: {verdict(after['peak'] / 2**30, BEAM_MEMORY_GB, 'GiB')}"
    )
    print(f"  stopped {verdict(after['stop'], STOP_SECONDS, 's')} after its flag was set")


# Each measurement and the cores it runs on, in the order they run: the 5x5 builds come before
# what reads the tables they leave in the folder.
MEASUREMENTS: dict[str, tuple[Callable[[str], object], str]] = {
    "build": (build, TWO),
    "load": (load, ONE),
    "solve_4x4": (solve_4x4, ONE),
    "hardest_4x4": (hardest_4x4, FIFTEEN),
    "every_3x3": (every_3x3, ONE),
    "build_3x3": (build_3x3, ONE),
    "build_4x4_many": (build_4x4_many, FIFTEEN),
    "larger": (larger, ONE),
    "huge": (huge, ONE),
    "build_5x5": (build_5x5, FIFTEEN),
    "load_5x5": (load_5x5, ONE),
    "quick_5x5": (quick_5x5, FIFTEEN),
    "quick_5x5_two": (quick_5x5_two, TWO),
    "build_5x5_two": (build_5x5_two, TWO),
    "near_5x5": (near_5x5, FOUR),
    "near_5x5_one": (near_5x5, ONE),
    "near_5x5_many": (near_5x5, FIFTEEN),
    "near_5x5_quick": (near_5x5_quick, FOUR),
    "exact_5x5": (exact_5x5, FIFTEEN),
    "states_5x5": (states_5x5, ONE),
    "build_6x6": (build_6x6, FIFTEEN),
    "load_6x6": (load_6x6, ONE),
    "beams_before": (beams_before, FOUR),
    "beams_after": (beams_after, FOUR),
    "mixed": (mixed, FOUR),
    "mixed_proofs": (mixed_proofs, FOUR),
}
# The measurements also taken with the solver as it was, when the bench is given that build: on
# the same four cores, the quietest as they start, one process after the other.
BEFORE_AND_AFTER = ("mixed", "mixed_proofs")
# The measurements that the 5x5 report reads.
PARTS_5X5 = ("build_5x5", "load_5x5", "quick_5x5", "near_5x5", "exact_5x5", "states_5x5")


def measure(build_dir: str, name: str, folder: str, cores: Optional[str] = None) -> Figures:
    """Runs one measurement in a fresh process pinned to its cores (or to `cores`), with `folder`
    as its cache."""
    environment = {
        **os.environ,
        "PYTHONPATH": os.pathsep.join([build_dir, ROOT]),
        "XDG_CACHE_HOME": os.path.dirname(folder),
    }
    taken = cores or MEASUREMENTS[name][1]
    command = ["taskset", "-c", taken, sys.executable, __file__, "--measure", name, folder]
    output = subprocess.run(
        command, stdout=subprocess.PIPE, env=environment, text=True, check=True
    ).stdout
    figures: Figures = json.loads(output)
    return figures


def percentile(values: Sequence[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def verdict(measured: float, limit: float, unit: str, at_least: bool = False) -> str:
    holds = measured >= limit if at_least else measured <= limit
    sign = ">=" if at_least else "<="
    return f"{measured:.3g} {unit} (target {sign} {limit} {unit}) {'pass' if holds else 'FAIL'}"


def report_4x4(
    built: Figures, loaded: Figures, solved: Figures, hardest: Figures, small: Figures, size: int
) -> None:
    times_ms = [seconds * 1000 for seconds in solved["times"]]
    seconds = sum(solved["times"])
    print(f"4x4 databases built on 2 cores: {verdict(built['seconds'], BUILD_SECONDS, 's')}")
    print(f"4x4 databases read from the cache ({size / 2**20:.1f} MiB): ", end="")
    print(verdict(loaded["seconds"], LOAD_SECONDS, "s"))
    median = verdict(statistics.median(times_ms), MEDIAN_MS, "ms")
    print(f"100 scrambled 4x4 boards, shortest, one core: median {median}")
    print(f"  95th percentile {verdict(percentile(times_ms, 0.95), P95_MS, 'ms')}")
    states = spaced(statistics.median(solved["nodes"]))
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
    rate = hardest["states"] / hardest["seconds"] / 1e6
    print(
        f"the hardest 4x4 board ({hardest['length']} moves), 15 cores: "
        f"{verdict(hardest['seconds'], HARDEST_4X4_SECONDS, 's')}; "
        f"{rate:.0f} million states a second"
    )
    print(
        f"every 3x3 position ({small['positions']}): mean {small['mean'] * 1000:.3f} ms, "
        f"slowest {verdict(small['slowest'] * 1000, SLOWEST_3X3_MS, 'ms')}"
    )


def report_5x5(figures: dict[str, Figures], size: int) -> None:
    built, loaded, quick = figures["build_5x5"], figures["load_5x5"], figures["quick_5x5"]
    near, exact, one = figures["near_5x5"], figures["exact_5x5"], figures["states_5x5"]
    build = verdict(built["seconds"], BUILD_5X5_SECONDS, "s")
    print(f"5x5 databases (6-6-6-6) built on 15 cores: {build}")
    print(f"  peak memory {verdict(built['peak'] / 2**30, BUILD_5X5_PEAK_GB, 'GiB')}")
    print(f"  on disk {verdict(size / 2**20, DISK_5X5_MB, 'MiB')}")
    print(f"  read from the cache: {verdict(loaded['seconds'], LOAD_SECONDS, 's')}")
    print(
        f"  the quick set (5-5-5-5-4): built in {quick['seconds']:.1f} s on 15 cores, "
        f"{quick['bytes'] / 2**20:.1f} MiB"
    )
    ratios = near["ratios"]
    print(f"{len(ratios)} 5x5 boards 70-90 moves from the goal, find(), 4 cores, about 1 s each:")
    print(f"  mean {verdict(statistics.mean(ratios), NEAR_MEAN, 'x the shortest')}")
    print(f"  worst {verdict(max(ratios), NEAR_WORST, 'x the shortest')}")
    print(
        f"  slowest {verdict(max(near['times']), NEAR_SLOWEST_SECONDS, 's')}; "
        f"{near['proven']} proven shortest"
    )
    proofs = exact["proofs"]
    slowest = max(seconds for _, seconds, _ in proofs)
    rate = sum(states for *_, states in proofs) / sum(seconds for _, seconds, _ in proofs)
    lengths = ", ".join(f"{length} in {seconds:.1f} s" for length, seconds, _ in proofs)
    print(f"the proven shortest of the 5x5 boards 78-82 moves away, 15 cores: {lengths}")
    print(f"  slowest {verdict(slowest, PROOF_80_SECONDS, 's')}")
    many = verdict(rate / 1e6, STATES_MANY_CORES / 1e6, "million", True)
    print(f"  states a second, 15 cores: {many}")
    one_rate = one["states"] / one["seconds"]
    print(f"  one core: {verdict(one_rate / 1e6, STATES_ONE_CORE / 1e6, 'million', True)}")


def took(seconds: float) -> str:
    """A time as the docs write it."""
    if seconds < 0.01:
        return f"{seconds * 1000:.1f} ms"
    if seconds < 1:
        return f"{seconds * 1000:.0f} ms"
    return f"{seconds:.1f} s" if seconds < 120 else f"{seconds / 60:.1f} min"


def mib(count: float) -> str:
    return f"{count / 2**20:.1f} MiB" if count < 100 * 2**20 else f"{count / 2**20:.0f} MiB"


def millions(count: float) -> str:
    if count < 1e6:
        return spaced(count)
    return f"{count / 1e6:.0f} million" if count >= 1e7 else f"{count / 1e6:.1f} million"


def figures_block(figures: dict[str, Figures], size_4x4: int, size_5x5: int) -> str:
    """solver.md's table of the figures and their targets."""
    built, loaded, solved = figures["build"], figures["load"], figures["solve_4x4"]
    hardest, small = figures["hardest_4x4"], figures["every_3x3"]
    built_5, loaded_5, quick = figures["build_5x5"], figures["load_5x5"], figures["quick_5x5"]
    near, exact, one = figures["near_5x5"], figures["exact_5x5"], figures["states_5x5"]
    times_ms = [seconds * 1000 for seconds in solved["times"]]
    proofs = exact["proofs"]
    rate = sum(states for *_, states in proofs) / sum(seconds for _, seconds, _ in proofs)
    board = str(HARDEST_4X4).replace(" ", "")
    rows = [
        ("building the three 4×4 databases, 2 cores", took(built["seconds"]), "≤ 60 s"),
        (f"reading them from the cache ({mib(size_4x4)})", took(loaded["seconds"]), "≤ 1 s"),
        (
            "100 scrambled 4×4 boards (`bench/boards-4x4.txt`), one core: median",
            f"{statistics.median(times_ms):.1f} ms",
            f"≤ {MEDIAN_MS} ms",
        ),
        ("95th percentile", f"{percentile(times_ms, 0.95):.0f} ms", f"≤ {P95_MS} ms"),
        (
            f"the hardest 4×4 board, {hardest['length']} moves, `{board}`, 15 cores",
            took(hardest["seconds"]),
            f"≤ {HARDEST_4X4_SECONDS} s",
        ),
        (
            f"every 3×3 position ({spaced(small['positions'])}) through `solve()`: slowest",
            f"{small['slowest'] * 1000:.2f} ms",
            f"≤ {SLOWEST_3X3_MS} ms",
        ),
        ("building the 6-6-6-6 5×5 databases, 15 cores", took(built_5["seconds"]), "≤ 120 s"),
        ("peak memory while building them", f"{built_5['peak'] / 2**30:.2f} GiB", "≤ 2 GiB"),
        ("their size on disk", mib(size_5x5), f"≤ {DISK_5X5_MB} MiB"),
        ("reading them from the cache", took(loaded_5["seconds"]), "≤ 1 s"),
        ("the quick 5×5 set, 15 cores", f"{took(quick['seconds'])}, {mib(quick['bytes'])}", ""),
        (
            f"{len(near['ratios'])} 5×5 boards 70–90 moves away, `find()` on 4 cores: mean × the "
            "shortest",
            f"{statistics.mean(near['ratios']):.3f}",
            f"≤ {NEAR_MEAN}",
        ),
        ("worst × the shortest", f"{max(near['ratios']):.3f}", f"≤ {NEAR_WORST}"),
        ("slowest answer", took(max(near["times"])), f"≤ {NEAR_SLOWEST_SECONDS} s"),
        (
            "their proofs (the boards 78–82 moves away), 15 cores: slowest",
            took(max(seconds for _, seconds, _ in proofs)),
            f"≤ {PROOF_80_SECONDS} s",
        ),
        (
            "states a second of the exact 5×5 search, 15 cores",
            millions(rate),
            f"≥ {millions(STATES_MANY_CORES)}",
        ),
        ("one core", millions(one["states"] / one["seconds"]), f"≥ {millions(STATES_ONE_CORE)}"),
    ]
    return table(["what", "measured", "target"], rows, (1, 2))


def tables_block(figures: dict[str, Figures], size_4x4: int, size_5x5: int) -> str:
    """README's table of the solver's tables: what they are, their size, their first build."""
    rows = [
        (
            "3×3",
            "two groups of four, kept in memory",
            "64 KiB",
            f"{took(figures['build_3x3']['seconds'])} on one core",
            "",
        ),
        (
            "4×4",
            "6-6-3",
            mib(size_4x4),
            took(figures["build"]["seconds"]),
            took(figures["build_4x4_many"]["seconds"]),
        ),
        (
            "5×5, quick",
            "5-5-5-5-4, until the strongest are kept; also the last square of sides 6 to 16",
            mib(figures["quick_5x5"]["bytes"]),
            took(figures["quick_5x5_two"]["seconds"]),
            took(figures["quick_5x5"]["seconds"]),
        ),
        (
            "5×5",
            "6-6-6-6, by `tables_for(5)` or for the proven shortest",
            mib(size_5x5),
            took(figures["build_5x5_two"]["seconds"]),
            took(figures["build_5x5"]["seconds"]),
        ),
    ]
    header = ["side", "tables", "size", "first build, 2 cores", "15 cores"]
    return table(header, rows, (2, 3, 4))


def near_block(figures: dict[str, Figures]) -> str:
    """solver.md's table of the near-shortest answers within a second on 5x5."""
    runs = [
        ("1 s, one thread", "near_5x5_one"),
        ("1 s, 4 threads", "near_5x5"),
        ("1 s, 15 threads", "near_5x5_many"),
        ("1 s, 4 threads, the quick set", "near_5x5_quick"),
    ]
    rows = []
    for label, name in runs:
        ratios = figures[name]["ratios"]
        proven = f"{figures[name]['proven']} of {len(ratios)}"
        rows.append((label, f"{statistics.mean(ratios):.3f}", f"{max(ratios):.3f}", proven))
    header = ["run", "mean × shortest", "worst × shortest", "proven shortest"]
    return table(header, rows, (1, 2, 3))


def larger_block(larger: Figures, huge: Figures) -> str:
    """solver.md's table of the answers at sides 6 to 16, and beyond."""
    rows = []
    for side, measured in larger.items():
        size = int(side)
        scrambled, plain, mixed = measured["scrambled"], measured["plain"], measured["mixed"]
        rows.append(
            (
                f"{size}×{size}",
                f"{spaced(scrambled['length'])} ({spaced(scrambled['manhattan'])})",
                spaced(LENGTHS_BEFORE[size]) if size in LENGTHS_BEFORE else "",
                spaced(plain["length"]),
                took(scrambled["mean"]),
                f"{spaced(mixed['length'])} ({spaced(mixed['manhattan'])})",
                took(mixed["mean"]),
                "{} + {}".format(*measured["boards"]),
            )
        )
    header = [
        "side",
        "scrambled: moves (manhattan)",
        "before",
        "`optimal=False`",
        "mean time",
        "mixed: moves (manhattan)",
        "mean time",
        "boards",
    ]
    lines = [table(header, rows, (1, 2, 3, 4, 5, 6, 7)), ""]
    for name, row in huge.items():
        side, kind = name.split()
        made = f" by `PuzzleCore({side})`" if kind == "scrambled" else ""
        making = (
            f" (making and reading it, {took(row['dealing'])} more)" if "dealing" in row else ""
        )
        lines.append(
            f"- a {side}×{side} board {kind}{made}: {spaced(row['length'])} moves (manhattan "
            f"{spaced(row['manhattan'])}) in {took(row['mean'])}{making}"
        )
    return "\n".join(lines)


def summary_block(figures: dict[str, Figures]) -> str:
    """README's few figures of the solver."""
    solved, near = figures["solve_4x4"], figures["near_5x5"]
    times_ms = [seconds * 1000 for seconds in solved["times"]]
    twelve = figures["larger"]["12"]["scrambled"]
    huge = figures["huge"]["1000 scrambled"]
    rows = [
        (
            "100 scrambled 4×4, one core",
            "shortest",
            f"{statistics.mean(solved['lengths']):.1f}",
            f"median {statistics.median(times_ms):.1f} ms, 95th percentile "
            f"{percentile(times_ms, 0.95):.0f} ms",
        ),
        (
            f"{len(near['ratios'])} 5×5 70–90 moves from the goal, 4 cores",
            "near-shortest",
            f"{statistics.mean(near['ratios']):.3f}× the shortest on average, "
            f"{max(near['ratios']):.3f}× at worst",
            f"slowest {took(max(near['times']))}",
        ),
        (
            "scrambled 12×12, one core",
            "a reduction to 5×5",
            f"{spaced(twelve['length'])} on average",
            f"mean {took(twelve['mean'])}",
        ),
        ("scrambled 1000×1000", "constructive", spaced(huge["length"]), took(huge["mean"])),
    ]
    return table(["boards", "answer", "moves", "time"], rows, (2, 3))


def overall_rate(figures: Figures) -> float:
    """The states a second of a measurement's proofs, all together."""
    proofs: list[tuple[int, float, int]] = figures["proofs"]
    return sum(states for *_, states in proofs) / sum(seconds for _, seconds, _ in proofs)


def report_mixed(figures: dict[str, Figures], before: dict[str, Figures]) -> None:
    """The rows of the uniformly random 5x5 boards, before beside after where both were taken."""
    after = figures["mixed"]
    was = before.get("mixed")

    def beside(label: str, value: Callable[[Figures], float], unit: str, limit: float) -> None:
        earlier = f"{value(was):.3f} before, " if was is not None else ""
        print(f"  {label}: {earlier}{verdict(value(after), limit, unit)}")

    lengths = [length for _, length in boards_5x5(MIXED_5X5)]
    print(
        f"{len(lengths)} uniformly random 5x5 boards ({min(lengths)}-{max(lengths)} moves, "
        "boards-5x5-mixed.txt), find(), 4 cores, about 1 s each:"
    )
    beside("mean", lambda f: statistics.mean(f["ratios"]), "x the shortest", MIXED_MEAN)
    beside("worst", lambda f: max(f["ratios"]), "x the shortest", MIXED_WORST)
    beside("slowest", lambda f: max(f["times"]), "s", NEAR_SLOWEST_SECONDS)
    earlier = f"{was['proven']} before, " if was is not None else ""
    print(f"  proven shortest: {earlier}{after['proven']} of {len(lengths)}")
    earlier = f"{statistics.mean(was['gaps']):.1f} before, " if was is not None else ""
    print(f"  the shortest less the bound, mean: {earlier}{statistics.mean(after['gaps']):.1f}")
    proofs = figures["mixed_proofs"]
    proofs_was = before.get("mixed_proofs")
    print(
        f"the proven shortest of {len(proofs['proofs'])} of those of {PROVEN_FROM}-{PROVEN_UP_TO} "
        "moves, 4 cores" + (" (before / after):" if proofs_was is not None else ":")
    )
    for k, (length, seconds, states) in enumerate(proofs["proofs"]):
        earlier = f"{proofs_was['proofs'][k][1]:.1f} s / " if proofs_was is not None else ""
        rate = states / seconds / 1e6
        print(f"  {length} moves: {earlier}{seconds:.1f} s, {rate:.0f} million states a second")
    earlier = f"{overall_rate(proofs_was) / 1e6:.0f} before, " if proofs_was is not None else ""
    print(f"  states a second: {earlier}{overall_rate(proofs) / 1e6:.0f} million")


def mixed_block(figures: dict[str, Figures], before: dict[str, Figures]) -> str:
    """solver.md's table of the uniformly random 5x5 boards, before and after."""
    columns = [("after", figures)] + ([("before", before)] if "mixed" in before else [])
    header = ["", *(label for label, _ in columns), "target"]
    count = len(figures["mixed"]["ratios"])

    def row(label: str, show: Callable[[dict[str, Figures]], str], target: str) -> list[str]:
        return [label, *(show(taken) for _, taken in columns), target]

    rows = [
        row(
            f"{count} boards, `find()` on 4 cores: mean × the shortest",
            lambda taken: f"{statistics.mean(taken['mixed']['ratios']):.3f}",
            f"≤ {MIXED_MEAN}",
        ),
        row(
            "worst × the shortest",
            lambda taken: f"{max(taken['mixed']['ratios']):.3f}",
            f"≤ {MIXED_WORST}",
        ),
        row(
            "proven shortest",
            lambda taken: f"{taken['mixed']['proven']} of {count}",
            "",
        ),
        row(
            "the shortest less the bound, mean",
            lambda taken: f"{statistics.mean(taken['mixed']['gaps']):.1f}",
            "",
        ),
        row("slowest answer", lambda taken: took(max(taken["mixed"]["times"])), "≤ 1.1 s"),
    ]
    proven = len(figures["mixed_proofs"]["proofs"])
    rows.append(
        row(
            f"the proofs of {proven} of those of {PROVEN_FROM}–{PROVEN_UP_TO} moves, 4 cores: "
            "slowest",
            lambda taken: took(max(seconds for _, seconds, _ in taken["mixed_proofs"]["proofs"])),
            "",
        )
    )
    rows.append(
        row(
            "states a second of their proofs",
            lambda taken: millions(overall_rate(taken["mixed_proofs"])),
            "",
        )
    )
    return table(header, rows, tuple(range(1, len(header))))


def docs_blocks(
    figures: dict[str, Figures], size_4x4: int, size_5x5: int, before: dict[str, Figures]
) -> dict[str, str]:
    """The docs' tables that the measurements made allow."""
    makers: dict[str, tuple[tuple[str, ...], Callable[[], str]]] = {
        "solver-figures": (
            ("build", "load", "solve_4x4", "hardest_4x4", "every_3x3", *PARTS_5X5),
            lambda: figures_block(figures, size_4x4, size_5x5),
        ),
        "tables": (
            ("build", "build_3x3", "build_4x4_many", "quick_5x5", "quick_5x5_two", "build_5x5",
             "build_5x5_two"),
            lambda: tables_block(figures, size_4x4, size_5x5),
        ),
        "near-5x5": (
            ("near_5x5", "near_5x5_one", "near_5x5_many", "near_5x5_quick"),
            lambda: near_block(figures),
        ),
        "larger-sides": (
            ("larger", "huge"),
            lambda: larger_block(figures["larger"], figures["huge"]),
        ),
        "solver-summary": (
            ("solve_4x4", "near_5x5", "larger", "huge"),
            lambda: summary_block(figures),
        ),
        "mixed-5x5": (BEFORE_AND_AFTER, lambda: mixed_block(figures, before)),
    }  # fmt: skip
    return {
        name: make()
        for name, (parts, make) in makers.items()
        if all(part in figures for part in parts)
    }


def report(
    build_dir: str,
    names: Sequence[str],
    blocks_path: Optional[str] = None,
    before_dir: Optional[str] = None,
) -> None:
    figures: dict[str, Figures] = {}
    before: dict[str, Figures] = {}
    with tempfile.TemporaryDirectory() as home:
        folder = os.path.join(home, "vexilo")
        os.mkdir(folder)
        for name in MEASUREMENTS:
            if name not in names:
                continue
            if name in BEFORE_AND_AFTER:
                cores = ",".join(str(core) for core in sorted(quietest_cores()[:4]))
                figures[name] = measure(build_dir, name, folder, cores)
                if before_dir is not None:
                    before[name] = measure(before_dir, name, folder, cores)
            else:
                figures[name] = measure(build_dir, name, folder)
        size_4x4 = folder_size(folder, 4)
        size_5x5 = folder_size(folder, 5)
        size_6x6 = folder_size(folder, 6)
    print(f"\nSolver (one process each, pinned with taskset; {sys.executable})")
    parts_4x4 = ("build", "load", "solve_4x4", "hardest_4x4", "every_3x3")
    if all(name in figures for name in parts_4x4):
        built, loaded, solved, hardest, small = (figures[name] for name in parts_4x4)
        report_4x4(built, loaded, solved, hardest, small, size_4x4)
    if "larger" in figures and "huge" in figures:
        report_larger(figures["larger"], figures["huge"])
    if all(name in figures for name in PARTS_5X5):
        report_5x5(figures, size_5x5)
    if all(name in figures for name in ("build_6x6", "load_6x6", "beams_before", "beams_after")):
        report_beams(figures, size_6x6)
    if all(name in figures for name in BEFORE_AND_AFTER):
        report_mixed(figures, before)
    for name in names:
        print(f"{name}: {json.dumps(figures[name])}", file=sys.stderr)
        if name in before:
            print(f"{name} before: {json.dumps(before[name])}", file=sys.stderr)
    if blocks_path is not None:
        # As the figures came as JSON, the sides of the larger boards are strings.
        write_blocks(blocks_path, docs_blocks(figures, size_4x4, size_5x5, before))


def main() -> None:
    if sys.argv[1] == "--measure":
        print(json.dumps(MEASUREMENTS[sys.argv[2]][0](sys.argv[3])))
        return
    arguments = sys.argv[1:]
    blocks = None
    if arguments[0] == "--blocks":
        blocks, arguments = arguments[1], arguments[2:]
    before = None
    if arguments[0] == "--before":
        before, arguments = arguments[1], arguments[2:]
    report(arguments[0], arguments[1:] or list(MEASUREMENTS), blocks, before)


if __name__ == "__main__":
    main()
