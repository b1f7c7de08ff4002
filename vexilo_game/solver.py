"""Solutions as strings of engine letters (moves of the blank), ready for move_sequence.

Boards up to 3x3 get a shortest solution from an iterative-deepening A* search. Larger boards
are solved constructively: the top rows one by one, then the last two rows column by column,
then the final 2x2 square; that always finishes and takes a few milliseconds.
"""

from collections import deque
from typing import Callable, Deque, Dict, List, Optional, Sequence, Set, Tuple

from .board import OFFSETS, Board, goal_tiles

# The largest side that gets a shortest solution; the search grows too fast beyond it.
OPTIMAL_UP_TO = 3

_OPPOSITE = {"U": "D", "D": "U", "L": "R", "R": "L"}


def solve(rows: Sequence[Sequence[int]]) -> str:
    """Moves of the blank that take `rows` to the solved layout ("" if it is solved already).

    Raises ValueError for a board that is not a permutation or that no moves can solve.
    """
    board = Board(rows)
    if not board.is_solvable():
        raise ValueError("no sequence of moves solves this board")
    if board.n <= OPTIMAL_UP_TO:
        return solve_optimal(board)
    return solve_constructive(board)


# --- Shortest solutions ----------------------------------------------------------------------


def _lis_length(values: List[int]) -> int:
    """Length of the longest strictly increasing subsequence (the lines are short)."""
    best: List[int] = []
    for value in values:
        lengths = [b for v, b in zip(values, best) if v < value]
        best.append(1 + max(lengths, default=0))
    return max(best, default=0)


def _conflict_tables(n: int) -> Tuple[List[int], List[List[int]], List[List[int]]]:
    """Linear-conflict penalties for every content of every row and column.

    A line's content is encoded as a base-n*n number of its cells in order, so that moving one
    tile changes the key by a product. The penalty is two moves for each tile that must leave
    the line so that the tiles that belong to it can pass one another.
    """
    cells = n * n
    weights = [cells ** (n - 1 - i) for i in range(n)]
    rows: List[List[int]] = [[0] * cells**n for _ in range(n)]
    columns: List[List[int]] = [[0] * cells**n for _ in range(n)]
    for key in range(cells**n):
        content = [key // w % cells for w in weights]
        for line in range(n):
            # Tiles whose home is in this row (column), by their home column (row).
            in_row = [(t - 1) % n for t in content if t and (t - 1) // n == line]
            in_column = [(t - 1) // n for t in content if t and (t - 1) % n == line]
            rows[line][key] = 2 * (len(in_row) - _lis_length(in_row))
            columns[line][key] = 2 * (len(in_column) - _lis_length(in_column))
    return weights, rows, columns


_TABLES: Dict[int, Tuple[List[int], List[List[int]], List[List[int]]]] = {}


def solve_optimal(board: Board) -> str:
    """A shortest solution: IDA* on manhattan distance plus linear conflicts."""
    n = board.n
    cells = n * n
    if n not in _TABLES:
        _TABLES[n] = _conflict_tables(n)
    weights, row_conflict, column_conflict = _TABLES[n]
    tiles = list(board.tiles)
    goal = goal_tiles(n)
    if tiles == goal:
        return ""

    distance = [[0] * cells for _ in range(cells)]
    for tile in range(1, cells):
        home_row, home_column = divmod(tile - 1, n)
        for cell in range(cells):
            row, column = divmod(cell, n)
            distance[tile][cell] = abs(row - home_row) + abs(column - home_column)

    # Each move, for each cell of the blank: the letter, the cell the blank moves to, and how
    # the tile that slides the other way changes the line keys. It leaves one line (row for a
    # vertical move, column for a horizontal one) for its neighbour, which changes those two
    # lines' conflicts; in the crossing line it only changes place, keeping the order there.
    steps: List[List[Tuple[str, int, int, int, int, int, int, int]]] = []
    for blank in range(cells):
        blank_row, blank_column = divmod(blank, n)
        here = []
        for letter, (dr, dc) in OFFSETS.items():
            row, column = blank_row + dr, blank_column + dc
            if not (0 <= row < n and 0 <= column < n):
                continue
            if dr:
                kind, lines, crossing = 0, (row, blank_row), column
                shift = weights[blank_row] - weights[row]
            else:
                kind, lines, crossing = 1, (column, blank_column), row
                shift = weights[blank_column] - weights[column]
            # The tile keeps its place within the crossing line, so its weight in the two
            # lines it moves between is the same.
            weight = weights[crossing]
            here.append((letter, row * n + column, kind, *lines, weight, crossing, shift))
        steps.append(here)

    keys = [
        [sum(tiles[r * n + i] * weights[i] for i in range(n)) for r in range(n)],
        [sum(tiles[i * n + c] * weights[i] for i in range(n)) for c in range(n)],
    ]
    tables = [row_conflict, column_conflict]
    estimate = sum(distance[t][cell] for cell, t in enumerate(tiles) if t)
    estimate += sum(tables[k][line][keys[k][line]] for k in (0, 1) for line in range(n))

    path: List[str] = []
    FOUND = -1

    def search(blank: int, cost: int, h: int, bound: int, previous: str) -> int:
        total = cost + h
        if total > bound:
            return total
        if h == 0:
            return FOUND
        smallest = 1 << 30
        back = _OPPOSITE.get(previous, "")
        for letter, cell, kind, line_from, line_to, weight, crossing, shift in steps[blank]:
            if letter == back:
                continue
            tile = tiles[cell]
            lines, table, other = keys[kind], tables[kind], keys[1 - kind]
            old_from, old_to = lines[line_from], lines[line_to]
            new_from, new_to = old_from - tile * weight, old_to + tile * weight
            change = (
                distance[tile][blank]
                - distance[tile][cell]
                + table[line_from][new_from]
                - table[line_from][old_from]
                + table[line_to][new_to]
                - table[line_to][old_to]
            )
            lines[line_from], lines[line_to] = new_from, new_to
            other[crossing] += tile * shift
            tiles[blank], tiles[cell] = tile, 0
            path.append(letter)
            result = search(cell, cost + 1, h + change, bound, letter)
            if result == FOUND:
                return FOUND
            path.pop()
            tiles[blank], tiles[cell] = 0, tile
            other[crossing] -= tile * shift
            lines[line_from], lines[line_to] = old_from, old_to
            smallest = min(smallest, result)
        return smallest

    bound = estimate
    while True:
        result = search(board.blank, 0, estimate, bound, "")
        if result == FOUND:
            return "".join(path)
        bound = result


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
