"""One game on the engine: the deal, the moves a player makes and takes back, hints, the solver
playing its answer, and what to tell the player."""

import contextlib
import json
import os
import random
import threading
import time
from typing import IO, Any, Callable, Dict, List, NamedTuple, Optional, Tuple

import vexilo
import vexilo_solver
from vexilo_solver import CONSTRUCTIVE, Board, Progress, Solution, Stop, find, inverse, solve

Rows = List[List[int]]

# The player names the way a tile travels into the gap, the engine the way the blank goes, so
# each arrow is the engine's opposite letter.
ARROW_OF_LETTER = {"D": "Up", "U": "Down", "R": "Left", "L": "Right"}
LETTER_OF_ARROW = {arrow: letter for letter, arrow in ARROW_OF_LETTER.items()}
# Where the tile that an engine letter would move lies, seen from the gap.
SIDE_OF_LETTER = {"D": "below", "U": "above", "R": "to the right of", "L": "to the left of"}
# Typed text is quoted in messages up to this many characters.
QUOTED = 16
# How long a key waits for the solver before the game shows that it is thinking, in seconds.
QUICK = 0.05
# A solution played by the solver shows each move for this long, or less for a long solution, so
# that the whole of it takes at most PLAYED_SECONDS.
STEP_SECONDS = 0.12
PLAYED_SECONDS = 8.0
# On 5x5 the solver answers from quick tables while its strongest ones are neither loaded nor
# kept, and from 6x6 up to 16x16 by the reduction to a 5x5 square while the 6x6 tables are not
# (vexilo_solver.full_tables_side names them); the game offers to build those in the background,
# which can take minutes.


class TablesCost(NamedTuple):
    """What building a side's strongest tables costs, as measured: the disk they take, and the
    time on some numbers of cores, in seconds."""

    disk: str
    seconds: Dict[int, float]


# 5x5's 6-6-6-6 set, as make bench measured it on this project's machine on 2027-01-04 (a 15-core
# AMD EPYC at 2.6 GHz): 94 s on 2 cores and 41 s on 15; other machines take more or less.
# 6x6's seven groups of five, as measured here the same day: 70 s on 2 cores of a loaded machine,
# 13 s on 15 (make bench).
COSTS = {
    5: TablesCost("243 MiB", {2: 94.0, 15: 41.0}),
    6: TablesCost("151 MiB", {2: 70.0, 15: 13.0}),
}


def count_text(count: int) -> str:
    """A count as every message writes it: groups of three digits apart, 8 682 088."""
    return f"{count:,}".replace(",", " ")


def plural(count: int, word: str) -> str:
    return f"{count_text(count)} {word}" if count == 1 else f"{count_text(count)} {word}s"


def cores_here() -> int:
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def build_time(cost: TablesCost, cores: int) -> str:
    """How long a build takes on `cores`, in a player's words: between two measured core counts
    the time in proportion, below the fewest measured the work shared by fewer, above the most
    measured the time on those."""
    counts = sorted(cost.seconds)
    if cores <= counts[0]:
        seconds = cost.seconds[counts[0]] * counts[0] / cores
    elif cores >= counts[-1]:
        seconds = cost.seconds[counts[-1]]
    else:
        low = max(count for count in counts if count <= cores)
        high = min(count for count in counts if count > cores)
        share = (cores - low) / (high - low)
        seconds = cost.seconds[low] + share * (cost.seconds[high] - cost.seconds[low])
    if seconds < 50:
        return "less than a minute"
    minutes = round(seconds / 60)
    return "about a minute" if minutes <= 1 else f"about {minutes} minutes"


def failure_words(failure: BaseException) -> str:
    """What went wrong in a piece of background work, for a message."""
    if isinstance(failure, MemoryError):
        return "not enough memory"
    if isinstance(failure, OSError) and failure.strerror:
        return failure.strerror
    return f"{type(failure).__name__}: {failure}" if str(failure) else type(failure).__name__


def clock_text(seconds: float) -> str:
    """m:ss, or h:mm:ss from an hour up."""
    hours, rest = divmod(int(seconds), 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02}:{seconds:02}" if hours else f"{minutes}:{seconds:02}"


def solution_words(length: int, kind: str, slack: int) -> str:
    """A solution in a player's words; `slack` is how many moves it may be longer than the
    shortest."""
    if slack <= 0:
        return f"a shortest solution of {plural(length, 'move')}"
    if kind == CONSTRUCTIVE:
        return f"a long solution of {plural(length, 'move')}"
    longer = plural(slack, "move")
    return f"a solution of {plural(length, 'move')}, at most {longer} longer than the shortest"


def random_board(size: int, rng: random.Random) -> Rows:
    """A board drawn uniformly from every board that moves of the blank can solve."""
    # With the blank in its corner, an order of the tiles is solvable exactly when it is even;
    # swapping the first two tiles pairs each odd order with an even one.
    tiles = list(range(1, size * size))
    rng.shuffle(tiles)
    board = Board(_rows(tiles + [0], size))
    if not board.is_solvable():
        board.tiles[0], board.tiles[1] = board.tiles[1], board.tiles[0]
    # Then the blank walks up and left to a cell drawn at random: every solvable board comes from
    # exactly one such layout and cell.
    row, column = rng.randrange(size), rng.randrange(size)
    for letter in "U" * (size - 1 - row) + "L" * (size - 1 - column):
        board.move(letter)
    return board.rows()


def moves_between(start: Rows, target: Rows) -> str:
    """Moves of the blank that take the solvable board `start` to the solvable board `target`."""
    size = len(target)
    board = Board(target)
    # The target with its blank walked to the bottom-right corner, walked back at the end.
    row, column = divmod(board.blank, size)
    there = "R" * (size - 1 - column) + "D" * (size - 1 - row)
    for letter in there:
        board.move(letter)
    back = inverse(there)
    # Moves act on cells, whatever the tiles are called: with each tile renamed for the cell it
    # holds in that layout, the way to the solved layout is the way to it.
    name = {tile: cell + 1 for cell, tile in enumerate(board.tiles) if tile}
    renamed = [[name[tile] if tile else 0 for tile in line] for line in start]
    return solve(renamed, optimal=False) + back


def _rows(tiles: List[int], size: int) -> Rows:
    return [tiles[r * size : (r + 1) * size] for r in range(size)]


class Work:
    """A solver call on a thread of its own: a hint, a solution to play, or tables to build."""

    def __init__(self, purpose: str, call: Callable[[Stop, Progress, Progress], object]) -> None:
        self.purpose = purpose
        self.stop = Stop()
        # What the solver last said of its work and of what it could not do, and what it gave
        # back or raised.
        self.progress = ""
        self.notice = ""
        self.outcome: object = None
        self.failure: Optional[BaseException] = None
        self._thread = threading.Thread(target=self._run, args=(call,), daemon=True)
        self._thread.start()

    def _run(self, call: Callable[[Stop, Progress, Progress], object]) -> None:
        try:
            self.outcome = call(self.stop, self._tell, self._note)
        except BaseException as failure:  # raised again on the game's own thread
            self.failure = failure

    def _tell(self, text: str) -> None:
        self.progress = text

    def _note(self, text: str) -> None:
        self.notice = text

    def done(self, within: float = 0) -> bool:
        self._thread.join(within)
        return not self._thread.is_alive()

    def end(self) -> None:
        self.stop.set()
        self.done(within=5)


class Move(NamedTuple):
    """A move on the board: the engine's letter, and whether the solver made it."""

    letter: str
    by_solver: bool


class Playing(NamedTuple):
    """A solution the solver is playing move by move."""

    moves: str
    played: int
    words: str
    step: float
    # When the next move is due.
    due: float


class Finish(NamedTuple):
    """The solution the solver last set out to play: where in the line it began, its length, and
    how the banner describes it if it is what ended the game."""

    start: int
    length: int
    words: str


class Game:
    """The engine's puzzle and the player's side of it: the deal, the moves made since and those
    taken back, the last message, the end."""

    def __init__(
        self,
        size: int,
        trace: Optional[IO[str]] = None,
        *,
        puzzles: Callable[[int], vexilo.PuzzleCore] = vexilo.PuzzleCore,
        boards: Optional[Callable[[int], Rows]] = None,
        now: Callable[[], float] = time.monotonic,
        cores: Callable[[], int] = cores_here,
        build_tables: bool = True,
    ) -> None:
        """`puzzles` makes the engine's puzzle of a side, `boards` draws the board to deal (by
        default uniformly among the solvable ones), `now` reads the clock in seconds, `cores`
        counts the cores a build of tables would use; `build_tables` false never offers to build
        the solver's strongest tables, hints coming from what is at hand."""
        self.size = size
        self.trace = trace
        self._puzzles = puzzles
        rng = random.Random()
        self._boards = boards or (lambda n: random_board(n, rng))
        self._now = now
        self._cores = cores
        self._build_tables = build_tables
        self.thinking: Optional[Work] = None
        # The strongest tables of the side built in the background, and whether the player wants
        # them: None until asked, and again once a build of them was stopped.
        self.building: Optional[Work] = None
        self._wants_tables: Optional[bool] = None
        # Whether they were kept when last looked at: a search may set them aside as damaged.
        self._tables_kept = False
        self.new()

    def new(self) -> None:
        """A deal mixed as a uniformly random board is, never the solved one."""
        self.cancel()
        while True:
            self.puzzle = self._puzzles(self.size)
            path = moves_between(self.rows(), self._boards(self.size))
            while path:
                # move_sequence stops where the way passes the goal; it goes on from there.
                self.puzzle.move_sequence(path)
                path = path[len(self.puzzle.get_cmds_str()) :]
            if not Board(self.rows()).is_solved():
                break
        self.deal = self.rows()
        self._begin("new")

    def restart(self) -> None:
        """Back to the deal, with the clock and the counters from zero."""
        self.cancel()
        self.puzzle.move_sequence(inverse("".join(move.letter for move in self.line)))
        self._begin("restart")

    def _begin(self, event: str) -> None:
        # The log, the counters and the clock start at the deal the player sees.
        self.puzzle.move_sequence("")
        # Every move from the deal to the board, and the moves taken back from it, last last.
        self.line: List[Move] = []
        self.undone: List[Move] = []
        self._started = self._now()
        self._solved_after: Optional[float] = None
        self.message = ""
        self.playing: Optional[Playing] = None
        self._finish: Optional[Finish] = None
        # The rest of the solution the last hint came from, while the player keeps to it, and
        # how many moves it may be longer than the shortest.
        self._plan = ""
        self._plan_kind = ""
        self._plan_slack = 0
        self._record(event)

    @property
    def moves(self) -> int:
        """The player's moves from the deal to the board."""
        return sum(1 for move in self.line if not move.by_solver)

    @property
    def solver_moves(self) -> int:
        """The solver's moves from the deal to the board."""
        return len(self.line) - self.moves

    @property
    def solved(self) -> bool:
        return self._solved_after is not None

    def rows(self) -> Rows:
        return self.puzzle.get_puzzle()

    def clock(self) -> str:
        """The time shown: running until the board is solved, then the time it took."""
        after = self._solved_after
        return clock_text(after if after is not None else self._now() - self._started)

    def outcome(self) -> str:
        """What the banner says of a solved game: the time, and whose moves solved it."""
        done = f"Solved in {self.clock()}"
        mine, theirs = self.moves, self.solver_moves
        if not theirs:
            return f"{done} with {plural(mine, 'move')}."
        finish = self._finish
        if finish is not None and finish.length == theirs == len(self.line) - finish.start:
            # The solver's last solution ended the game, with no move of the player's after it.
            if not mine:
                return f"{done} by the solver: {finish.words}."
            return (
                f"{done}: {plural(mine, 'move')} of yours, then the solver played {finish.words}."
            )
        if not mine:
            return f"{done} by the solver, with {plural(theirs, 'move')}."
        return f"{done}: {plural(mine, 'move')} of yours and {count_text(theirs)} by the solver."

    def slide(self, letter: str) -> bool:
        """Moves the blank by one engine letter; False if the border blocked it."""
        if self.solved:
            return False
        moved = self._step(letter)
        if moved:
            self.line.append(Move(letter, False))
            self.undone.clear()
            self.message = ""
        else:
            arrow = ARROW_OF_LETTER[letter].lower()
            self.message = f"There is no tile {SIDE_OF_LETTER[letter]} the gap to slide {arrow}."
        self._record("slide", letter=letter, moved=moved)
        return moved

    def undo(self) -> None:
        """Takes the last move back, the player's or the solver's; after the end too, and the
        game goes on."""
        if self.busy:
            return
        if not self.line:
            self.message = "Nothing to undo: this is the deal."
            return
        move = self.line.pop()
        self._solved_after = None
        self._step(inverse(move.letter))
        self.undone.append(move)
        self.message = ""
        self._record("undo", letter=move.letter)

    def redo(self) -> None:
        """Makes the last move taken back again, as whoever made it."""
        if self.solved:
            return
        if not self.undone:
            self.message = "Nothing to redo."
            return
        move = self.undone.pop()
        self._step(move.letter)
        self.line.append(move)
        self.message = ""
        self._record("redo", letter=move.letter)

    def _step(self, letter: str) -> bool:
        """One move of the blank through move_tile."""
        moved = bool(self.puzzle.move_tile(letter))
        if moved:
            self._follow(letter)
            self._finish_if(Board(self.rows()).is_solved())
        return moved

    def _follow(self, letters: str) -> None:
        """The hint's plan after moves of these letters: it goes on while they are its own."""
        for letter in letters:
            self._plan = self._plan[1:] if self._plan.startswith(letter) else ""

    def play(self, text: str) -> bool:
        """Plays typed text through move_sequence and says what it returned."""
        if self.solved or not text:
            return False
        result, moved = self._sequence(text, by_solver=False)
        letters = len(self.puzzle.get_cmds_str())
        quoted = repr(text) if len(text) <= QUOTED else f"{text[:QUOTED]!r}..."
        tiles = f"{count_text(moved)} of {plural(letters, 'letter')} moved a tile"
        self.message = f"move_sequence({quoted}) returned False: not solved; {tiles}."
        if result:
            self.message = ""  # the banner says so
        self._record("sequence", text=text, result=result)
        return result

    def hint(self) -> None:
        """Names the next move of a solution from the current board, once the solver has one."""
        if self.solved or self.busy:
            return
        if self._plan:
            self._show_hint()
        else:
            self._think("hint")

    def solve(self) -> None:
        """Plays a solution, move by move, once the solver has one."""
        if self.solved or self.busy:
            return
        if self._plan:
            self._start_playing()
        else:
            self._think("solve")

    @property
    def busy(self) -> bool:
        """Whether the solver is thinking or playing, which holds the player's moves back."""
        return self.thinking is not None or self.playing is not None

    def poll(self) -> None:
        """Takes the solver's answer if it has one, or shows how far it has got; the same for
        the tables built in the background."""
        self._poll_building()
        thinking = self.thinking
        if thinking is None:
            return
        if not thinking.done():
            doing = f" {thinking.progress}." if thinking.progress else ""
            self.message = f"Thinking...{doing} Esc stops it."
            return
        self.thinking = None
        if thinking.failure is not None:
            # The game goes on without the answer.
            what = "give a hint" if thinking.purpose == "hint" else "solve the board"
            self.message = f"The solver could not {what}: {failure_words(thinking.failure)}."
            self._record("failed", purpose=thinking.purpose, failure=repr(thinking.failure))
            return
        # The search may have found the strongest tables damaged, and set them aside.
        self._build_again_if_wanted()
        solution = thinking.outcome
        assert isinstance(solution, Solution)
        self._plan, self._plan_kind = solution.moves, solution.kind
        self._plan_slack = len(solution.moves) - solution.bound
        if thinking.purpose == "hint":
            self._show_hint()
        else:
            self._start_playing()
        if thinking.notice:
            self.message += " " + thinking.notice

    def advance(self) -> Optional[float]:
        """Plays the solver's next move once it is due; the seconds until the one after, or None
        when the solver is not playing."""
        playing = self.playing
        if playing is None:
            return None
        now = self._now()
        if now < playing.due:
            return playing.due - now
        # Moves fall due by the clock, so that the whole takes no longer than planned: a frame
        # plays those due, one at a time while the frames keep up with the moves.
        count = 1 + int((now - playing.due) / playing.step)
        played = min(playing.played + count, len(playing.moves))
        self._sequence(playing.moves[playing.played : played], by_solver=True)
        if played == len(playing.moves):
            self._stop_playing()
            return None
        due = playing.due + count * playing.step
        self.playing = playing._replace(played=played, due=due)
        self.message = self._playing_message()
        return due - now

    def hold(self) -> None:
        """Keeps the solver's playing where it is, while the board cannot be seen."""
        if self.playing is not None:
            self.playing = self.playing._replace(due=self._now() + self.playing.step)

    def skip(self) -> None:
        """Plays the rest of the solver's solution at once."""
        playing = self.playing
        if playing is not None:
            self._sequence(playing.moves[playing.played :], by_solver=True)
            self._stop_playing()

    def cancel(self) -> None:
        """Stops the solver's thinking, if it is at work, and forgets what it was doing."""
        thinking, self.thinking = self.thinking, None
        if thinking is not None:
            thinking.end()
            self.message = "Stopped the solver."
            self._record("stopped", purpose=thinking.purpose)

    def tables_offer(self) -> Optional[str]:
        """The question to ask before the next hint, if the solver has stronger tables for this
        side that are not kept, and the player has not said whether to build them."""
        full = self._full_side()
        if full is None or self.building is not None:
            return None
        if vexilo_solver.tables_ready(full):
            self._tables_kept = True
            return None
        if self._wants_tables is not None:
            self._build_again_if_wanted()
            return None
        side = f"{full}x{full}"
        cost = COSTS.get(full)
        cores = self._cores()
        here = f"this machine's {plural(cores, 'core')}"
        if cost is None:
            costs = f"It keeps {here} busy a while and takes room on disk"
        else:
            costs = f"{build_time(cost, cores).capitalize()} on {here}, {cost.disk} on disk"
        build = f"Build the full {side} tables"
        if self._tables_kept:
            build = (
                f"The full {side} tables on disk were set aside, damaged or gone. Build them again"
            )
        return (
            f"{build} for better hints? {costs}; hints come from quicker tables meanwhile "
            f"(vexilo-solve --tables {full} builds them ahead of time)."
        )

    def answer_tables(self, build: bool) -> None:
        """The player's answer to tables_offer(), kept until a build is stopped."""
        self._wants_tables = build
        self._build_again_if_wanted()

    def _build_again_if_wanted(self) -> None:
        """Builds the strongest tables in the background if the player wants them and they are
        not kept (a search may have set them aside since)."""
        if not self._wants_tables or self.building is not None:
            return
        full = self._full_side()
        if full is None or vexilo_solver.tables_ready(full):
            return
        self.building = Work(
            "tables",
            lambda stop, progress, notice: vexilo_solver.tables_for(full, stop, progress, notice),
        )
        self._record("building")

    def stop_building(self) -> None:
        """Stops the tables built in the background; hints go on from the quick ones, and the
        next hint asks again."""
        building, self.building = self.building, None
        if building is not None:
            building.end()
            self._wants_tables = None
            self.message = "Stopped building the solver's tables; hints come from quick ones."
            self._record("stopped", purpose=building.purpose)

    def _full_side(self) -> Optional[int]:
        """The side of the strongest tables that this side's hints would come from, if the game
        may offer to build them."""
        return vexilo_solver.full_tables_side(self.size) if self._build_tables else None

    def building_line(self) -> str:
        """What the tables built in the background are at, or "" if none are."""
        if self.building is None:
            return ""
        doing = self.building.progress or "starting"
        side = f"{self.size}x{self.size}"
        return f"For better {side} hints, in the background: {doing}. Esc stops it."

    def _poll_building(self) -> None:
        building = self.building
        if building is None or not building.done():
            return
        self.building = None
        full = vexilo_solver.full_tables_side(self.size)
        side = f"{full}x{full}"
        if building.failure is not None:
            # The game goes on with the quick tables, and does not offer them again.
            self._wants_tables = False
            why = failure_words(building.failure)
            said = f"Could not build the full {side} tables ({why}); hints come from quick ones."
            self._record("failed", purpose=building.purpose, failure=repr(building.failure))
        else:
            said = f"The full {side} tables are built: hints now come from them."
            self._record("built")
        self.message = " ".join(filter(None, [self.message, said, building.notice]))

    def _think(self, purpose: str) -> None:
        rows = self.rows()
        self.thinking = Work(
            purpose,
            lambda stop, progress, notice: find(rows, stop=stop, progress=progress, notice=notice),
        )
        self.thinking.done(within=QUICK)
        self.poll()

    def _show_hint(self) -> None:
        letter = self._plan[0]
        tile = self._tile_moved_by(self.rows(), letter)
        words = solution_words(len(self._plan), self._plan_kind, self._plan_slack)
        self.message = (
            f"Hint: {ARROW_OF_LETTER[letter]} slides tile {tile} into the gap (from here, {words})."
        )
        self._record("hint", letter=letter)

    def _start_playing(self) -> None:
        moves = self._plan
        words = solution_words(len(moves), self._plan_kind, self._plan_slack)
        step = min(STEP_SECONDS, PLAYED_SECONDS / len(moves))
        self.playing = Playing(moves, 0, words, step, self._now() + step)
        self._finish = Finish(len(self.line), len(moves), words)
        self.message = self._playing_message()
        self._record("solve", moves=moves)

    def _playing_message(self) -> str:
        playing = self.playing
        assert playing is not None
        played = count_text(playing.played)
        return f"The solver plays {playing.words}: {played} played. Any key skips to the end."

    def _stop_playing(self) -> None:
        self.playing = None
        self.message = ""
        self._record("played")

    def _sequence(self, text: str, by_solver: bool) -> Tuple[bool, int]:
        """Plays `text` through move_sequence: what it returned, and how many tiles moved."""
        before = Board(self.rows())
        result = self.puzzle.move_sequence(text)
        # The log now holds exactly the letters played, the solving one last.
        moved = "".join(letter for letter in self.puzzle.get_cmds_str() if before.move(letter))
        self.line += [Move(letter, by_solver) for letter in moved]
        self._follow(moved)
        if moved and not by_solver:
            self.undone.clear()
        self._finish_if(result)
        return result, len(moved)

    def _finish_if(self, solved: bool) -> None:
        if solved:
            self._solved_after = self._now() - self._started

    @staticmethod
    def _tile_moved_by(rows: Rows, letter: str) -> int:
        board = Board(rows)
        return board.tiles[board.target(letter)]

    def _record(self, event: str, **details: Any) -> None:
        """One line of JSON per event with the engine's own view, for whoever watches the game."""
        if self.trace is None:
            return
        entry = {
            "event": event,
            "board": self.rows(),
            "moves": self.moves,
            "solver_moves": self.solver_moves,
            "solved": self.solved,
            "clock": self.clock(),
            **details,
        }
        try:
            self.trace.write(json.dumps(entry) + "\n")
            self.trace.flush()
        except OSError as error:
            # The game goes on without its trace, and says so once.
            with contextlib.suppress(OSError):
                self.trace.close()
            self.trace = None
            stopped = f"Tracing stopped: {error.strerror or error}."
            self.message = f"{self.message} {stopped}" if self.message else stopped
