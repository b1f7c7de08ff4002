"""The game's state without a terminal: the deal, undo, redo and restart, the counters and the
clock, the solver's words and its playing, and the keys on Screen, read back through render."""

from __future__ import annotations

import curses
import itertools
import math
import random
import re
import threading
import time
from typing import Callable, Optional, Sequence

import pytest

import vexilo_solver
from support.model import (
    LETTER_OF_ARROW,
    ModelPuzzle,
    reachable,
    replay,
    solved_layout,
)
from support.model import Board as Rows
from support.pane import found
from vexilo_game import game as game_module
from vexilo_game.app import NOTHING_HERE, Screen
from vexilo_game.game import PLAYED_SECONDS, STEP_SECONDS, Game, clock_text, solution_words
from vexilo_game.view import Layout, Question, render
from vexilo_solver import CONSTRUCTIVE, NEAR_SHORTEST, SHORTEST, Board, Cancelled, Solution, solve

# A 3x3 deal 14 moves from the goal.
DEAL = [[8, 1, 3], [4, 0, 2], [7, 6, 5]]
HINT = re.compile(
    r"Hint: (Up|Down|Left|Right) slides tile (\d+) into the gap \(from here, (.+)\)\."
)


class Clock:
    """A clock the test moves by hand."""

    def __init__(self) -> None:
        self.now = 1000.0

    def __call__(self) -> float:
        return self.now


def dealing(*boards: Rows) -> Callable[[int], Rows]:
    """Boards to deal, in turn."""
    turns = iter(boards)
    return lambda size: next(turns)


def fixed_game(board: Rows = DEAL, now: Callable[[], float] = time.monotonic) -> Game:
    return Game(len(board), boards=dealing(board), now=now)


def settle(game: Game) -> None:
    """Waits for the solver's answer."""
    while game.thinking is not None:
        game.thinking.done(within=1)
        game.poll()


def shown(game: Game, width: int = 80, height: int = 24, asking: Optional[Question] = None) -> str:
    """The words on the screen that render lays out, in reading order."""
    pieces = sorted(render(game, width, height, asking=asking).pieces)
    return " ".join(" ".join(piece.text.strip(" |+-") for piece in pieces).split())


def tiles_at_home(rows: Rows) -> int:
    tiles = Board(rows).tiles
    return sum(1 for cell, tile in enumerate(tiles) if tile == cell + 1)


def uniform_boards(size: int, count: int, rng: random.Random) -> list[Rows]:
    """Boards drawn uniformly among the solvable ones: random orders of the cells, the
    unsolvable half left out."""
    boards: list[Rows] = []
    while len(boards) < count:
        cells = list(range(size * size))
        rng.shuffle(cells)
        rows = [cells[r * size : (r + 1) * size] for r in range(size)]
        if reachable(rows):
            boards.append(rows)
    return boards


def mean_and_spread(values: Sequence[float]) -> tuple[float, float]:
    mean = sum(values) / len(values)
    return mean, math.sqrt(sum((value - mean) ** 2 for value in values) / (len(values) - 1))


# Enough deals to tell a barely mixed board from a random one many times over (the engine's
# scramble leaves 32 of 143 tiles at home on 12x12, where a random board has one), few enough
# to stay cheap under valgrind.
@pytest.mark.parametrize("size, deals", [(4, 100), (8, 15), (12, 10)])
def test_deals_are_mixed_as_a_uniformly_random_solvable_board_is(size: int, deals: int) -> None:
    dealt = [Game(size).rows() for _ in range(deals)]
    assert all(reachable(rows) and rows != solved_layout(size) for rows in dealt)
    references = 1000
    reference = uniform_boards(size, references, random.Random(size))
    measures: tuple[Callable[[Rows], int], ...] = (
        tiles_at_home,
        lambda rows: Board(rows).manhattan(),
    )
    for measure in measures:
        mean = sum(map(measure, dealt)) / deals
        expected, spread = mean_and_spread([measure(rows) for rows in reference])
        # The deals' own spread is a poor guess from a few deals: two tiles at home in ten
        # 12x12 deals, which sound deals show once in 360 runs, read as six of their own
        # standard errors from the mean. The reference's spread is what sound deals show. Six
        # of those standard errors: sound deals go past that about once in two million runs.
        error = spread * math.sqrt(1 / deals + 1 / references)
        assert abs(mean - expected) <= 6 * error, (mean, expected)


def test_every_board_but_the_solved_one_is_dealt_on_2x2() -> None:
    # Eleven boards, each dealt about once in eleven: 300 deals miss one about once in 10^11.
    dealt = {str(Game(2).rows()) for _ in range(300)}
    solvable = {str(rows) for rows in uniform_boards(2, 300, random.Random(2))}
    assert dealt == solvable - {str(solved_layout(2))} and len(dealt) == 11


def test_the_counters_the_log_and_the_clock_start_at_the_deal() -> None:
    clock = Clock()
    game = Game(4, now=clock)
    assert game.moves == game.solver_moves == 0 and game.clock() == "0:00"
    assert game.puzzle.get_cmds_str() == ""
    assert game.rows() == game.deal
    clock.now += 61
    assert game.clock() == "1:01"


def test_a_deal_that_ends_solved_is_dealt_again() -> None:
    # The model stands in for the engine's puzzle: a puzzle of the same methods that starts solved.
    game = Game(
        2,
        puzzles=ModelPuzzle,  # type: ignore[arg-type]
        boards=dealing(solved_layout(2), [[0, 3], [2, 1]]),
    )
    assert game.rows() == game.deal == [[0, 3], [2, 1]]
    game.hint()
    settle(game)
    assert HINT.search(game.message), game.message


def test_a_hint_after_typed_moves_is_one_for_the_board_they_left() -> None:
    game = fixed_game()
    game.hint()
    settle(game)
    arrow, _, words = found(HINT, game.message).groups()
    assert words == f"a shortest solution of {len(solve(DEAL))} moves"
    # Typing the hinted move leaves a board one move nearer the goal.
    assert game.play(LETTER_OF_ARROW[arrow].lower()) is False
    left = game.rows()
    game.hint()
    settle(game)
    arrow, _, words = found(HINT, game.message).groups()
    shortest = len(solve(left))
    assert words == f"a shortest solution of {shortest} moves"
    after = Board(left)
    assert after.move(LETTER_OF_ARROW[arrow]) and len(solve(after.rows())) == shortest - 1


def test_undo_takes_moves_back_one_at_a_time_down_to_the_deal_and_redo_makes_them_again() -> None:
    game = fixed_game()
    boards = [game.rows()]
    for letter in "ULDR":
        assert game.slide(letter)
        boards.append(game.rows())
    assert game.play("uu") is False  # the second U is blocked by the border
    boards.append(game.rows())
    assert game.moves == len(game.line) == 5

    for count in range(5, 0, -1):
        game.undo()
        assert game.rows() == boards[count - 1] and game.moves == count - 1
    game.undo()
    assert game.rows() == DEAL and game.message == "Nothing to undo: this is the deal."

    for count in range(1, 4):
        game.redo()
        assert game.rows() == boards[count] and game.moves == count
    # A move of its own throws away what was left to redo.
    assert game.slide("U")
    game.redo()
    assert game.message == "Nothing to redo." and game.moves == 4
    assert game.rows() == replay(3, "ULDU", DEAL)


def test_restart_goes_back_to_the_deal_with_the_clock_and_counters_from_zero() -> None:
    clock = Clock()
    game = fixed_game(now=clock)
    game.slide("U")
    game.play("LDRU")
    clock.now += 30
    game.restart()
    assert game.rows() == DEAL and game.puzzle.get_cmds_str() == ""
    assert (game.moves, game.line, game.undone, game.clock()) == (0, [], [], "0:00")
    game.undo()
    assert game.message == "Nothing to undo: this is the deal."

    # A game the player solved restarts as well.
    game.play(solve(DEAL))
    assert game.solved
    game.restart()
    assert not game.solved and game.rows() == DEAL


def played_to_the_end(game: Game, clock: Clock) -> list[Rows]:
    """Plays the solver's answer through, a frame whenever the next move is due; the boards
    that the frames showed after each change."""
    boards = [game.rows()]
    while True:
        due = game.advance()
        if game.rows() != boards[-1]:
            boards.append(game.rows())
        if due is None:
            return boards[1:]
        clock.now += due


def test_the_solver_plays_its_answer_one_move_a_frame_and_the_banner_counts_both_sides() -> None:
    clock = Clock()
    game = fixed_game(now=clock)
    game.slide("U")
    game.slide("L")
    game.solve()
    settle(game)
    moves = solve(replay(3, "UL", DEAL))
    assert game.playing is not None and game.playing.moves == moves
    assert game.rows() == replay(3, "UL", DEAL) and not game.solved
    # Nothing moves until the first move is due.
    assert game.advance() == pytest.approx(STEP_SECONDS)
    boards = played_to_the_end(game, clock)
    prefixes = [replay(3, moves[: i + 1], replay(3, "UL", DEAL)) for i in range(len(moves))]
    assert boards == prefixes
    assert game.solved and (game.moves, game.solver_moves) == (2, len(moves))
    words = f"a shortest solution of {len(moves)} moves"
    said = f"Solved in {game.clock()}: 2 moves of yours, then {words} by the solver."
    assert game.outcome() == said
    assert f"Solved in {game.clock()}: 2 moves of yours" in shown(game)
    assert "move_sequence" not in shown(game)


def test_a_long_answer_is_played_within_the_time_bound_and_a_key_skips_to_the_end() -> None:
    clock = Clock()
    game = Game(8, now=clock)
    game.solve()
    settle(game)
    assert game.playing is not None
    length = len(game.playing.moves)
    assert length * STEP_SECONDS > PLAYED_SECONDS  # long enough for the bound to matter
    start = clock.now
    boards = played_to_the_end(game, clock)
    assert game.solved and clock.now - start <= PLAYED_SECONDS + STEP_SECONDS
    # Frames that keep up show a move each.
    assert len(boards) == length

    game = Game(3, now=clock)
    screen = Screen(game, 80, 24)
    screen.press("!")
    settle(game)
    assert game.playing is not None
    assert screen.press("x") and game.solved and game.playing is None
    assert game.outcome().startswith("Solved in 0:00 by the solver: a shortest solution of")


def test_the_solvers_playing_holds_while_the_board_cannot_be_seen() -> None:
    clock = Clock()
    game = fixed_game(now=clock)
    screen = Screen(game, 80, 24)
    game.solve()
    settle(game)
    clock.now += STEP_SECONDS
    screen.tick()
    assert game.playing is not None and game.playing.played == 1
    screen.width, screen.height = 30, 10
    for _ in range(20):
        clock.now += STEP_SECONDS
        assert screen.tick() is None
    assert game.playing.played == 1
    screen.width, screen.height = 80, 24
    clock.now += STEP_SECONDS
    screen.tick()
    assert game.playing.played == 2


@pytest.mark.parametrize(
    "seconds, shown_as",
    [(0, "0:00"), (59.9, "0:59"), (61, "1:01"), (3599, "59:59"), (3600, "1:00:00"),
     (90061, "25:01:01")],
)  # fmt: skip
def test_the_clock_reads_minutes_and_seconds_then_hours(seconds: float, shown_as: str) -> None:
    assert clock_text(seconds) == shown_as


@pytest.mark.parametrize(
    "length, kind, bound, words",
    [
        (36, SHORTEST, 36, "a shortest solution of 36 moves"),
        (1, SHORTEST, 1, "a shortest solution of 1 move"),
        (52, NEAR_SHORTEST, 48, "a solution of 52 moves, at most 4 moves longer than the shortest"),
        (49, NEAR_SHORTEST, 48, "a solution of 49 moves, at most 1 move longer than the shortest"),
        (48, NEAR_SHORTEST, 48, "a shortest solution of 48 moves"),
        (240, CONSTRUCTIVE, 63, "a long solution of 240 moves"),
    ],
)
def test_the_hint_and_the_banner_say_the_kind_of_solution_in_a_players_words(
    monkeypatch: pytest.MonkeyPatch, length: int, kind: str, bound: int, words: str
) -> None:
    assert solution_words(length, kind, length - bound) == words
    clock = Clock()
    game = fixed_game(now=clock)
    # A stand-in solver whose answer is a real solution with the kind and bound given.
    moves = solve(DEAL)
    monkeypatch.setattr(game_module, "find", lambda *a, **k: Solution(moves, False, kind, bound))
    game.hint()
    settle(game)
    hinted = solution_words(len(moves), kind, len(moves) - bound)
    assert found(HINT, game.message).group(3) == hinted
    game.solve()
    game.skip()
    assert shown(game).startswith("vexilo 3x3 moves 0 time 0:00 ")
    assert f"Solved in 0:00 by the solver: {hinted}." in shown(game)


def every_key() -> list[str]:
    return ["Up", "Down", "Left", "Right", "w", "a", "s", "d", "h", "j", "k", "l", ":", "?", "!",
            "u", "y", "r", "n", "x", "\x1b", "\n"]  # fmt: skip


def press(screen: Screen, *keys: str) -> list[bool]:
    named = {"Up": curses.KEY_UP, "Down": curses.KEY_DOWN, "Left": curses.KEY_LEFT,
             "Right": curses.KEY_RIGHT}  # fmt: skip
    return [screen.press(named.get(key, key)) for key in keys]


def test_while_the_terminal_is_too_small_every_key_but_quit_does_nothing() -> None:
    game = Game(12)
    deal = game.rows()
    screen = Screen(game, 60, 20)
    assert shown(game, 60, 20).startswith("Make the terminal at least 73x24 to play")
    assert all(press(screen, *every_key()))
    assert (game.rows(), game.moves, game.thinking, game.playing) == (deal, 0, None, None)
    assert (screen.prompt, screen.asking, game.message) == (None, None, "")

    # A prompt opened before the terminal shrank takes no letters either.
    screen.width, screen.height = 80, 24
    press(screen, ":")
    screen.width, screen.height = 60, 20
    press(screen, "u", "\n")
    assert screen.prompt == [] and game.rows() == deal
    assert press(screen, "q") == [False]


def test_keys_are_taken_in_either_case() -> None:
    game = fixed_game()
    screen = Screen(game, 80, 24)
    press(screen, "W", "A")
    assert game.rows() == replay(3, "DR", DEAL) and game.moves == 2
    press(screen, "U")
    assert game.moves == 1
    press(screen, "Y")
    assert game.moves == 2
    # R asks first, since there are moves to lose; Y confirms.
    press(screen, "R")
    assert "Restart this deal? Your moves are lost." in shown(game, asking=screen.asking)
    assert "y restarts this deal any other key goes on with this one" in shown(
        game, asking=screen.asking
    )
    press(screen, "Y")
    assert game.rows() == DEAL and game.moves == 0
    assert press(screen, "Q") == [False]


def test_a_key_that_does_nothing_says_once_where_the_keys_are() -> None:
    game = fixed_game()
    screen = Screen(game, 80, 24)
    press(screen, "x")
    assert game.message == NOTHING_HERE
    assert "u undo y redo r restart n new q quit" in shown(game)
    press(screen, "Up")
    press(screen, "x")
    assert game.message == ""


def board_from(layout: Layout) -> Rows:
    """The board drawn by a layout: the tiles' numbers, each in its row and column of the
    grid, 0 for the cell none is drawn in."""
    drawn: dict[tuple[int, int], int] = {}
    for piece in layout.pieces:
        match = re.fullmatch(r"[\[|]\s*(\d+)\s*[\]|]", piece.text)
        if match and piece.style in ("tile", "home"):
            drawn[piece.row, piece.column] = int(match.group(1))
    lines = sorted({line for line, _ in drawn})
    columns = sorted({column for _, column in drawn})
    return [[drawn.get((line, column), 0) for column in columns] for line in lines]


@pytest.mark.parametrize("size, width, height", [(4, 200, 60), (4, 80, 30), (12, 200, 60)])
def test_a_large_terminal_gets_larger_tiles_in_its_middle(
    size: int, width: int, height: int
) -> None:
    game = Game(size)
    layout = render(game, width, height)
    assert board_from(layout) == game.rows()
    tiles = [piece for piece in layout.pieces if piece.style in ("tile", "home")]
    left = min(piece.column for piece in tiles)
    right = width - max(piece.column + len(piece.text) for piece in tiles)
    assert abs(left - right) <= 1
    assert len(tiles[0].text) > len(str(size * size - 1)) + 2
    # The tiles stand taller than a line: a number line, with a border above and below.
    rows = sorted({piece.row for piece in tiles})
    assert len(rows) >= 3 * size
    # The board sits between the title and the footer, the messages below it.
    footer = min(piece.row for piece in layout.pieces if piece.style == "help")
    assert rows[0] >= 2 and rows[-1] + 1 + 6 <= footer


@pytest.mark.parametrize(
    "size, width, height", [(4, 80, 24), (4, 60, 20), (4, 40, 16), (12, 80, 24)]
)
def test_small_terminals_keep_the_bracketed_layout(size: int, width: int, height: int) -> None:
    game = Game(size)
    layout = render(game, width, height)
    tiles = [piece for piece in layout.pieces if piece.style in ("tile", "home")]
    cell = len(str(size * size - 1)) + 2
    assert {len(piece.text) for piece in tiles} == {cell}
    spaced = 12 + 2 * size - 1 <= height
    left = (width - (size * (cell + 1) - 1)) // 2
    expected = {
        (2 + r * (2 if spaced else 1), left + c * (cell + 1))
        for r, c in itertools.product(range(size), repeat=2)
        if game.rows()[r][c]
    }
    assert {(piece.row, piece.column) for piece in tiles} == expected
    assert board_from(layout) == game.rows()


def test_the_full_tables_of_5x5_are_built_in_the_background_on_the_first_hint(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    release = threading.Event()
    built: list[int] = []

    def tables_for(
        side: int,
        stop: vexilo_solver.Stop,
        progress: vexilo_solver.Progress,
        notice: Optional[vexilo_solver.Progress],
    ) -> object:
        progress("group 2 of 4, 37%")
        while not release.wait(0.01):
            if stop.is_set():
                raise Cancelled()
        built.append(side)
        return object()

    monkeypatch.setattr(vexilo_solver, "tables_ready", lambda side: bool(built))
    monkeypatch.setattr(vexilo_solver, "tables_for", tables_for)
    deal = replay(5, "UULL")
    moves = solve(deal)
    answer = Solution(moves, False, NEAR_SHORTEST, 2)
    monkeypatch.setattr(game_module, "find", lambda *a, **k: answer)
    game = Game(5, boards=dealing(deal, deal))
    screen = Screen(game, 80, 24)
    press(screen, "?")
    settle(game)
    # The hint comes meanwhile, from the quick tables.
    assert HINT.search(game.message)
    assert game.building is not None
    while not game.building.progress:
        game.building.done(within=0.01)
    text = shown(game)
    assert "Building the full 5x5 tables: group 2 of 4, 37%. Esc stops it." in text
    # The player goes on playing while they are built; Esc stops them.
    press(screen, "Left")
    assert game.moves == 1
    press(screen, "\x1b")
    assert game.building is None and built == []
    assert "Stopped building the solver's tables" in game.message
    # Not started again in this game; the next game's first hint starts them, and they end.
    press(screen, "?")
    assert game.building is None
    game.new()
    game.hint()
    settle(game)
    assert game.building is not None
    release.set()
    game.building.done(within=5)
    game.poll()
    assert built == [5] and game.building is None
    assert "The full 5x5 tables are built" in game.message
    game.hint()
    assert game.building is None


def test_full_tables_found_damaged_by_a_hint_are_built_again_in_the_background(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    """They looked whole, so the first hint started no build; its search set them aside."""
    ready = [True]
    built: list[int] = []

    def find(*arguments: object, **options: object) -> Solution:
        ready[0] = False
        return answer

    def tables_for(
        side: int,
        stop: vexilo_solver.Stop,
        progress: vexilo_solver.Progress,
        notice: Optional[vexilo_solver.Progress],
    ) -> object:
        built.append(side)
        ready[0] = True
        return object()

    monkeypatch.setattr(vexilo_solver, "tables_ready", lambda side: ready[0])
    monkeypatch.setattr(vexilo_solver, "tables_for", tables_for)
    deal = replay(5, "UULL")
    answer = Solution(solve(deal), False, NEAR_SHORTEST, 2)
    monkeypatch.setattr(game_module, "find", find)
    game = Game(5, boards=dealing(deal))
    game.hint()
    settle(game)
    assert HINT.search(game.message)
    assert game.building is not None
    game.building.done(within=5)
    game.poll()
    assert built == [5] and game.building is None
