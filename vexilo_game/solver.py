"""Solutions as strings of engine letters (moves of the blank), ready for move_sequence.

Boards up to 4x4 get a shortest solution from the native solver, vexilo_game._solver: IDA* over
additive pattern databases on 4x4 (built on first need and kept in the user's cache folder), over
the manhattan distance plus linear conflicts on smaller boards. Larger boards get a shortest
solution when a search of bounded size finds one, which it does only near the goal; otherwise
they are solved constructively: the top rows one by one, then the last two rows column by column,
then the final 2x2 square. That always finishes, in milliseconds, but not by the shortest way.

As a command (vexilo-solve, or python -m vexilo_game.solver) it solves boards read from standard
input.
"""

import argparse
import math
import os
import sys
import threading
import time
from collections import deque
from typing import (
    IO,
    Callable,
    Deque,
    Dict,
    List,
    NamedTuple,
    Optional,
    Sequence,
    Set,
    Tuple,
)

from . import _solver
from .board import OFFSETS, Board

# The largest side whose every board gets a shortest solution.
OPTIMAL_UP_TO = 4
# The groups of tiles whose pattern databases guide the search, by side. On 4x4:
#
#    1  2  3 | 4
#    5  6  7 | 8
#    9 10 |11 12
#   13 |14 15
#
# Of the partitions into six, six and three tiles measured on a hundred dealt boards, this one
# needs the fewest states at the median and the 95th percentile. The 3x3 ones take milliseconds
# to build and are not kept; the manhattan search needs up to 54 000 states on 3x3, these 2 600.
PARTITIONS = {
    3: ((1, 2, 3, 4), (5, 6, 7, 8)),
    4: ((1, 2, 3, 5, 6, 7), (4, 8, 11, 12, 14, 15), (9, 10, 13)),
}
# States a search on a board above OPTIMAL_UP_TO may take before the constructive answer is given
# instead: a few milliseconds.
BOUNDED_SEARCH = 200_000

_OPPOSITE = {"U": "D", "D": "U", "L": "R", "R": "L"}

Progress = Callable[[str], None]


class Solution(NamedTuple):
    moves: str
    # Whether no shorter solution exists.
    shortest: bool


class Cancelled(Exception):
    """The solver was stopped before it finished."""


class Stop:
    """Stops a search running on another thread, soon after set() is called."""

    def __init__(self) -> None:
        self.flag = _solver.new_stop()
        self.is_set = False

    def set(self) -> None:
        self.is_set = True
        _solver.set_stop(self.flag)


def solve(rows: Sequence[Sequence[int]], optimal: bool = True) -> str:
    """Moves of the blank that take `rows` to the solved layout ("" if it is solved already):
    a shortest solution up to 4x4, or any solution, found faster, with `optimal` false.

    Raises ValueError for a malformed board (cells are ints) or one that no moves can solve.
    """
    return find(rows, optimal).moves


def find(
    rows: Sequence[Sequence[int]],
    optimal: bool = True,
    stop: Optional[Stop] = None,
    progress: Optional[Progress] = None,
    notice: Optional[Progress] = None,
) -> Solution:
    """A solution of `rows` and whether it is a shortest one; see solve().

    Setting `stop` from another thread makes it raise Cancelled. `progress` is told, in words,
    how the building of the 4x4 databases goes; `notice` why they could not be kept on disk, if
    they could not (by default standard error is).
    """
    board = Board(rows)
    if not board.is_solvable():
        raise ValueError("no sequence of moves solves this board")
    if board.is_solved():
        return Solution("", True)
    flag = None if stop is None else stop.flag
    if optimal:
        tables = _tables(board.n, stop, progress, notice) if board.n in PARTITIONS else None
        budget = 0 if board.n <= OPTIMAL_UP_TO else BOUNDED_SEARCH
        moves, _ = _solver.solve(board.tiles, board.n, tables, budget, flag)
        if moves is not None:
            return Solution(moves, True)
    if stop is not None and stop.is_set:
        raise Cancelled()
    return Solution(without_returns(solve_constructive(board)), False)


def without_returns(moves: str) -> str:
    """`moves` without the moves that the next one takes back, such as "UD"; they end the same."""
    kept: List[str] = []
    for letter in moves:
        if kept and kept[-1] == _OPPOSITE[letter]:
            kept.pop()
        else:
            kept.append(letter)
    return "".join(kept)


# --- The databases --------------------------------------------------------------------------

_tables_lock = threading.Lock()
_loaded: Dict[int, object] = {}


class Loaded(NamedTuple):
    tables: object
    # How many databases were built rather than read from the cache folder.
    built: int
    # Why one that was built could not be kept there, or "".
    unsaved: str


def cache_folder() -> Optional[str]:
    """$XDG_CACHE_HOME/vexilo, or ~/.cache/vexilo; None if there is no home to put it in."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vexilo") if os.path.isabs(base) else None


def load_tables(
    side: int,
    groups: Sequence[Sequence[int]],
    folder: Optional[str],
    stop: Optional[Stop] = None,
    progress: Optional[Progress] = None,
) -> Loaded:
    """The native tables of `groups` of tiles for boards of side `side`: each database is read
    from `folder`, or built and kept there (None: in memory only)."""

    def report(pattern: int, patterns: int, depth: int, states: int) -> None:
        if progress is not None:
            counted = f"{states:,}".replace(",", " ")
            progress(
                f"building the solver's tables, {pattern} of {patterns}: "
                f"{depth} moves out, {counted} states"
            )

    loaded = _solver.load(folder, side, groups, 0, None if stop is None else stop.flag, report)
    if loaded is None:
        raise Cancelled()
    return Loaded(*loaded)


def _tables(
    side: int, stop: Optional[Stop], progress: Optional[Progress], notice: Optional[Progress]
) -> object:
    """The tables of PARTITIONS[side], loaded once per process."""
    with _tables_lock:
        if side not in _loaded:
            if side != 4:
                _loaded[side] = load_tables(side, PARTITIONS[side], None, stop).tables
                return _loaded[side]
            folder = cache_folder()
            tables, built, unsaved = load_tables(4, PARTITIONS[4], folder, stop, progress)
            if built and (folder is None or unsaved):
                reason = unsaved or "no home folder to keep them in"
                said = f"vexilo: {reason}; the solver's tables are kept in memory only"
                (notice or _to_standard_error)(said)
            _loaded[side] = tables
        return _loaded[side]


def _to_standard_error(text: str) -> None:
    print(text, file=sys.stderr)


# --- Constructive solutions ------------------------------------------------------------------


class _Builder:
    """Plays moves on a copy of the board, recording them, with some cells locked in place."""

    def __init__(self, board: Board) -> None:
        self.board = Board(board.rows())
        self.n = board.n
        self.locked: Set[int] = set()
        self.moves: List[str] = []
        self.neighbours: List[List[Tuple[str, int]]] = []
        n = self.n
        for cell in range(n * n):
            row, column = divmod(cell, n)
            self.neighbours.append(
                [
                    (letter, cell + dr * n + dc)
                    for letter, (dr, dc) in OFFSETS.items()
                    if 0 <= row + dr < n and 0 <= column + dc < n
                ]
            )

    def cell(self, row: int, column: int) -> int:
        return row * self.n + column

    def play(self, letters: str) -> None:
        for letter in letters:
            moved = self.board.move(letter)
            assert moved, "a planned move met the border"
            self.moves.append(letter)

    def snapshot(self) -> Tuple[List[int], int, int]:
        return list(self.board.tiles), self.board.blank, len(self.moves)

    def restore(self, state: Tuple[List[int], int, int]) -> None:
        self.board.tiles, self.board.blank, count = list(state[0]), state[1], state[2]
        del self.moves[count:]

    def _path(self, start: int, goal: int, blocked: Set[int]) -> Optional[str]:
        """Letters of a shortest walk from `start` to `goal` over cells not in `blocked`."""
        if start == goal:
            return ""
        came: Dict[int, Tuple[int, str]] = {start: (start, "")}
        queue: Deque[int] = deque([start])
        while queue:
            cell = queue.popleft()
            for letter, nxt in self.neighbours[cell]:
                if nxt in came or nxt in blocked:
                    continue
                came[nxt] = (cell, letter)
                if nxt == goal:
                    letters = []
                    while nxt != start:
                        nxt, letter = came[nxt]
                        letters.append(letter)
                    return "".join(reversed(letters))
                queue.append(nxt)
        return None

    def blank_to(self, goal: int, avoid: int = -1) -> bool:
        letters = self._path(self.board.blank, goal, self.locked | {avoid})
        if letters is None:
            return False
        self.play(letters)
        return True

    def place(self, tile: int, goal: int) -> bool:
        """Brings `tile` to `goal` without touching locked cells; False if that cannot be done."""
        position = self.board.tiles.index(tile)
        walk = self._path(position, goal, self.locked)
        if walk is None:
            return False
        n = self.n
        for letter in walk:
            dr, dc = OFFSETS[letter]
            ahead = position + dr * n + dc
            if not self.blank_to(ahead, avoid=position):
                # The blank is shut in behind the tile; search tile and blank together.
                return self.carry((tile,), (goal,), lambda cell: cell not in self.locked)
            # The blank steps back onto the tile's cell, pushing the tile ahead.
            self.play(_OPPOSITE[letter])
            position = ahead
        return True

    def put(self, tile: int, goal: int) -> None:
        """Places a tile where the unsolved area leaves it room, and locks it there."""
        if not self.place(tile, goal):
            raise AssertionError(f"tile {tile} found no way to cell {goal}")
        self.locked.add(goal)

    def carry(
        self, tiles: Tuple[int, ...], goals: Tuple[int, ...], allowed: Callable[[int], bool]
    ) -> bool:
        """Plays the fewest moves, the blank staying on allowed cells, that bring each tile to
        its goal; False if there are none. The state is where these tiles and the blank are."""
        start = (tuple(self.board.tiles.index(tile) for tile in tiles), self.board.blank)
        came: Dict[Tuple[Tuple[int, ...], int], Tuple[Tuple[Tuple[int, ...], int], str]] = {
            start: (start, "")
        }
        queue: Deque[Tuple[Tuple[int, ...], int]] = deque([start])
        while queue:
            state = queue.popleft()
            positions, blank = state
            if positions == goals:
                letters = []
                while state != start:
                    state, letter = came[state]
                    letters.append(letter)
                self.play("".join(reversed(letters)))
                return True
            for letter, nxt in self.neighbours[blank]:
                if not allowed(nxt):
                    continue
                moved = tuple(blank if p == nxt else p for p in positions)
                following = (moved, nxt)
                if following not in came:
                    came[following] = (state, letter)
                    queue.append(following)
        return False

    def place_pair(self, first: int, second: int, along: str, across: str) -> None:
        """Fills two neighbouring home cells at the edge of the unsolved area.

        `along` leads from the first home cell to the second, `across` away from the solved
        area. The first tile waits in the second home cell, the second tile beside it across;
        then the blank, brought into the first home cell, turns both into place.
        """
        first_tile, second_tile = first + 1, second + 1
        if self.board.tiles[first] == first_tile and self.board.tiles[second] == second_tile:
            self.locked.update((first, second))
            return
        dr, dc = OFFSETS[across]
        step = dr * self.n + dc
        stage = second + step
        self.put(first_tile, second)
        waiting = self.snapshot()
        if self.place(second_tile, stage):
            self.locked.add(stage)
            if not self.blank_to(first):
                raise AssertionError("the blank could not reach the first home cell")
            self.locked.difference_update((second, stage))
            self.play(along + across)
        else:
            # The second tile is shut in the first home cell, or just across from it with the
            # blank inside; the six cells there leave room to sort out the pair directly.
            self.restore(waiting)
            self.locked.discard(second)
            window = {first, second, first + step, stage, first + 2 * step, stage + step}
            if self.board.blank not in window and not self.blank_to(
                stage + step, avoid=self.board.tiles.index(second_tile)
            ):
                raise AssertionError("the blank could not reach the pair")
            if not self.carry((first_tile, second_tile), (first, second), window.__contains__):
                raise AssertionError("the pair could not be sorted out")
        self.locked.update((first, second))

    def finish_square(self) -> None:
        """Turns the last 2x2 square, whose reachable layouts form one cycle, the shorter way."""
        n = self.n
        top, bottom = n - 2, n - 1
        around = [
            self.cell(top, top),
            self.cell(top, bottom),
            self.cell(bottom, bottom),
            self.cell(bottom, top),
        ]
        best: Optional[str] = None
        for order in (around, around[::-1]):
            trial = Board(self.board.rows())
            letters = ""
            while not trial.is_solved() and len(letters) < 12:
                nxt = order[(order.index(trial.blank) + 1) % 4]
                letter = next(x for x, cell in self.neighbours[trial.blank] if cell == nxt)
                trial.move(letter)
                letters += letter
            if trial.is_solved() and (best is None or len(letters) < len(best)):
                best = letters
        if best is None:
            raise AssertionError("the last square does not turn into place")
        self.play(best)


def solve_constructive(board: Board) -> str:
    """A solution for any solvable board of side 2 or more, not the shortest."""
    builder = _Builder(board)
    n = board.n
    cell = builder.cell
    for row in range(n - 2):
        for column in range(n - 2):
            home = cell(row, column)
            builder.put(home + 1, home)
        builder.place_pair(cell(row, n - 2), cell(row, n - 1), "R", "D")
    for column in range(n - 2):
        builder.place_pair(cell(n - 2, column), cell(n - 1, column), "D", "R")
    builder.finish_square()
    return "".join(builder.moves)


# --- The command -----------------------------------------------------------------------------


class _ProgressLine:
    """Progress on standard error, one line rewritten in place and ended once it is done."""

    def __init__(self, out: IO[str]) -> None:
        self.out = out
        self.open = False

    def __call__(self, text: str) -> None:
        self.out.write(f"\r\x1b[K{text}" if self.out.isatty() else f"{text}\n")
        self.out.flush()
        self.open = self.out.isatty()

    def end(self) -> None:
        if self.open:
            self.out.write("\n")
            self.open = False

    def notice(self, text: str) -> None:
        self.end()
        print(text, file=self.out)


def _board(text: str) -> List[List[int]]:
    cells = [int(word) for word in text.split()]
    side = math.isqrt(len(cells))
    if side * side != len(cells):
        raise ValueError(f"{len(cells)} numbers do not make a square board")
    return [cells[r * side : (r + 1) * side] for r in range(side)]


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="vexilo-solve",
        description=(
            "Solves the sliding-tile boards on standard input, one a line: n*n numbers row by "
            "row, 0 the blank (blank lines and lines starting with # are skipped). Writes a line "
            "for each: the moves of the blank (letters for move_sequence), their number and the "
            "time taken, tab-separated, and 'shortest' or 'constructive'. Boards up to 4x4 get "
            "a shortest solution; the first 4x4 board builds the solver's tables, which takes a "
            "few seconds once."
        ),
    )
    parser.add_argument(
        "--fast", action="store_true", help="a constructive solution, found faster, for any board"
    )
    options = parser.parse_args(argv)
    line = _ProgressLine(sys.stderr)
    status = 0
    try:
        for number, text in enumerate(sys.stdin, start=1):
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            try:
                rows = _board(text)
                if len(rows) in PARTITIONS and not options.fast:
                    _tables(len(rows), None, line, line.notice)  # once, outside the time taken
                started = time.perf_counter()
                solution = find(rows, optimal=not options.fast)
                elapsed = time.perf_counter() - started
            except ValueError as error:
                line.end()
                print(f"vexilo-solve: line {number}: {error}", file=sys.stderr)
                status = 1
                continue
            line.end()
            kind = "shortest" if solution.shortest else "constructive"
            moves = solution.moves
            print(f"{moves}\t{len(moves)}\t{elapsed * 1000:.1f} ms\t{kind}", flush=True)
    except KeyboardInterrupt:
        line.end()
        return 130
    return status


if __name__ == "__main__":
    sys.exit(main())
