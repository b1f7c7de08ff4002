"""The terminal game played for real in tmux: keys in, the drawn board checked against the
engine's board from the game's trace."""

from __future__ import annotations

import os
import random
import re
import subprocess
import sys
import time
from pathlib import Path
from typing import Callable, Iterator, Mapping, Optional, Protocol

import pytest

from support.model import LETTER_OF_ARROW, OPPOSITE, solved_layout
from support.model import Board as Rows
from support.pane import (
    GamePane,
    drawn_board,
    found,
    header,
    last_trace,
    shown_text,
    trace_events,
)
from vexilo_game.view import smallest_terminal
from vexilo_solver import Board, solve
from vexilo_solver._tables import OPTIMAL_UP_TO

ROOT = Path(__file__).resolve().parents[2]
# Every test plays the game in a process of its own.
pytestmark = pytest.mark.own_process

ARROW = {letter: arrow for arrow, letter in LETTER_OF_ARROW.items()}
KEYS = [
    ("Up", "Up"), ("w", "Up"), ("k", "Up"),
    ("Down", "Down"), ("s", "Down"), ("j", "Down"),
    ("Left", "Left"), ("a", "Left"), ("h", "Left"),
    ("Right", "Right"), ("d", "Right"), ("l", "Right"),
]  # fmt: skip


class Start(Protocol):
    def __call__(
        self,
        *arguments: str,
        width: int = 80,
        height: int = 24,
        env: Optional[Mapping[str, Optional[str]]] = None,
        ready: bool = True,
    ) -> tuple[GamePane, Path]: ...


@pytest.fixture
def start(tmp_path: Path) -> Iterator[Start]:
    """Starts the game on this interpreter in a terminal of `width` x `height` with `env`, traced
    to a file of its own unless `arguments` name the trace; returns the pane and the trace's path,
    once the board is drawn unless `ready` is False."""
    panes: list[GamePane] = []

    def start(
        *arguments: str,
        width: int = 80,
        height: int = 24,
        env: Optional[Mapping[str, Optional[str]]] = None,
        ready: bool = True,
    ) -> tuple[GamePane, Path]:
        trace = tmp_path / f"trace-{len(panes)}.jsonl"
        if "--trace" not in arguments:
            arguments = ("--trace", str(trace), *arguments)
        # The suite builds no large tables: a hint on a side from 5 up would start them.
        arguments = ("--no-table-build", *arguments)
        path = os.pathsep.join(filter(None, [str(ROOT), os.environ.get("PYTHONPATH")]))
        pane = GamePane(
            [sys.executable, "-m", "vexilo_game", *arguments],
            tmp_path,
            width=width,
            height=height,
            env={"PYTHONPATH": path, **(env or {})},
        )
        panes.append(pane)
        if ready:
            pane.wait_for(lambda text: "time " in text)
        return pane, trace

    yield start
    for pane in panes:
        pane.close()


def shows_moves(count: int) -> Callable[[str], bool]:
    return lambda text: f"moves {count} " in text


# A count as the game writes it, in groups of three digits.
COUNT = r"\d{1,3}(?: \d{3})*"


def count(text: str) -> int:
    return int(text.replace(" ", ""))


def test_every_key_slides_the_tile_next_to_the_gap_into_it(start: Start) -> None:
    pane, trace = start("--size", "4")
    lines = pane.screen()
    board = Board(drawn_board(lines))
    assert board.rows() == last_trace(trace)["board"]
    moves = 0
    for key, arrow in KEYS:
        if board.target(LETTER_OF_ARROW[arrow]) < 0:
            # No tile lies on that side of the gap; the opposite arrow must move one.
            back = OPPOSITE[LETTER_OF_ARROW[arrow]]
            pane.keys(ARROW[back])
            assert board.move(back)
            moves += 1
            pane.wait_for(shows_moves(moves))
        tile = board.tiles[board.target(LETTER_OF_ARROW[arrow])]
        assert board.move(LETTER_OF_ARROW[arrow])
        pane.keys(key)
        moves += 1
        lines = pane.wait_for(shows_moves(moves))
        assert drawn_board(lines) == board.rows(), f"{key} should have moved tile {tile}"
        assert last_trace(trace)["board"] == board.rows()


def test_a_key_towards_the_border_moves_nothing_and_says_so(start: Start) -> None:
    pane, trace = start("--size", "3")
    board = Board(drawn_board(pane.screen()))
    # Push the gap into the top row, then press the key that would pull a tile down from above.
    while board.move("U"):
        pane.keys("Down")
    pane.wait_for(lambda text: drawn_board(text.splitlines()) == board.rows())
    moves = header(pane.screen())[1]
    pane.keys("Down")
    lines = pane.wait_for(lambda text: "There is no tile above the gap to slide down." in text)
    assert drawn_board(lines) == board.rows() == last_trace(trace)["board"]
    assert header(lines)[1] == moves


def test_typed_letters_go_to_move_sequence_and_its_answer_is_shown(start: Start) -> None:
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

    # A typed solution, in lower case, ends the game, and the banner says so in its own words.
    moves = solve(board.rows()).lower()
    pane.keys(":")
    pane.type(moves)
    pane.keys("Enter")
    lines = pane.wait_for(lambda text: "Solved in" in text)
    event = last_trace(trace)
    assert event["solved"] is True
    assert f"Solved in {event['clock']} with {event['moves']} moves." in shown_text(lines)
    assert "move_sequence" not in shown_text(lines)
    assert drawn_board(lines) == solved_layout(3)


def test_following_the_hints_solves_the_board(start: Start) -> None:
    pane, trace = start("--size", "3")
    board = Board(drawn_board(pane.screen()))
    moves = 0

    def hint() -> str:
        pane.keys("?")
        lines = pane.wait_for(lambda text: "Hint:" in text)
        words = next(line for line in lines if "Hint:" in line).split()
        arrow, tile = words[1], int(words[4])
        assert board.tiles[board.target(LETTER_OF_ARROW[arrow])] == tile
        assert last_trace(trace)["letter"] == LETTER_OF_ARROW[arrow]
        return arrow

    def press(arrow: str) -> list[str]:
        nonlocal moves
        assert board.move(LETTER_OF_ARROW[arrow])
        pane.keys(arrow)
        moves += 1
        return pane.wait_for(shows_moves(moves))

    # A detour first: another move, then the one the hint named for the board before it.
    ignored = hint()
    detour = (a for a, letter in LETTER_OF_ARROW.items() if board.target(letter) >= 0)
    press(next(a for a in detour if a != ignored))
    if board.target(LETTER_OF_ARROW[ignored]) >= 0:
        press(ignored)
    for _ in range(40):
        lines = press(hint())
        assert drawn_board(lines) == board.rows()
        if board.is_solved():
            break
    assert board.is_solved()
    assert "Solved in" in "\n".join(pane.wait_for(lambda text: "Solved in" in text))


# What the banner says of a game the solver ended, and the kind of its solution.
SOLVED_BY_THE_SOLVER = re.compile(
    r"Solved in (\d+:\d\d) by the solver: (a shortest solution|a solution|a long solution) of "
    rf"({COUNT}) moves?\."
)


def solved_by_the_solver(
    pane: GamePane, trace: Path, size: int, skip: bool = False
) -> tuple[list[str], str]:
    """Presses `!` and waits for the banner, skipping the playing with a key if `skip`; the
    screen and the moves the solver played."""
    pane.keys("!")
    if skip:
        pane.wait_for(lambda text: "The solver plays" in text)
        pane.keys("x")
    lines = pane.wait_for(lambda text: "Solved in" in text, timeout=30)
    played = next(e for e in reversed(trace_events(trace)) if e["event"] == "solve")["moves"]
    clock, kind, length = found(SOLVED_BY_THE_SOLVER, shown_text(lines)).groups()
    assert (clock, count(length)) == (last_trace(trace)["clock"], len(played))
    assert kind == "a shortest solution" or size > OPTIMAL_UP_TO
    assert drawn_board(lines) == solved_layout(size)
    return lines, played


@pytest.mark.parametrize("size", [2, 3, 8, 12])
def test_the_solve_key_ends_the_game_with_a_banner_that_fits(start: Start, size: int) -> None:
    pane, trace = start("--size", str(size))
    lines = pane.screen()
    assert drawn_board(lines) == last_trace(trace)["board"]
    assert len(lines) == 24 and all(len(line) <= 80 for line in lines)
    lines, played = solved_by_the_solver(pane, trace, size, skip=size > 3)
    event = last_trace(trace)
    assert event["event"] == "played" and event["solved"] is True
    assert "move_sequence" not in shown_text(lines)
    assert header(lines)[1] == event["moves"] == 0

    # The banner stays until a move is taken back or a new game starts: moves, hints and the
    # prompt do nothing.
    pane.keys("Up", "?", "!", ":", "Enter")
    time.sleep(0.5)
    assert "Solved in" in shown_text(pane.screen())
    assert last_trace(trace)["event"] == "played"
    pane.keys("u")
    lines = pane.wait_for(lambda text: "Solved in" not in text)
    back = Board(solved_layout(size))
    back.move(OPPOSITE[played[-1]])
    assert drawn_board(lines) == back.rows() == last_trace(trace)["board"]
    assert "? hint" in shown_text(lines)
    pane.keys("n")
    lines = pane.wait_for(lambda text: last_trace(trace)["event"] == "new")
    assert [e["event"] for e in trace_events(trace)[-3:]] == ["played", "undo", "new"]
    assert header(lines)[1] == 0
    assert drawn_board(lines) == last_trace(trace)["board"]
    assert not Board(drawn_board(lines)).is_solved()


def test_clock_runs_and_stops_when_solved(start: Start) -> None:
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


def test_resizing_redraws_the_board_or_asks_for_room_and_keys_wait_for_it(start: Start) -> None:
    pane, trace = start("--size", "12")
    board = drawn_board(pane.screen())
    pane.resize(60, 20)
    pane.wait_for(lambda text: "Make the terminal at least" in text)
    # Keys on a board the player cannot see do nothing; nothing on the screen shows that they
    # were read, so they are given a moment.
    pane.keys("Down", "Left", "!", "?", "u", "n", "Escape")
    time.sleep(0.5)
    pane.resize(100, 30)
    lines = pane.wait_for(lambda text: "vexilo 12x12" in text)
    assert drawn_board(lines) == board == last_trace(trace)["board"]
    assert header(lines)[1] == 0 and "Solved" not in shown_text(lines)
    assert [e["event"] for e in trace_events(trace)] == ["new"]
    assert max(len(line) for line in lines) > 80


@pytest.mark.parametrize("key, status", [("q", "exit 0"), ("C-c", "exit 130")])
def test_leaving_restores_the_terminal(start: Start, key: str, status: str) -> None:
    pane, _ = start("--size", "4")
    pane.keys(key)
    line, lines = pane.ended()
    assert line == f"{status}, terminal restored"
    # The game's screen is gone with it.
    assert not any("[" in text or "vexilo" in text for text in lines)


def test_the_terminal_of_a_test_leaves_no_socket_behind(start: Start) -> None:
    pane, _ = start("--size", "2")
    assert pane.socket_path.is_socket()
    pane.close()
    assert not pane.socket_path.exists()


def test_sizes_outside_2_to_12_are_refused() -> None:
    for size in ("1", "13", "four"):
        result = subprocess.run(
            [sys.executable, "-m", "vexilo_game", "--size", size],
            capture_output=True,
            text=True,
            cwd=ROOT,
        )
        assert result.returncode == 2
        said = f"--size: the side of the board is a whole number from 2 to 12, not '{size}'"
        assert said in result.stderr


def test_without_a_terminal_the_game_says_it_needs_one() -> None:
    for stdin in (subprocess.DEVNULL, None):
        result = subprocess.run(
            [sys.executable, "-m", "vexilo_game"],
            stdin=stdin,
            capture_output=True,
            text=True,
            cwd=ROOT,
        )
        assert result.returncode == 2
        said = "vexilo-play: needs a terminal (standard input and output must be one)"
        assert result.stderr == said + "\n"
        assert result.stdout == ""


def refusal(pane: GamePane) -> tuple[list[str], str]:
    """What the game printed before it ended, and how it ended."""
    line, lines = pane.ended()
    printed = [text for text in lines[: lines.index(line)] if text.strip()]
    return printed, line


@pytest.mark.parametrize(
    "term, said",
    [
        (None, "TERM is not set; set it to the terminal's type, e.g. TERM=xterm"),
        ("dumb", "a TERM=dumb terminal cannot draw the game's screen"),
        ("vexilo-nowhere", "this machine does not know the terminal type TERM=vexilo-nowhere"),
    ],
)
def test_a_terminal_of_unknown_or_dumb_type_is_refused_in_one_line(
    start: Start, term: Optional[str], said: str
) -> None:
    pane, trace = start(env={"TERM": term}, ready=False)
    assert refusal(pane) == ([f"vexilo-play: {said}"], "exit 2, terminal restored")
    assert not trace.exists()


@pytest.mark.parametrize("place", ["a folder", "a missing folder", "an unwritable file"])
def test_a_trace_that_cannot_be_opened_is_refused_in_one_line(
    start: Start, tmp_path: Path, place: str
) -> None:
    path, reason = {
        "a folder": (tmp_path, "Is a directory"),
        "a missing folder": (tmp_path / "missing" / "trace.jsonl", "No such file or directory"),
        # Unwritable for root too.
        "an unwritable file": ("/proc/self/status", "Invalid argument"),
    }[place]
    pane, _ = start("--trace", str(path), ready=False)
    said = f"vexilo-play: cannot write the trace to {path}: {reason}"
    assert refusal(pane) == ([said], "exit 2, terminal restored")


def test_a_trace_that_fails_during_the_game_stops_and_says_so_once(start: Start) -> None:
    pane, _ = start("--size", "3", "--trace", "/dev/full")
    pane.wait_for(lambda text: "Tracing stopped: No space left on device." in text)
    board = Board(drawn_board(pane.screen()))
    arrow = next(a for a in LETTER_OF_ARROW if board.target(LETTER_OF_ARROW[a]) >= 0)
    board.move(LETTER_OF_ARROW[arrow])
    pane.keys(arrow)
    lines = pane.wait_for(shows_moves(1))
    assert drawn_board(lines) == board.rows()
    assert "Tracing" not in shown_text(lines)
    pane.keys("q", "y")
    line, lines = pane.ended()
    assert line == "exit 0, terminal restored"
    assert not any("Traceback" in text or "Error" in text for text in lines)


def test_a_quick_sequence_of_moves_and_hints_on_6x6_loses_no_key(start: Start) -> None:
    pane, trace = start("--size", "6")
    pane.keys("?")
    lines = pane.wait_for(lambda text: "Hint:" in text or "Build the full" in text, timeout=60)
    if "Build the full" in shown_text(lines):
        pane.keys("x")  # hints from the quick tables
    lines = pane.wait_for(lambda text: "Hint:" in text, timeout=60)
    hinted = LETTER_OF_ARROW[found(HINT, shown_text(lines)).group(1)]
    board = Board(drawn_board(lines))
    # Ten keys in one go: a move off the hint's way, then moves and hints, each hint searching
    # afresh while the keys after it are already there.
    letters: list[str] = []
    while len(letters) < 6:
        letter = random.choice([x for x in "UDLR" if board.target(x) >= 0])
        if letter == (OPPOSITE[letters[-1]] if letters else hinted):
            continue
        board.move(letter)
        letters.append(letter)
    moves = [ARROW[letter] for letter in letters]
    keys = [moves[0], "?", moves[1], moves[2], "?", moves[3], "?", moves[4], moves[5], "?"]
    pane.burst(*keys)
    hints = 1 + keys.count("?")

    def all_played(text: str) -> bool:
        return [e["event"] for e in trace_events(trace)].count("hint") == hints

    lines = pane.wait_for(all_played, timeout=120)
    events = [e["event"] for e in trace_events(trace) if e["event"] in ("slide", "hint")]
    assert events[-len(keys) :] == ["hint" if key == "?" else "slide" for key in keys]
    assert drawn_board(lines) == board.rows() == last_trace(trace)["board"]
    assert header(lines)[1] == 6
    arrow, tile = found(HINT, shown_text(lines)).group(1, 2)
    assert board.tiles[board.target(LETTER_OF_ARROW[arrow])] == int(tile)


def test_a_new_game_or_quitting_mid_game_is_asked_for_first(start: Start) -> None:
    pane, trace = start("--size", "3")
    dealt = drawn_board(pane.screen())
    # With no move made, nothing is lost: n deals at once.
    pane.keys("n")
    pane.wait_for(lambda text: drawn_board(text.splitlines()) != dealt)
    assert [e["event"] for e in trace_events(trace)] == ["new", "new"]
    board = Board(drawn_board(pane.screen()))
    arrow = next(a for a in LETTER_OF_ARROW if board.target(LETTER_OF_ARROW[a]) >= 0)
    board.move(LETTER_OF_ARROW[arrow])
    pane.keys(arrow)
    pane.wait_for(shows_moves(1))

    pane.keys("n")
    lines = pane.wait_for(lambda text: "Start a new game?" in text)
    assert "y starts a new game any other key goes on with this one" in shown_text(lines)
    pane.keys("x")
    lines = pane.wait_for(lambda text: "Start a new game?" not in text)
    assert drawn_board(lines) == board.rows() and header(lines)[1] == 1
    assert "? hint" in shown_text(lines)
    assert last_trace(trace)["event"] == "slide"

    pane.keys("n")
    pane.wait_for(lambda text: "Start a new game?" in text)
    pane.keys("y")
    lines = pane.wait_for(shows_moves(0))
    assert last_trace(trace)["event"] == "new"
    assert drawn_board(lines) == last_trace(trace)["board"]

    # q asks the same way once the player has moved, and y ends the game.
    board = Board(drawn_board(lines))
    arrow = next(a for a in LETTER_OF_ARROW if board.target(LETTER_OF_ARROW[a]) >= 0)
    pane.keys(arrow, "q")
    lines = pane.wait_for(lambda text: "Quit? This game is lost." in text)
    assert "y quits any other key goes on with this one" in shown_text(lines)
    pane.keys("Escape")
    lines = pane.wait_for(lambda text: "Quit?" not in text)
    assert header(lines)[1] == 1 and "q quit" in shown_text(lines)
    pane.keys("q", "y")
    assert pane.ended()[0] == "exit 0, terminal restored"


HINT = re.compile(
    r"Hint: (Up|Down|Left|Right) slides tile (\d+) into the gap \(from here, "
    rf"(a shortest solution|a solution|a long solution) of ({COUNT}) moves?"
    r"(, at most \d+ moves? longer than the shortest)?\)\."
)


@pytest.mark.parametrize(
    "size, width, height",
    [(size, *smallest_terminal(size)) for size in (2, 4, 12)] + [(4, 60, 20)],
)
def test_every_message_and_the_keys_that_work_fit_small_terminals(
    start: Start, size: int, width: int, height: int
) -> None:
    pane, trace = start("--size", str(size), width=width, height=height)
    text = shown_text(pane.screen())
    for key in ("slide", ": gap moves", "? hint", "! solve", "u undo", "y redo", "r restart",
                "n new", "q quit"):  # fmt: skip
        assert key in text

    pane.keys("?")
    lines = pane.wait_for(lambda text: HINT.search(shown_text(text.splitlines())))
    arrow, tile, kind, length, _ = found(HINT, shown_text(lines)).groups()
    board = Board(drawn_board(lines))
    assert board.tiles[board.target(LETTER_OF_ARROW[arrow])] == int(tile)
    assert last_trace(trace)["letter"] == LETTER_OF_ARROW[arrow]
    assert kind == "a shortest solution" or size > OPTIMAL_UP_TO

    lines, played = solved_by_the_solver(pane, trace, size, skip=size > 3)
    assert len(played) == count(length)
    assert shown_text(lines).endswith(". u undo n new game r restart this deal q quit")
    # The prompt's keys, and what the typed text did, fit too.
    pane.keys("n", ":")
    pane.type("u" * 100)
    lines = pane.wait_for(lambda text: "Esc cancels" in text)
    assert "Enter plays Esc cancels Backspace erases" in shown_text(lines)
    pane.keys("Enter")
    lines = pane.wait_for(lambda text: "returned" in text)
    assert f"move_sequence('{'u' * 16}'...) returned" in shown_text(lines)
    assert re.search(
        r"returned False: not solved; \d+ of 100 letters moved a tile\.", shown_text(lines)
    )


@pytest.mark.parametrize(
    "width, height, asked",
    [
        (40, 12, "Make the terminal at least 73x24 to play (it is 40x12). q quits."),
        (12, 4, "At least 73x24; q quits"),
        (6, 2, "73x24"),
    ],
)
def test_the_request_for_room_fits_the_terminal(
    start: Start, width: int, height: int, asked: str
) -> None:
    pane, _ = start("--size", "12", width=width, height=height, ready=False)
    lines = pane.wait_for(lambda text: asked.split()[-1] in text)
    assert shown_text(lines) == asked
    pane.keys("q")
    assert pane.ended()[0] == "exit 0, terminal restored"


def test_the_solver_plays_its_answer_move_by_move_until_a_key_skips_to_the_end(
    start: Start,
) -> None:
    pane, trace = start("--size", "4")
    pane.keys("!")
    pane.wait_for(lambda text: "The solver plays" in text)
    event = next(e for e in trace_events(trace) if e["event"] == "solve")
    board = Board(event["board"])
    passed = [board.rows()]
    for letter in event["moves"]:
        board.move(letter)
        passed.append(board.rows())
    # A second of screens: each board drawn is one the solution passes, in its order, and
    # several are drawn before the end.
    seen = []
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        lines = pane.screen()
        time.sleep(0.02)
        # A frame caught half drawn, some rows of one board above the rest of the last, differs
        # from the next reading and shows a tile twice.
        if pane.screen() != lines:
            continue
        drawn = drawn_board(lines)
        if sorted(sum(drawn, [])) != list(range(16)):
            continue
        if drawn not in seen:
            seen.append(drawn)
    steps = [passed.index(drawn) for drawn in seen]
    assert steps == sorted(steps) and len(steps) >= 4 and steps[-1] < len(passed) - 1
    pane.keys("x")
    lines = pane.wait_for(lambda text: "Solved in" in text)
    assert drawn_board(lines) == solved_layout(4)
    assert f"a shortest solution of {len(event['moves'])} moves" in shown_text(lines)


def boxed_board(lines: list[str]) -> Rows:
    """The board as drawn in boxes on a large terminal: the numbers of the boxes' middle lines,
    by their rows and columns on the screen, 0 for the cell with no box."""
    found = {
        (row, match.start()): int(match.group(1))
        for row, line in enumerate(lines)
        for match in re.finditer(r"\|\s*(\d+)\s*\|", line)
    }
    rows = sorted({row for row, _ in found})
    columns = sorted({column for _, column in found})
    return [[found.get((row, column), 0) for column in columns] for row in rows]


def test_a_large_terminal_shows_larger_tiles_in_its_middle(start: Start) -> None:
    pane, trace = start("--size", "4", width=200, height=60)
    lines = pane.screen()
    board = Board(boxed_board(lines))
    assert board.rows() == last_trace(trace)["board"]
    # Centred, and taller than a number between two borders.
    edges = [row for row, line in enumerate(lines) if "+--" in line]
    left = min(len(lines[row]) - len(lines[row].lstrip()) for row in edges)
    assert abs(left - (200 - max(len(lines[row]) for row in edges))) <= 1
    assert len(edges) == 8 and edges[1] - edges[0] > 2
    arrow = next(a for a in LETTER_OF_ARROW if board.target(LETTER_OF_ARROW[a]) >= 0)
    board.move(LETTER_OF_ARROW[arrow])
    pane.keys(arrow)
    lines = pane.wait_for(shows_moves(1))
    assert boxed_board(lines) == board.rows()
