"""PuzzleCore in plain Python, as a PyPy user would write it: the yardstick for vexilo.

The board is one flat list of cells, row by row. Every move finds the blank again with
``list.index(0)``, a scan in row-major order like the native engine's, so that both run the same
algorithm. The log is a list of the texts passed in, joined when asked for.
"""

from __future__ import annotations

import operator
import random
import time
from typing import SupportsIndex

SCRAMBLE_MOVES = 1000
_SCRAMBLE_DIRECTIONS = ("U", "D", "L", "R")
_KEYS = frozenset(_SCRAMBLE_DIRECTIONS)
_LARGEST_SIZE = 536870911  # one row of 4-byte cells in at most 2**31 - 1 bytes


def _require_str(name: str, value: object) -> None:
    if not isinstance(value, str):
        raise TypeError(
            f"argument '{name}': '{type(value).__qualname__}' object cannot be converted to 'str'"
        )


class PuzzleCore:
    __slots__ = ("_size", "_board", "_goal", "_cmds", "_start_ms")

    def __init__(self, mode: SupportsIndex) -> None:
        size = operator.index(mode)
        if size < 0 or size >= 2**32:
            raise OverflowError("out of range integral type conversion attempted")
        if size == 0:
            raise ValueError("a board has at least one row")
        if size > _LARGEST_SIZE:
            raise MemoryError("capacity overflow")
        cells = size * size
        goal = list(range(1, cells))
        goal.append(0)
        self._size = size
        self._goal = goal
        self._board = goal[:]
        self._start_ms = time.time_ns() // 1_000_000
        self._cmds: list[str] = []
        move = self.move_tile
        pick = random.getrandbits
        for _ in range(SCRAMBLE_MOVES):
            move(_SCRAMBLE_DIRECTIONS[pick(2)])

    def get_puzzle(self) -> list[list[int]]:
        board = self._board
        n = self._size
        return [board[i : i + n] for i in range(0, n * n, n)]

    def get_mode(self) -> int:
        return self._size

    def get_cmds_str(self) -> str:
        return "".join(self._cmds)

    def move_tile(self, direction: str) -> str:
        _require_str("direction", direction)
        self._cmds.append(direction)
        if direction not in _KEYS:
            return ""
        board = self._board
        n = self._size
        blank = board.index(0)
        if direction == "U":
            if blank < n:
                return ""
            target = blank - n
        elif direction == "D":
            if blank >= n * n - n:
                return ""
            target = blank + n
        elif direction == "L":
            if blank % n == 0:
                return ""
            target = blank - 1
        else:
            if blank % n == n - 1:
                return ""
            target = blank + 1
        board[blank] = board[target]
        board[target] = 0
        return direction

    def move_sequence(self, sequence: str) -> bool:
        _require_str("sequence", sequence)
        upper = sequence.upper()
        self._cmds.clear()
        board = self._board
        goal = self._goal
        move = self.move_tile
        for character in upper:
            move(character)
            if board == goal:
                return True
        return False

    def duration(self) -> str:
        elapsed = max(time.time_ns() // 1_000_000 - self._start_ms, 0)
        return f"{elapsed // 3_600_000}:{elapsed % 3_600_000 // 60_000}:{elapsed % 60_000 // 1_000}"
