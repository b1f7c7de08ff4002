"""The terminal game played for real in tmux: keys in, the drawn board checked against the
engine's board from the game's trace."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

from game_pane import GamePane, drawn_board, header, last_trace, trace_events
from vexilo_game.board import Board, goal_tiles
from vexilo_game.solver import solve

ROOT = Path(__file__).resolve().parents[2]

# The engine letter of each arrow: the tile goes the arrow's way into the gap, so the blank goes
# the other way.
LETTER = {"Up": "D", "Down": "U", "Left": "R", "Right": "L"}
OPPOSITE = {"Up": "Down", "Down": "Up", "Left": "Right", "Right": "Left"}
KEYS = [
    ("Up", "Up"), ("w", "Up"), ("k", "Up"),
    ("Down", "Down"), ("s", "Down"), ("j", "Down"),
    ("Left", "Left"), ("a", "Left"), ("h", "Left"),
    ("Right", "Right"), ("d", "Right"), ("l", "Right"),
]  # fmt: skip


@pytest.fixture
def start(tmp_path):
    """Starts the game on this interpreter; returns the pane and the trace file's path."""
    panes = []

    def start(*arguments):
        trace = tmp_path / f"trace-{len(panes)}.jsonl"
        path = os.pathsep.join(filter(None, [str(ROOT), os.environ.get("PYTHONPATH")]))
        pane = GamePane(
            [sys.executable, "-m", "vexilo_game", "--trace", str(trace), *arguments],
            tmp_path,
            env={"PYTHONPATH": path},
        )
        panes.append(pane)
        pane.wait_for(lambda text: "time " in text)
        return pane, trace

    yield start
    for pane in panes:
        pane.close()


def solved_rows(size):
    goal = goal_tiles(size)
    return [goal[r * size : (r + 1) * size] for r in range(size)]


def shows_moves(count):
    return lambda text: f"moves {count} " in text


def test_every_key_slides_the_tile_next_to_the_gap_into_it(start):
    pane, trace = start("--size", "4")
    lines = pane.screen()
    board = Board(drawn_board(lines))
    assert board.rows() == last_trace(trace)["board"]
    moves = 0
    for key, arrow in KEYS:
        if board.target(LETTER[arrow]) < 0:
            # No tile lies on that side of the gap; the opposite arrow must move one.
            pane.keys(OPPOSITE[arrow])
            assert board.move(LETTER[OPPOSITE[arrow]])
            moves += 1
            pane.wait_for(shows_moves(moves))
        tile = board.tiles[board.target(LETTER[arrow])]
        assert board.move(LETTER[arrow])
        pane.keys(key)
        moves += 1
        lines = pane.wait_for(shows_moves(moves))
        assert drawn_board(lines) == board.rows(), f"{key} should have moved tile {tile}"
        assert last_trace(trace)["board"] == board.rows()


def test_a_key_towards_the_border_moves_nothing_and_says_so(start):
    pane, trace = start("--size", "3")
    board = Board(drawn_board(pane.screen()))
    # Push the gap into the top row, then press the key that would pull a tile down from above.
    while board.move("U"):
        pane.keys("Down")
    pane.wait_for(lambda text: drawn_board(text.splitlines()) == board.rows())
    moves = header(pane.screen())[1]
    pane.keys("Down")
    lines = pane.wait_for(lambda text: "cannot move" in text)
    assert drawn_board(lines) == board.rows() == last_trace(trace)["board"]
    assert header(lines)[1] == moves


def test_typed_letters_go_to_move_sequence_and_its_answer_is_shown(start):
    pane, trace = start("--size", "3")
    board = Board(drawn_board(pane.screen()))
    pane.keys(":")
    pane.type("xuL")
    pane.wait_for(lambda text: ":xuL" in text)
    pane.keys("Enter")
    lines = pane.wait_for(lambda text: "move_sequence('xuL') returned False" in text)
    moved = sum(board.move(letter) for letter in "XUL")
    assert drawn_board(lines) == board.rows() == last_trace(trace)["board"]
    assert header(lines)[1] == moved

    pane.keys(":")
    pane.type("uuu")
    pane.keys("Escape")
    pane.wait_for(lambda text: ":uuu" not in text)
    assert drawn_board(pane.screen()) == board.rows()

    # A typed solution, in lower case, ends the game.
    moves = solve(board.rows()).lower()
    pane.keys(":")
    pane.type(moves)
    pane.keys("Enter")
    lines = pane.wait_for(lambda text: "Solved in" in text)
    assert f"move_sequence('{moves}') returned True" in "\n".join(lines)
    assert drawn_board(lines) == solved_rows(3)
    assert last_trace(trace)["solved"] is True


def test_following_the_hints_solves_the_board(start):
    pane, trace = start("--size", "3")
    board = Board(drawn_board(pane.screen()))
    moves = 0

    def hint():
        pane.keys("?")
        lines = pane.wait_for(lambda text: "Hint:" in text)
        words = next(line for line in lines if "Hint:" in line).split()
        arrow, tile = words[1], int(words[4])
        assert board.tiles[board.target(LETTER[arrow])] == tile
        assert last_trace(trace)["letter"] == LETTER[arrow]
        return arrow

    def press(arrow):
        nonlocal moves
        assert board.move(LETTER[arrow])
        pane.keys(arrow)
        moves += 1
        return pane.wait_for(shows_moves(moves))

    # A detour first: another move, then the one the hint named for the board before it.
    ignored = hint()
    press(next(a for a in LETTER if a != ignored and board.target(LETTER[a]) >= 0))
    if board.target(LETTER[ignored]) >= 0:
        press(ignored)
    for _ in range(40):
        lines = press(hint())
        assert drawn_board(lines) == board.rows()
        if board.is_solved():
            break
    assert board.is_solved()
    assert "Solved in" in "\n".join(pane.wait_for(lambda text: "Solved in" in text))


@pytest.mark.parametrize("size", [2, 3, 8, 12])
def test_the_solve_key_ends_the_game_with_a_banner_that_fits(start, size):
    pane, trace = start("--size", str(size))
    lines = pane.screen()
    assert drawn_board(lines) == last_trace(trace)["board"]
    assert len(lines) == 24 and all(len(line) <= 80 for line in lines)
    pane.keys("!")
    lines = pane.wait_for(lambda text: "Solved in" in text)
    event = last_trace(trace)
    assert event["event"] == "solve" and event["result"] is True and event["solved"] is True
    text = "\n".join(lines)
    assert f"Solved in {event['clock']} with {event['moves']} moves." in text
    assert f"The solver played {event['length']} moves; move_sequence returned True." in text
    assert "n: new game   q: quit" in text
    assert drawn_board(lines) == solved_rows(size)
    assert header(lines)[1] == event["moves"]

    # The banner stays until a new game: moves, hints and the prompt do nothing.
    pane.keys("Up", "?", "!", ":", "u", "Enter", "n")
    lines = pane.wait_for(lambda text: "Solved in" not in text)
    assert [e["event"] for e in trace_events(trace)[-2:]] == ["solve", "new"]
    assert header(lines)[1] == 0
    assert drawn_board(lines) == last_trace(trace)["board"]
    assert not Board(drawn_board(lines)).is_solved()


def test_clock_runs_and_stops_when_solved(start):
    pane, trace = start("--size", "3")
    first = header(pane.screen())[2]
    lines = pane.wait_for(lambda text: header(text.splitlines())[2] != first, timeout=5)
    assert header(lines)[2] != first
    pane.keys("!")
    lines = pane.wait_for(lambda text: "Solved in" in text)
    stopped = header(lines)[2]
    assert stopped == last_trace(trace)["clock"]
    # Past the next second the time shown still is the time it took.
    time.sleep(1.2)
    assert header(pane.screen())[2] == stopped


def test_resizing_redraws_the_board_or_asks_for_room(start):
    pane, trace = start("--size", "12")
    pane.resize(60, 20)
    pane.wait_for(lambda text: "Make the terminal at least" in text)
    pane.resize(100, 30)
    lines = pane.wait_for(lambda text: "vexilo 12x12" in text)
    assert drawn_board(lines) == last_trace(trace)["board"]
    assert max(len(line) for line in lines) > 80


@pytest.mark.parametrize("key, status", [("q", "exit 0"), ("C-c", "exit 130")])
def test_leaving_restores_the_terminal(start, key, status):
    pane, _ = start("--size", "4")
    pane.keys(key)
    line, lines = pane.ended()
    assert line == f"{status}, terminal restored"
    # The game's screen is gone with it.
    assert not any("[" in text or "vexilo" in text for text in lines)


def test_sizes_outside_2_to_12_are_refused():
    for size in ("1", "13", "four"):
        result = subprocess.run(
            [sys.executable, "-m", "vexilo_game", "--size", size],
            capture_output=True,
            text=True,
            cwd=ROOT,
        )
        assert result.returncode == 2
        assert "--size" in result.stderr
