"""The game's solver: every solution, played by the engine, ends on the solved board."""

import random
from collections import deque

import pytest

import vexilo
from vexilo_game.board import Board, goal_tiles
from vexilo_game.solver import solve, solve_constructive

# Boards on which the last two cells of a row or a column need the close search, because the
# second tile ends up shut in behind the first.
SHUT_IN = [
    [[4, 0, 8], [7, 5, 3], [2, 1, 6]],
    [[8, 13, 2, 4], [5, 7, 14, 11], [9, 0, 12, 1], [6, 3, 15, 10]],
    [[3, 12, 7, 11], [10, 0, 9, 15], [1, 2, 6, 4], [13, 8, 14, 5]],
    [
        [12, 15, 4, 1, 22],
        [9, 16, 2, 5, 10],
        [13, 24, 14, 18, 19],
        [7, 8, 17, 11, 20],
        [21, 6, 23, 0, 3],
    ],
]


@pytest.mark.parametrize("size", range(2, 9))
@pytest.mark.parametrize(
    "method",
    [solve, lambda rows: solve_constructive(Board(rows))],
    ids=["solve", "constructive"],
)
def test_solutions_of_scrambled_boards_make_move_sequence_true(method, size):
    for _ in range(40):
        puzzle = vexilo.PuzzleCore(size)
        rows = puzzle.get_puzzle()
        moves = method(rows)
        if Board(rows).is_solved():
            assert moves == ""
        else:
            assert set(moves) <= set("UDLR")
            assert puzzle.move_sequence(moves) is True


@pytest.mark.parametrize("rows", SHUT_IN, ids=lambda rows: f"{len(rows)}x{len(rows)}")
def test_pairs_shut_in_behind_their_partner_are_sorted_out(rows):
    board = Board(rows)
    moves = solve_constructive(board)
    for letter in moves:
        assert board.move(letter)
    assert board.is_solved()


def distances_from_goal(n):
    """Exact move counts to the solved layout for every reachable n x n board."""
    start = tuple(goal_tiles(n))
    seen = {start: 0}
    queue = deque([start])
    while queue:
        tiles = queue.popleft()
        board = Board([tiles[r * n : (r + 1) * n] for r in range(n)])
        for letter in "UDLR":
            cell = board.target(letter)
            if cell < 0:
                continue
            after = list(tiles)
            after[board.blank], after[cell] = after[cell], 0
            after = tuple(after)
            if after not in seen:
                seen[after] = seen[tiles] + 1
                queue.append(after)
    return seen


@pytest.mark.parametrize("n, samples", [(2, None), (3, 150)])
def test_small_boards_get_shortest_solutions(n, samples):
    distance = distances_from_goal(n)
    layouts = list(distance)
    if samples is not None:
        layouts = random.Random(n).sample(layouts, samples)
        # The two 3x3 layouts that need the most moves, 31.
        layouts += [(8, 6, 7, 2, 5, 4, 3, 0, 1), (6, 4, 7, 8, 5, 0, 3, 2, 1)]
    for tiles in layouts:
        rows = [list(tiles[r * n : (r + 1) * n]) for r in range(n)]
        moves = solve(rows)
        assert len(moves) == distance[tiles], rows
        board = Board(rows)
        assert all(board.move(letter) for letter in moves) and board.is_solved()


def test_local_board_moves_as_the_engine_does():
    puzzle = vexilo.PuzzleCore(5)
    board = Board(puzzle.get_puzzle())
    draw = random.Random(5)
    for letter in draw.choices(["U", "D", "L", "R", "u", "X", "UU", ""], k=400):
        assert board.move(letter) == bool(puzzle.move_tile(letter)), letter
        assert board.rows() == puzzle.get_puzzle()


@pytest.mark.parametrize(
    "rows, message",
    [
        ([[1, 2], [3, 4]], "once each"),
        ([[1, 2, 3], [4, 5]], "square"),
        ([], "square"),
        ([[2, 1], [3, 0]], "no sequence"),
        ([[1, 2, 3], [4, 5, 6], [8, 7, 0]], "no sequence"),
        ([[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 15, 14, 0]], "no sequence"),
    ],
)
def test_boards_that_cannot_be_solved_are_refused(rows, message):
    with pytest.raises(ValueError, match=message):
        solve(rows)
