"""The board and the engine as plain Python, and the check that a puzzle is as the model says."""

from __future__ import annotations

import re
from typing import TYPE_CHECKING, Callable, Iterable, List, Optional, Sequence, Tuple

if TYPE_CHECKING:
    # Named in annotations only: a test puts ModelPuzzle in place of the module's class, in a
    # module vexilo of its own that imports this one.
    import vexilo

# A board as get_puzzle() returns it: rows of tiles, 0 the blank.
Board = List[List[int]]

# Where the blank goes for each letter: (row offset, column offset).
STEPS = {"U": (-1, 0), "D": (1, 0), "L": (0, -1), "R": (0, 1)}
# The letter that takes the blank back.
OPPOSITE = {
    letter: back
    for letter, (dr, dc) in STEPS.items()
    for back, step in STEPS.items()
    if step == (-dr, -dc)
}
# The engine letter of each of the game's arrows: the tile goes the arrow's way into the gap, so
# the blank goes the other way.
LETTER_OF_ARROW = {"Up": "D", "Down": "U", "Left": "R", "Right": "L"}


def solved_layout(size: int) -> Board:
    rows = [[r * size + c + 1 for c in range(size)] for r in range(size)]
    rows[-1][-1] = 0
    return rows


def blank(board: Sequence[Sequence[int]]) -> tuple[int, int]:
    """The blank's (row, column) on a board of row lists."""
    for r, row in enumerate(board):
        if 0 in row:
            return r, row.index(0)
    raise AssertionError("no blank on the board")


def slide(board: Board, text: str) -> bool:
    """Moves the blank of `board` in place the way `text` says, if it is one of the four letters
    and the border allows it; returns whether it moved."""
    step = STEPS.get(text)
    if step is None:
        return False
    r, c = blank(board)
    tr, tc = r + step[0], c + step[1]
    if not (0 <= tr < len(board) and 0 <= tc < len(board)):
        return False
    board[r][c], board[tr][tc] = board[tr][tc], 0
    return True


def replay(size: int, texts: Iterable[str], board: Optional[Board] = None) -> Board:
    """Plays `texts` (a str is taken letter by letter) on a copy of `board`, the solved layout by
    default. Only the four letters move; any other text is ignored."""
    board = [row[:] for row in (board or solved_layout(size))]
    for text in texts:
        slide(board, text)
    return board


def solves(rows: Sequence[Sequence[int]], moves: Iterable[str]) -> bool:
    """Whether `moves`, each one a move the border allows, take `rows` to the solved layout."""
    board = [list(row) for row in rows]
    return all(slide(board, letter) for letter in moves) and board == solved_layout(len(rows))


def reachable(board: Sequence[Sequence[int]]) -> bool:
    """Whether moves of the blank reach `board` from the solved layout: every move swaps two cells
    and moves the blank one step, so the permutation's parity is that of the blank's distance from
    the bottom-right corner."""
    n = len(board)
    cells = [cell for row in board for cell in row]
    if sorted(cells) != list(range(n * n)):
        return False
    home = [cell - 1 if cell else n * n - 1 for cell in cells]
    seen: set[int] = set()
    cycles = 0
    for start in range(n * n):
        if start in seen:
            continue
        cycles += 1
        i = start
        while i not in seen:
            seen.add(i)
            i = home[i]
    r, c = divmod(cells.index(0), n)
    return (n * n - cycles) % 2 == ((n - 1 - r) + (n - 1 - c)) % 2


class Model:
    """The engine as plain Python: a board of row lists and the log as one str."""

    def __init__(self, size: int, board: Board, log: str) -> None:
        self.size = size
        self.board = [row[:] for row in board]
        self.log = log

    def move_tile(self, text: str) -> str:
        self.log += text
        return text if slide(self.board, text) else ""

    def move_sequence(self, text: str) -> bool:
        self.log = ""
        goal = solved_layout(self.size)
        for character in text.upper():
            self.move_tile(character)
            if self.board == goal:
                return True
        return False


State = Tuple[Board, str, int]


def state(puzzle: vexilo.PuzzleCore) -> State:
    return puzzle.get_puzzle(), puzzle.get_cmds_str(), puzzle.get_mode()


# The `unchanged` fixture of the Python surface's tests: takes a puzzle and returns the check that
# it is as it was and still works.
Unchanged = Callable[["vexilo.PuzzleCore"], Callable[[], None]]


def assert_still_works(puzzle: vexilo.PuzzleCore, before: State) -> None:
    """`puzzle` holds exactly `before` and every method answers normally."""
    assert state(puzzle) == before
    board, log, size = before
    assert puzzle.move_tile("U") in ("U", "")
    assert puzzle.get_cmds_str() == log + "U"
    assert puzzle.get_puzzle() == replay(size, "U", board)
    assert re.fullmatch(r"\d+:\d+:\d+", puzzle.duration())
    assert puzzle.move_sequence("d") in (True, False)
    assert puzzle.get_cmds_str() == "D"
    assert puzzle.get_mode() == size


class ModelPuzzle:
    """PuzzleCore's public API on the model, dealt as `board` (the solved layout by default):
    a stand-in for the engine where a test needs a deal of its own."""

    def __init__(self, mode: int, board: Optional[Board] = None) -> None:
        self._model = Model(mode, board or solved_layout(mode), "")

    def get_puzzle(self) -> Board:
        return [row[:] for row in self._model.board]

    def get_mode(self) -> int:
        return self._model.size

    def get_cmds_str(self) -> str:
        return self._model.log

    def move_tile(self, direction: str) -> str:
        return self._model.move_tile(direction)

    def move_sequence(self, sequence: str) -> bool:
        return self._model.move_sequence(sequence)

    def duration(self) -> str:
        return "0:0:0"
