"""A local copy of a board that follows the engine's rules for moving the blank.

The engine stays the authority on the game; this copy lets the solver plan and the game count
the moves inside a sequence without asking the engine for every step.
"""

from array import array
from collections.abc import Sequence
from typing import Dict, List, Tuple, cast

# Row and column offsets of the blank for each engine letter.
OFFSETS: Dict[str, Tuple[int, int]] = {"U": (-1, 0), "D": (1, 0), "L": (0, -1), "R": (0, 1)}
# The letter that takes each one back.
OPPOSITE: Dict[str, str] = {
    letter: back
    for letter, (dr, dc) in OFFSETS.items()
    for back, offset in OFFSETS.items()
    if offset == (-dr, -dc)
}


def _is_sequence(value: object) -> bool:
    # CPython counts an array as a Sequence, PyPy does not: taken as one on both.
    return isinstance(value, (Sequence, array)) and not isinstance(value, (str, bytes, bytearray))


def _plain(cell: object, index: int, n: int) -> int:
    """`cell` as a plain int, read once, so that no method of an int subclass (a lying __eq__,
    say) has a say in the checks or the solving; ValueError for anything but an int."""
    kind = type(cell)
    if not issubclass(kind, int) or issubclass(kind, bool):
        raise ValueError(
            f"cells are ints, not {kind.__name__}: {cell!r} in row {index // n}, column {index % n}"
        )
    # int.__add__ reads the value itself on both interpreters; int() and int.__index__ call an
    # overridden __int__ on PyPy.
    return int.__add__(cast(int, cell), 0)


def goal_tiles(n: int) -> List[int]:
    """The solved layout, row-major: 1 ... n*n-1, then the blank."""
    return list(range(1, n * n)) + [0]


class Board:
    """An n x n board, row-major in `tiles`, 0 the blank at index `blank`."""

    def __init__(self, rows: Sequence[Sequence[int]]) -> None:
        """Takes a copy of `rows`; raises ValueError, saying why, for anything but a square of
        rows of ints (bool excluded) holding 0 ... n*n - 1 once each."""
        if not _is_sequence(rows) or not all(_is_sequence(row) for row in rows):
            raise ValueError("a board is a sequence of rows, each a sequence of ints")
        n = len(rows)
        if n == 0 or any(len(row) != n for row in rows):
            raise ValueError("a board is a non-empty square of rows")
        cells = enumerate(cell for row in rows for cell in row)
        tiles = [cell if type(cell) is int else _plain(cell, index, n) for index, cell in cells]
        if sorted(tiles) != list(range(n * n)):
            raise ValueError(f"a {n}x{n} board holds 0 ... {n * n - 1} once each")
        self.n = n
        self.tiles = tiles
        self.blank = tiles.index(0)

    def packed(self) -> bytes:
        """The cells as the native solver takes them: a copy of bytes crosses to native code far
        faster on PyPy than a list of ints read one by one."""
        return array("i", self.tiles).tobytes()

    def rows(self) -> List[List[int]]:
        n = self.n
        return [self.tiles[r * n : (r + 1) * n] for r in range(n)]

    def is_solved(self) -> bool:
        return self.tiles == goal_tiles(self.n)

    def target(self, letter: str) -> int:
        """The cell the blank would move to, or -1 if `letter` names no move the border allows."""
        offset = OFFSETS.get(letter)
        if offset is None:
            return -1
        n = self.n
        row, column = divmod(self.blank, n)
        row += offset[0]
        column += offset[1]
        if 0 <= row < n and 0 <= column < n:
            return row * n + column
        return -1

    def move(self, letter: str) -> bool:
        """Moves the blank as the engine's move_tile does; False if nothing moved."""
        cell = self.target(letter)
        if cell < 0:
            return False
        self.tiles[self.blank] = self.tiles[cell]
        self.tiles[cell] = 0
        self.blank = cell
        return True

    def manhattan(self) -> int:
        """The sum of every tile's rows and columns from its home: no solution is shorter."""
        n = self.n
        total = 0
        for cell, tile in enumerate(self.tiles):
            if tile and tile != cell + 1:
                row, column = divmod(cell, n)
                home_row, home_column = divmod(tile - 1, n)
                total += abs(row - home_row) + abs(column - home_column)
        return total

    def is_solvable(self) -> bool:
        """Whether moves can reach the solved layout.

        Each move is a transposition and shifts the blank by one cell, so the parity of the
        permutation always equals the parity of the blank's distance from its home corner.
        """
        n = self.n
        last = n * n - 1
        # Where each cell's content belongs, with the blank belonging in the last cell.
        home = [tile - 1 if tile else last for tile in self.tiles]
        seen = [False] * len(home)
        transpositions = 0
        for start in range(len(home)):
            length = 0
            cell = start
            while not seen[cell]:
                seen[cell] = True
                cell = home[cell]
                length += 1
            if length:
                transpositions += length - 1
        row, column = divmod(self.blank, n)
        distance = (n - 1 - row) + (n - 1 - column)
        return transpositions % 2 == distance % 2


def inverse(moves: Sequence[str]) -> str:
    """The moves that take `moves` (letters, or a str of them) back: the opposite letters, last
    first."""
    return "".join(OPPOSITE[letter] for letter in reversed(moves))
