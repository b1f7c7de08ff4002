"""The game's state without a terminal: the deal, undo, redo and restart, the counters and the
clock, the solver's words and its playing, and the keys on Screen, read back through render."""

from __future__ import annotations

import curses
import io
import itertools
import json
import math
import random
import re
import threading
import time
from typing import IO, Callable, Optional, Sequence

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
from support.pane import found, unframed
from vexilo_game import game as game_module
from vexilo_game.app import NOTHING_HERE, Screen
from vexilo_game.game import (
    COSTS,
    PLAYED_SECONDS,
    STEP_SECONDS,
    Game,
    build_time,
    clock_text,
    count_text,
    solution_words,
)
from vexilo_game.view import Layout, Question, render
from vexilo_solver import CONSTRUCTIVE, NEAR_SHORTEST, SHORTEST, Board, Cancelled, Solution, solve

# A 3x3 deal 14 moves from the goal.
DEAL = [[8, 1, 3], [4, 0, 2], [7, 6, 5]]
ARROW = {letter: arrow for arrow, letter in LETTER_OF_ARROW.items()}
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


def fixed_game(
    board: Rows = DEAL,
    now: Callable[[], float] = time.monotonic,
    trace: Optional[IO[str]] = None,
) -> Game:
    return Game(len(board), trace, boards=dealing(board), now=now)


def settle(game: Game) -> None:
    """Waits for the solver's answer."""
    while game.thinking is not None:
        game.thinking.done(within=1)
        game.poll()


def shown(game: Game, width: int = 80, height: int = 24, asking: Optional[Question] = None) -> str:
    """The words on the screen that render lays out, in reading order."""
    pieces = sorted(render(game, width, height, asking=asking).pieces)
    return " ".join(" ".join(unframed(piece.text) for piece in pieces).split())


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


# Deals enough that a cell (on 4x4), or a row or a column, missed by the blank in every one of them
# happens about once in a billion runs of sound deals: 16 * (15/16)**400, 2 * 8 * (7/8)**200,
# 2 * 12 * (11/12)**300.
@pytest.mark.parametrize("size, deals", [(4, 400), (8, 200), (12, 300)])
def test_the_blank_is_dealt_anywhere(size: int, deals: int) -> None:
    cells = [Board(Game(size).rows()).blank for _ in range(deals)]
    assert {cell // size for cell in cells} == set(range(size))
    assert {cell % size for cell in cells} == set(range(size))
    if size == 4:
        assert set(cells) == set(range(size * size))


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
    said = f"Solved in {game.clock()}: 2 moves of yours, then the solver played {words}."
    assert game.outcome() == said
    assert f"Solved in {game.clock()}: 2 moves of yours" in shown(game)
    assert "move_sequence" not in shown(game)


def test_a_long_answer_is_played_within_the_time_bound_and_a_key_skips_to_the_end() -> None:
    clock = Clock()
    # The suite builds no large tables.
    game = Game(8, now=clock, build_tables=False)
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


class FullTables:
    """Stand-ins for the solver's strongest tables of a side: a build that reports progress and
    runs until it is released (then keeps the tables, or raises `failure`) or stopped."""

    def __init__(
        self, monkeypatch: pytest.MonkeyPatch, failure: Optional[BaseException] = None
    ) -> None:
        self.release = threading.Event()
        self.failure = failure
        self.started = 0
        self.built: list[int] = []
        # Whether tables_ready() says they are kept, apart from the builds.
        self.kept = False
        monkeypatch.setattr(vexilo_solver, "tables_ready", self.ready)
        monkeypatch.setattr(vexilo_solver, "tables_for", self.tables_for)

    def ready(self, side: int) -> bool:
        return self.kept or bool(self.built)

    def tables_for(
        self,
        side: int,
        stop: vexilo_solver.Stop,
        progress: vexilo_solver.Progress,
        notice: Optional[vexilo_solver.Progress],
    ) -> object:
        self.started += 1
        progress("building the solver's tables, 2 of 4: 12 moves out, 8 682 088 states")
        while not self.release.wait(0.01):
            if stop.is_set():
                raise Cancelled()
        if self.failure is not None:
            raise self.failure
        self.built.append(side)
        return object()


def quick_answers(monkeypatch: pytest.MonkeyPatch) -> None:
    """The solver's answers, as from its quick tables: a real solution, said near-shortest."""

    def find(rows: Rows, **options: object) -> Solution:
        moves = solve(rows, optimal=False)
        return Solution(moves, False, NEAR_SHORTEST, len(moves) - 2)

    monkeypatch.setattr(game_module, "find", find)


def built_in_the_end(game: Game) -> None:
    assert game.building is not None
    game.building.done(within=5)
    game.poll()


def hint_center(size: int, cores: int = 6) -> Game:
    """A game whose deal has a tile on every side of the blank."""
    return Game(size, boards=lambda n: replay(n, "UULL"), cores=lambda: cores)


@pytest.mark.parametrize(
    "size, cores, costs",
    [
        (5, 6, "About a minute on this machine's 6 cores, 243 MiB on disk"),
        (5, 2, "About 2 minutes on this machine's 2 cores, 243 MiB on disk"),
        (6, 1, "About 2 minutes on this machine's 1 core, 151 MiB on disk"),
        # 8x8 hints come from the 6x6 tables too.
        (8, 15, "Less than a minute on this machine's 15 cores, 151 MiB on disk"),
    ],
)
def test_the_game_asks_before_it_builds_larger_tables_and_remembers_the_answer(
    monkeypatch: pytest.MonkeyPatch, size: int, cores: int, costs: str
) -> None:
    tables = FullTables(monkeypatch)
    quick_answers(monkeypatch)
    game = hint_center(size, cores)
    screen = Screen(game, 80, 24)
    press(screen, "?")
    full = vexilo_solver.full_tables_side(size)
    side, full_side = f"{size}x{size}", f"{full}x{full}"
    asked = (
        f"Build the full {full_side} tables for better hints? {costs}; hints come from quicker "
        f"tables meanwhile (vexilo-solve --tables {full} builds them ahead of time)."
    )
    text = shown(game, asking=screen.asking)
    assert asked in text and "y builds them any other key: quick tables only" in text
    assert game.thinking is None and game.building is None
    # Any other key: the hint comes from the quick tables, and the game does not ask again.
    press(screen, "x")
    settle(game)
    assert HINT.search(game.message) and game.building is None
    press(screen, "Left", "?", "!")
    settle(game)
    assert screen.asking is None and game.building is None and tables.started == 0
    assert game.playing is not None

    # y: the build starts, and the hint comes meanwhile.
    game = hint_center(size, cores)
    screen = Screen(game, 80, 24)
    press(screen, "?", "y")
    settle(game)
    assert HINT.search(game.message)
    building = game.building
    assert building is not None
    while not building.progress:
        building.done(within=0.01)
    assert (
        f"For better {side} hints, in the background: building the solver's tables, 2 of 4: 12 "
        "moves out, 8 682 088 states. Esc stops it." in shown(game)
    )
    # The player goes on while they are built; Esc stops them, and the next hint asks again.
    press(screen, "Left", "\x1b")
    assert game.moves == 1 and game.building is None
    assert "Stopped building the solver's tables" in game.message
    press(screen, "?")
    assert screen.asking is not None and asked in shown(game, asking=screen.asking)
    press(screen, "y")
    settle(game)
    tables.release.set()
    built_in_the_end(game)
    assert tables.built == [full] and tables.started == 2
    assert f"The full {full_side} tables are built: hints now come from them." in game.message
    press(screen, "?")
    assert screen.asking is None and tables.started == 2


def test_a_game_told_not_to_build_tables_never_offers_them(monkeypatch: pytest.MonkeyPatch) -> None:
    tables = FullTables(monkeypatch)
    quick_answers(monkeypatch)
    game = Game(8, boards=lambda n: replay(n, "UULL"), build_tables=False)
    screen = Screen(game, 80, 24)
    press(screen, "?")
    settle(game)
    assert screen.asking is None and HINT.search(game.message)
    assert game.building is None and tables.started == 0


def test_full_tables_that_a_hint_found_damaged_are_offered_again(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    """They looked whole, so the first hint asked nothing; its search set them aside."""
    tables = FullTables(monkeypatch)
    tables.kept = True

    def find(rows: Rows, **options: object) -> Solution:
        tables.kept = False
        moves = solve(rows, optimal=False)
        return Solution(moves, False, NEAR_SHORTEST, len(moves) - 2)

    monkeypatch.setattr(game_module, "find", find)
    game = hint_center(5)
    screen = Screen(game, 80, 24)
    press(screen, "?")
    settle(game)
    assert HINT.search(game.message) and game.building is None
    # The next hint asks, saying why; y builds them in the background.
    press(screen, "Left", "?")
    question = shown(game, asking=screen.asking)
    assert (
        "The full 5x5 tables on disk were set aside, damaged or gone. Build them again for better "
        "hints?" in question
    )
    press(screen, "y")
    settle(game)
    tables.release.set()
    built_in_the_end(game)
    assert tables.built == [5] and game.building is None
    # Once the player has said yes, tables found damaged again are built again without asking.
    tables.built.clear()
    tables.release.clear()
    press(screen, "Right", "?")
    settle(game)
    assert screen.asking is None and game.building is not None
    tables.release.set()
    built_in_the_end(game)
    assert tables.built == [5] and tables.started == 2


@pytest.mark.parametrize(
    "cores, words",
    [(1, "about 3 minutes"), (2, "about 2 minutes"), (4, "about a minute"), (6, "about a minute"),
     (15, "less than a minute"), (64, "less than a minute")],
)  # fmt: skip
def test_the_time_of_a_build_follows_the_measured_core_counts(cores: int, words: str) -> None:
    assert build_time(COSTS[5], cores) == words


def test_a_background_build_that_fails_is_said_and_the_game_goes_on(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    tables = FullTables(monkeypatch, failure=MemoryError())
    quick_answers(monkeypatch)
    game = hint_center(5)
    screen = Screen(game, 80, 24)
    press(screen, "?", "y")
    settle(game)
    tables.release.set()
    built_in_the_end(game)
    said = "Could not build the full 5x5 tables (not enough memory); hints come from quick ones."
    assert said in game.message and game.building is None
    # The game goes on with what it has, and does not offer the tables again.
    deal = game.rows()
    press(screen, "Left", "Right", "?")
    settle(game)
    assert game.moves == 2 and game.rows() == deal and screen.asking is None
    assert HINT.search(game.message) and tables.started == 1


@pytest.mark.parametrize("key, what", [("?", "give a hint"), ("!", "solve the board")])
def test_a_search_that_fails_is_said_and_the_game_goes_on(
    monkeypatch: pytest.MonkeyPatch, key: str, what: str
) -> None:
    failures: list[Optional[BaseException]] = [MemoryError(), None]

    def find(rows: Rows, **options: object) -> Solution:
        failure = failures.pop(0)
        if failure is not None:
            raise failure
        return vexilo_solver.find(rows)

    monkeypatch.setattr(game_module, "find", find)
    game = fixed_game()
    screen = Screen(game, 80, 24)
    press(screen, key)
    settle(game)
    assert game.message == f"The solver could not {what}: not enough memory."
    assert game.thinking is None and game.playing is None and not game.solved
    press(screen, "Up", "?")
    settle(game)
    assert game.moves == 1 and HINT.search(game.message)


class HeldSolver:
    """A stand-in for the game's find that holds each answer until released, then gives the
    solver's own; setting the call's stop flag meanwhile cancels it."""

    def __init__(self, monkeypatch: pytest.MonkeyPatch) -> None:
        self.release = threading.Event()
        monkeypatch.setattr(game_module, "find", self)

    def __call__(
        self, rows: Rows, stop: Optional[vexilo_solver.Stop] = None, **options: object
    ) -> Solution:
        while not self.release.wait(0.01):
            if stop is not None and stop.is_set():
                raise Cancelled()
        return vexilo_solver.find(rows, stop=stop)


def events(trace: io.StringIO) -> list[str]:
    return [json.loads(line)["event"] for line in trace.getvalue().splitlines()]


def test_keys_pressed_while_the_solver_thinks_are_played_in_order_once_it_answers(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    held = HeldSolver(monkeypatch)
    trace = io.StringIO()
    game = fixed_game(trace=trace)
    screen = Screen(game, 80, 24)
    # A hint, then moves and hints faster than the solver answers.
    keys = ["?", "Left", "Up", "?", "Right", "!"]
    press(screen, *keys)
    assert game.thinking is not None and game.moves == 0 and game.rows() == DEAL
    held.release.set()
    # Each round takes an answer and plays the keys that waited for it, up to the next search.
    for _ in keys:
        settle(game)
        screen.catch_up()
    letters = [LETTER_OF_ARROW[key] for key in keys if key in LETTER_OF_ARROW]
    assert game.moves == 3 and game.rows() == replay(3, letters, DEAL)
    assert game.playing is not None
    assert events(trace)[1:] == ["hint", "slide", "slide", "hint", "slide", "solve"]


def test_esc_stops_the_solver_at_once_and_the_keys_that_waited_are_played(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    held = HeldSolver(monkeypatch)
    game = fixed_game()
    screen = Screen(game, 80, 24)
    press(screen, "?", "Up", "\x1b")
    assert game.thinking is None and game.message == "Stopped the solver."
    assert screen.catch_up() and game.moves == 1
    # q acts at once too: with no move of the player's to lose, it quits.
    game.restart()
    press(screen, "!", "Left")
    assert press(screen, "q") == [False]
    held.release.set()


def test_q_mid_game_asks_first() -> None:
    game = fixed_game()
    screen = Screen(game, 80, 24)
    assert press(screen, "Up", "q") == [True, True]
    text = shown(game, asking=screen.asking)
    assert "Quit? This game is lost." in text
    assert "y quits any other key goes on with this one" in text
    assert press(screen, "x") == [True] and screen.asking is None and game.moves == 1
    assert press(screen, "Q", "Y") == [True, False]
    # A solved game, or one without a move of the player's, ends at once.
    game.play(solve(game.rows()))
    assert game.solved and press(screen, "q") == [False]


def test_undo_after_the_end_takes_the_last_move_back_and_the_game_goes_on() -> None:
    clock = Clock()
    game = fixed_game(now=clock)
    screen = Screen(game, 80, 24)
    game.slide("U")
    game.solve()
    settle(game)
    game.skip()
    moves = solve(replay(3, "U", DEAL))
    solved = game.outcome()
    assert solved.endswith(f"then the solver played a shortest solution of {len(moves)} moves.")
    assert "u undo n new game r restart this deal q quit" in shown(game)
    clock.now += 5
    press(screen, "u")
    assert not game.solved and (game.moves, game.solver_moves) == (1, len(moves) - 1)
    assert game.rows() == replay(3, "U" + moves[:-1], DEAL)
    assert "Solved" not in shown(game) and "? hint" in shown(game)
    assert game.clock() == "0:05"
    # Made again, the move ends the game as it was; made by hand, the banner counts it so.
    press(screen, "y")
    assert game.solved and game.outcome() == solved.replace("0:00", "0:05")
    press(screen, "u", ARROW[moves[-1]])
    assert game.solved and (game.moves, game.solver_moves) == (2, len(moves) - 1)
    assert game.outcome() == f"Solved in 0:05: 2 moves of yours and {len(moves) - 1} by the solver."
    # The solver's answer from there is one move, which does not make the whole a solution.
    press(screen, "u", "!")
    settle(game)
    game.skip()
    assert game.outcome() == f"Solved in 0:05: 1 move of yours and {len(moves)} by the solver."


def test_the_banner_counts_each_side_across_a_restart_and_a_solve_by_hand() -> None:
    game = fixed_game()
    game.slide("U")
    game.solve()
    settle(game)
    game.skip()
    assert game.solved and game.solver_moves > 0
    game.restart()
    assert (game.moves, game.solver_moves) == (0, 0)
    moves = solve(DEAL)
    game.play(moves)
    assert game.outcome() == f"Solved in 0:00 with {len(moves)} moves."
    # And the solver's moves after a restart are counted from there.
    game.restart()
    game.slide("L")
    game.solve()
    settle(game)
    game.skip()
    rest = solve(replay(3, "L", DEAL))
    assert (game.moves, game.solver_moves) == (1, len(rest))
    words = f"a shortest solution of {len(rest)} moves"
    assert game.outcome() == f"Solved in 0:00: 1 move of yours, then the solver played {words}."


def test_a_hint_after_a_move_that_leaves_the_plan_is_one_for_the_board_as_it_is() -> None:
    game = fixed_game()
    game.hint()
    settle(game)
    hinted = LETTER_OF_ARROW[found(HINT, game.message).group(1)]
    distance = len(solve(DEAL))
    # A legal move other than the hinted one, which takes the board further from the goal.
    away = [
        letter
        for letter in "UDLR"
        if letter != hinted and Board(DEAL).target(letter) >= 0
        and len(solve(replay(3, letter, DEAL))) == distance + 1
    ]  # fmt: skip
    assert away
    game.slide(away[0])
    board = game.rows()
    game.hint()
    settle(game)
    arrow, tile, words = found(HINT, game.message).groups()
    after = Board(board)
    assert after.tiles[after.target(LETTER_OF_ARROW[arrow])] == int(tile)
    assert after.move(LETTER_OF_ARROW[arrow])
    assert len(solve(after.rows())) == distance
    assert words == f"a shortest solution of {distance + 1} moves"


def test_the_prompt_says_what_move_sequence_returned_and_how_many_tiles_moved() -> None:
    game = fixed_game()
    assert game.play("xuL") is False
    moved = sum(Board(DEAL).move(letter) for letter in "UL")
    said = f"move_sequence('xuL') returned False: not solved; {moved} of 3 letters moved a tile."
    assert game.message == said
    assert game.play("?") is False
    assert game.message.endswith("not solved; 0 of 1 letter moved a tile.")


def test_large_counts_read_in_groups_of_three_digits_everywhere() -> None:
    assert [count_text(n) for n in (7, 999, 3333, 8682088)] == ["7", "999", "3 333", "8 682 088"]
    assert solution_words(3333, CONSTRUCTIVE, 100) == "a long solution of 3 333 moves"
    game = fixed_game()
    game.play("ud" * 600)
    assert game.message.endswith("1 200 of 1 200 letters moved a tile.")
    assert shown(game).startswith("vexilo 3x3 moves 1 200 time ")
    game.play(solve(game.rows()))
    assert game.outcome() == f"Solved in 0:00 with 1 2{game.moves - 1200:02} moves."


@pytest.mark.parametrize("size", [3, 4, 12])
def test_the_numbers_stand_in_the_middle_of_their_boxes(size: int) -> None:
    game = Game(size)
    field = len(str(size * size - 1))
    middles = [
        piece.text[1:-1]
        for piece in render(game, 200, 60).pieces
        if piece.style in ("tile", "home") and re.fullmatch(r"\|\s*\d+\s*\|", piece.text)
    ]
    assert len(middles) == size * size - 1
    for inside in middles:
        number = inside.strip()
        # Right-aligned in a field as wide as the largest number, the field in the middle.
        left = len(inside) - len(inside.lstrip()) - (field - len(number))
        right = len(inside) - len(inside.rstrip())
        assert left == right > 0, repr(inside)
