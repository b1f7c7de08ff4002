"""What the methods hand back: fresh boards, the command log, the result of a move."""

from __future__ import annotations

import pytest

from support.model import OPPOSITE, replay, solved_layout
from vexilo import PuzzleCore


def test_every_board_is_a_fresh_copy() -> None:
    puzzle = PuzzleCore(4)
    first, second = puzzle.get_puzzle(), puzzle.get_puzzle()
    assert first == second and first is not second
    assert all(a is not b for a, b in zip(first, second))
    first[0][0] = 99
    first[1].append(7)
    first.append([])
    assert puzzle.get_puzzle() == second and len(second) == 4
    assert all(len(row) == 4 for row in second)


def test_log_after_construction_and_an_unknown_text() -> None:
    puzzle = PuzzleCore(3)
    board, log = puzzle.get_puzzle(), puzzle.get_cmds_str()
    assert type(log) is str and len(log) == 1000 and set(log) <= set("UDLR")
    assert puzzle.move_tile("x") == ""
    after = puzzle.get_cmds_str()
    assert len(after) == 1001 and after == log + "x"
    assert puzzle.get_puzzle() == board


def test_log_is_every_text_passed_in_order() -> None:
    texts = ["U", "", "é", "UU", "u", " L", "L ", "日本", "\U0001f9e9", "R", "\x00", "D", "X"]
    texts += ["U", "L", "D", "R"] * 5
    puzzle = PuzzleCore(3)
    log, board = puzzle.get_cmds_str(), puzzle.get_puzzle()
    for text in texts:
        moved = puzzle.move_tile(text)
        expected = replay(3, [text], board)
        assert type(moved) is str
        assert moved == (text if expected != board else "")
        assert puzzle.get_puzzle() == expected
        board = expected
    assert puzzle.get_cmds_str() == log + "".join(texts)
    assert puzzle.get_mode() == 3


def test_move_result_follows_the_border() -> None:
    # Walks the blank over every cell of a 3 x 3 board and tries each letter there.
    puzzle = PuzzleCore(3)
    for letter in "UULL":
        puzzle.move_tile(letter)
    for row in range(3):
        for column in range(3):
            if row or column:
                puzzle.move_tile("R" if column else "D")
            borders = {"U": row == 0, "D": row == 2, "L": column == 0, "R": column == 2}
            for letter, blocked in borders.items():
                board = puzzle.get_puzzle()
                assert board[row][column] == 0
                result = puzzle.move_tile(letter)
                if blocked:
                    assert result == "" and puzzle.get_puzzle() == board
                else:
                    assert result == letter
                    assert puzzle.move_tile(OPPOSITE[letter]) == OPPOSITE[letter]
                    assert puzzle.get_puzzle() == board
        if row < 2:
            for _ in range(2):
                puzzle.move_tile("L")


@pytest.mark.parametrize("size", [1, 2, 3, 5])
def test_up_moves_unless_the_blank_is_in_the_top_row(size: int) -> None:
    for _ in range(10):
        puzzle = PuzzleCore(size)
        in_top_row = 0 in puzzle.get_puzzle()[0]
        assert puzzle.move_tile("U") == ("" if in_top_row else "U")


def test_move_sequence_smoke() -> None:
    # A blank anywhere on a 2 x 2 board reaches the bottom-right corner with "DR"; the R is neither
    # played nor logged when the board is solved before it. Boards are made until the call has
    # ended each way it can.
    solved = solved_layout(2)
    endings = set()
    for _ in range(5000):
        puzzle = PuzzleCore(2)
        board = puzzle.get_puzzle()
        log = "D" if replay(2, "D", board) == solved else "DR"
        after = replay(2, log, board)
        assert puzzle.move_sequence("DR") is (after == solved)
        assert puzzle.get_cmds_str() == log
        assert puzzle.get_puzzle() == after and after[1][1] == 0
        endings.add((log, after == solved))
        if len(endings) == 3:
            break
    assert endings == {("D", True), ("DR", True), ("DR", False)}
