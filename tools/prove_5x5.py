#!/usr/bin/env python3
"""Deals uniformly random 5x5 boards from fixed seeds and proves each one's shortest length with
the exact search, for bench/boards-5x5-mixed.txt.

    PYTHONPATH=build/pypy pypy3 tools/prove_5x5.py FIRST_SEED COUNT [--threads N] [--longest L]
        [--most-seconds S]

A board is dealt as the game deals one: the tiles of range(25) shuffled by random.Random(SEED),
the first two tiles swapped if no moves solve that. Each is proven by the exact search over the
6-6-6-6 tables (every core given, unless --threads says otherwise). A proof whose bound passes
`--longest` is left off: the board is longer than that, which the line on standard error says,
so that the boards left out are written down with those kept; so is a proof that takes longer
than `--most-seconds` (each 2 moves between the start estimate and the shortest length make a
proof about 11 times larger, so a board whose estimate is poor takes hours). Prints a line for
each board kept: its 25 cells, its shortest length, its seed, and the states its proof took.
"""

from __future__ import annotations

import argparse
import os
import random
import sys
import threading
import time

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench")
)

from solving import mixed_rows  # noqa: E402

from vexilo_solver import Board, _solver, tables_for  # noqa: E402


def prove(
    rows: list[list[int]], tables: object, threads: int, longest: int, seconds: float
) -> tuple[int | None, int, int]:
    """(shortest length, states, bound): the length None once the bound passes `longest` or the
    proof has taken `seconds`."""
    stop = _solver.new_stop()
    timer = threading.Timer(seconds, _solver.set_stop, (stop,))
    timer.start()
    bound = 0

    def told(at_least: int, states: int) -> None:
        nonlocal bound
        bound = at_least
        print(f"  at least {bound} moves, {states} states", file=sys.stderr, flush=True)
        if bound > longest:
            _solver.set_stop(stop)

    tiles = [cell for row in rows for cell in row]
    moves, states, shortest, _ = _solver.solve(tiles, 5, tables, 0, stop, threads, 0, 0, told)
    timer.cancel()
    if moves is None:
        return None, states, bound
    assert shortest and _solver.solves(Board(rows).packed(), 5, moves)
    return len(moves), states, len(moves)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("first", type=int, help="the first seed")
    parser.add_argument("count", type=int, help="the number of seeds, one board each")
    parser.add_argument("--threads", type=int, default=0, help="the search's threads")
    parser.add_argument("--longest", type=int, default=104, help="the longest board kept")
    parser.add_argument("--most-seconds", type=float, default=600, help="the longest proof")
    args = parser.parse_args()
    tables = tables_for(5)
    for seed in range(args.first, args.first + args.count):
        rows = mixed_rows(5, random.Random(seed))
        print(f"seed {seed}:", file=sys.stderr, flush=True)
        started = time.perf_counter()
        length, states, bound = prove(rows, tables, args.threads, args.longest, args.most_seconds)
        took = time.perf_counter() - started
        if length is None:
            why = f"longer than {args.longest}" if bound > args.longest else f"at least {bound}"
            print(
                f"seed {seed}: left out, {why} moves ({states} states, {took:.0f} s)",
                file=sys.stderr,
            )
            continue
        print(f"seed {seed}: {length} moves, {states} states, {took:.1f} s", file=sys.stderr)
        cells = " ".join(str(cell) for row in rows for cell in row)
        print(f"{cells} | {length} | mixed {seed} | {states} states", flush=True)


if __name__ == "__main__":
    main()
