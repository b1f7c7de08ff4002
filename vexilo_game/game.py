"""One game on the engine: the moves a player makes, hints, the solver, and what to tell them."""

import contextlib
import json
import threading
from typing import IO, Any, List, Optional, Union

import vexilo

from .board import Board
from .solver import Solution, Stop, find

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


class Thinking:
    """The solver at work on a board, on a thread of its own, for a hint or to play it."""

    def __init__(self, rows: List[List[int]], purpose: str) -> None:
        self.purpose = purpose
        self.stop = Stop()
        # What the solver last said of its work and of what it could not do, and what it found
        # or raised.
        self.progress = ""
        self.notice = ""
        self.outcome: Union[None, Solution, BaseException] = None
        self._thread = threading.Thread(target=self._run, args=(rows,), daemon=True)
        self._thread.start()

    def _run(self, rows: List[List[int]]) -> None:
        try:
            self.outcome = find(rows, stop=self.stop, progress=self._tell, notice=self._note)
        except BaseException as failure:  # raised again on the game's own thread
            self.outcome = failure

    def _tell(self, text: str) -> None:
        self.progress = text

    def _note(self, text: str) -> None:
        self.notice = text

    def done(self, within: float = 0) -> bool:
        self._thread.join(within)
        return not self._thread.is_alive()


class Game:
    """The engine's puzzle and the player's side of it: moves made, the last message, the end."""

    def __init__(self, size: int, trace: Optional[IO[str]] = None) -> None:
        self.size = size
        self.trace = trace
        self.thinking: Optional[Thinking] = None
        self.new()

    def new(self) -> None:
        """A fresh scramble; one that happens to leave the board solved is dealt again."""
        self.cancel()
        while True:
            self.puzzle = vexilo.PuzzleCore(self.size)
            if not Board(self.puzzle.get_puzzle()).is_solved():
                break
        self.moves = 0
        self.message = ""
        self.solved_in: Optional[str] = None
        # The rest of the solution the last hint came from, while the player keeps to it, and
        # whether it is a shortest one.
        self._plan = ""
        self._plan_shortest = False
        self._record("new")

    @property
    def solved(self) -> bool:
        return self.solved_in is not None

    def rows(self) -> List[List[int]]:
        return self.puzzle.get_puzzle()

    def clock(self) -> str:
        """The time shown: running until the board is solved, then the time it took."""
        return self.solved_in if self.solved_in is not None else self.puzzle.duration()

    def slide(self, letter: str) -> bool:
        """Moves the blank by one engine letter; False if the border blocked it."""
        if self.solved:
            return False
        moved = bool(self.puzzle.move_tile(letter))
        if moved:
            self.moves += 1
            self.message = ""
            self._plan = self._plan[1:] if self._plan.startswith(letter) else ""
            self._finish_if_solved(Board(self.rows()).is_solved())
        else:
            arrow = ARROW_OF_LETTER[letter].lower()
            self.message = f"There is no tile {SIDE_OF_LETTER[letter]} the gap to slide {arrow}."
        self._record("slide", letter=letter, moved=moved)
        return moved

    def play(self, text: str) -> bool:
        """Plays typed text through move_sequence and says what it returned."""
        if self.solved or not text:
            return False
        result = self._sequence(text)
        played = self.puzzle.get_cmds_str()
        quoted = repr(text) if len(text) <= QUOTED else f"{text[:QUOTED]!r}..."
        self.message = f"move_sequence({quoted}) returned {result}: " + (
            "solved!" if result else f"not solved ({len(played)} letters played)"
        )
        self._record("sequence", text=text, result=result)
        return result

    def hint(self) -> None:
        """Names the next move of a solution from the current board, once the solver has one."""
        if self.solved or self.thinking is not None:
            return
        if self._plan:
            self._show_hint()
        else:
            self._think("hint")

    def solve(self) -> None:
        """Plays a solution through move_sequence, once the solver has one; its result is the
        proof."""
        if not self.solved and self.thinking is None:
            self._think("solve")

    def poll(self) -> None:
        """Takes the solver's answer if it has one, or shows how far it has got."""
        thinking = self.thinking
        if thinking is None:
            return
        if not thinking.done():
            doing = f" {thinking.progress}." if thinking.progress else ""
            self.message = f"Thinking...{doing} Esc stops it."
            return
        self.thinking = None
        outcome = thinking.outcome
        if isinstance(outcome, BaseException):
            raise outcome
        if isinstance(outcome, Solution) and thinking.purpose == "hint":
            self._plan, self._plan_shortest = outcome.moves, outcome.shortest
            self._show_hint()
        elif isinstance(outcome, Solution):
            self._play(outcome)
        if thinking.notice:
            self.message += " " + thinking.notice

    def cancel(self) -> None:
        """Stops the solver, if it is at work, and forgets what it was doing."""
        thinking, self.thinking = self.thinking, None
        if thinking is not None:
            thinking.stop.set()
            thinking.done(within=5)
            self.message = "Stopped the solver."
            self._record("stopped", purpose=thinking.purpose)

    def _think(self, purpose: str) -> None:
        self.thinking = Thinking(self.rows(), purpose)
        self.thinking.done(within=QUICK)
        self.poll()

    def _show_hint(self) -> None:
        letter = self._plan[0]
        tile = self._tile_moved_by(self.rows(), letter)
        self.message = (
            f"Hint: {ARROW_OF_LETTER[letter]} slides tile {tile} into the gap "
            f"(from here, {self._solution(self._plan, self._plan_shortest)})."
        )
        self._record("hint", letter=letter)

    def _play(self, solution: Solution) -> None:
        result = self._sequence(solution.moves)
        played = self._solution(solution.moves, solution.shortest)
        self.message = f"The solver played {played}; move_sequence returned {result}."
        self._record("solve", length=len(solution.moves), result=result)

    def _sequence(self, text: str) -> bool:
        before = Board(self.rows())
        result = self.puzzle.move_sequence(text)
        # The log now holds exactly the letters played, the solving one last.
        self.moves += sum(before.move(letter) for letter in self.puzzle.get_cmds_str())
        self._plan = ""
        self._finish_if_solved(result)
        return result

    def _finish_if_solved(self, solved: bool) -> None:
        if solved:
            self.solved_in = self.puzzle.duration()

    @staticmethod
    def _solution(moves: str, shortest: bool) -> str:
        """What the game says of a solution it shows: its length, and whether none is shorter."""
        kind = "a shortest one" if shortest else "not the shortest"
        return f"a solution of {len(moves)} moves, {kind}"

    @staticmethod
    def _tile_moved_by(rows: List[List[int]], letter: str) -> int:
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
