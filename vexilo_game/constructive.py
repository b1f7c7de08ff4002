"""Constructive solutions, for any solvable board of side 2 or more: the top rows one by one,
then the last two rows column by column, then the final 2x2 square. They always finish, in
milliseconds, but not by the shortest way.
"""

from collections import deque
from typing import Callable, Deque, Dict, List, Optional, Set, Tuple

from .board import OFFSETS, OPPOSITE, Board


def without_returns(moves: str) -> str:
    """`moves` without the moves that the next one takes back, such as "UD"; they end the same."""
    kept: List[str] = []
    for letter in moves:
        if kept and kept[-1] == OPPOSITE[letter]:
            kept.pop()
        else:
            kept.append(letter)
    return "".join(kept)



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
            self.play(OPPOSITE[letter])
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
