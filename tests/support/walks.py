"""Boards a known number of moves from the goal (random walks, and breadth-first distances), and
well-mixed ones."""

from __future__ import annotations

import random
from collections import deque
from typing import Iterator, Optional, Sequence, Tuple

from support.model import STEPS, Board, reachable, solved_layout

# A layout row by row in one tuple.
Tiles = Tuple[int, ...]


def rows_of(tiles: Sequence[int], n: int) -> Board:
    return [list(tiles[r * n : (r + 1) * n]) for r in range(n)]


def mixed(size: int, draw: random.Random) -> Board:
    """A uniformly random board that moves can solve, as rows."""
    tiles = list(range(size * size))
    draw.shuffle(tiles)
    if not reachable([tiles[r * size : (r + 1) * size] for r in range(size)]):
        first, second = [i for i, tile in enumerate(tiles) if tile][:2]
        tiles[first], tiles[second] = tiles[second], tiles[first]
    return [tiles[r * size : (r + 1) * size] for r in range(size)]


def neighbours(tiles: Tiles, n: int) -> Iterator[Tiles]:
    """The layouts one move of the blank away from `tiles`, a tuple row by row."""
    blank = tiles.index(0)
    row, column = divmod(blank, n)
    for dr, dc in STEPS.values():
        r, c = row + dr, column + dc
        if 0 <= r < n and 0 <= c < n:
            after = list(tiles)
            after[blank], after[r * n + c] = after[r * n + c], 0
            yield tuple(after)


def goal(n: int) -> Tiles:
    return tuple(cell for row in solved_layout(n) for cell in row)


def distances_from_goal(n: int) -> dict[Tiles, int]:
    """Exact move counts to the solved layout for every reachable n x n layout."""
    seen = {goal(n): 0}
    queue = deque(seen)
    while queue:
        tiles = queue.popleft()
        for after in neighbours(tiles, n):
            if after not in seen:
                seen[after] = seen[tiles] + 1
                queue.append(after)
    return seen


def distance_to_goal(tiles: Sequence[int], n: int) -> int:
    """The exact move count from `tiles` to the solved layout, by breadth-first searches from
    both ends, a whole level at a time from the smaller frontier, until they meet."""
    reached: list[dict[Tiles, int]] = [{tuple(tiles): 0}, {goal(n): 0}]
    frontiers = [list(reached[0]), list(reached[1])]
    if frontiers[0] == frontiers[1]:
        return 0
    while True:
        side = 0 if len(frontiers[0]) <= len(frontiers[1]) else 1
        mine, other = reached[side], reached[1 - side]
        nearest: Optional[int] = None
        following: list[Tiles] = []
        for state in frontiers[side]:
            for after in neighbours(state, n):
                if after in other:
                    total = mine[state] + 1 + other[after]
                    nearest = total if nearest is None else min(nearest, total)
                if after not in mine:
                    mine[after] = mine[state] + 1
                    following.append(after)
        if nearest is not None:
            return nearest
        frontiers[side] = following


def random_walk(n: int, length: int, draw: random.Random) -> Tiles:
    """The layout after `length` random moves of the blank from the solved one."""
    tiles = goal(n)
    for _ in range(length):
        tiles = draw.choice(list(neighbours(tiles, n)))
    return tiles
