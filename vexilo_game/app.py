"""The terminal front end: keys in, the laid-out screen drawn with curses."""

import argparse
import curses
import os
import sys
from collections import deque
from typing import IO, Deque, Dict, List, Optional, Sequence, Union

from . import __version__
from .game import LETTER_OF_ARROW, Game
from .view import BUILD_NO, NEW_GAME, QUIT, RESTART, Layout, Question, fits, render

MIN_SIZE, MAX_SIZE = 2, 12

Key = Union[int, str]

# Keys that slide a tile, each named for the way the tile travels; letters are taken in either
# case, as every key the footer names is.
_KEYS_OF_ARROW: Dict[str, Sequence[Key]] = {
    "Up": (curses.KEY_UP, "w", "k"),
    "Down": (curses.KEY_DOWN, "s", "j"),
    "Left": (curses.KEY_LEFT, "a", "h"),
    "Right": (curses.KEY_RIGHT, "d", "l"),
}
ARROW_KEYS = {key: arrow for arrow, keys in _KEYS_OF_ARROW.items() for key in keys}

# How often the clock is redrawn while no key comes, in milliseconds; more often while the
# solver is at work, so that its answer shows as soon as it comes.
TICK_MS = 200
THINKING_TICK_MS = 20

ESCAPE = "\x1b"
ENTER_KEYS = ("\n", "\r", curses.KEY_ENTER)
BACKSPACE_KEYS = ("\x7f", "\b", curses.KEY_BACKSPACE)

NOTHING_HERE = "That key does nothing here; the keys that work are listed at the bottom."


class Terminal:
    """Draws layouts on a curses window and reads its keys."""

    def __init__(self, window: "curses.window") -> None:
        self.window = window
        self.styles = {"plain": curses.A_NORMAL, "help": curses.A_DIM, "title": curses.A_BOLD}
        self.styles.update(tile=curses.A_BOLD, home=curses.A_NORMAL, banner=curses.A_BOLD)
        if curses.has_colors():
            curses.use_default_colors()
            for number, (style, colour) in enumerate(
                (("tile", curses.COLOR_CYAN), ("home", curses.COLOR_GREEN)), start=1
            ):
                curses.init_pair(number, colour, -1)
                self.styles[style] |= curses.color_pair(number)
            curses.init_pair(3, curses.COLOR_YELLOW, -1)
            self.styles["banner"] |= curses.color_pair(3)
        window.keypad(True)
        self.show_cursor(False)

    @staticmethod
    def show_cursor(visible: bool) -> None:
        try:
            curses.curs_set(1 if visible else 0)
        except curses.error:
            pass  # a terminal without cursor control keeps its cursor as it is

    def draw(self, layout: Layout) -> None:
        window = self.window
        height, width = window.getmaxyx()
        window.erase()
        for piece in layout.pieces:
            if not 0 <= piece.row < height or piece.column >= width:
                continue
            text = piece.text[: width - piece.column]
            try:
                window.addstr(piece.row, piece.column, text, self.styles[piece.style])
            except curses.error:
                pass  # writing the bottom-right cell moves the cursor off the screen
        if layout.cursor is not None:
            window.move(*layout.cursor)
        self.show_cursor(layout.cursor is not None)
        window.refresh()

    def key(self) -> Optional[Union[int, str]]:
        try:
            return self.window.get_wch()
        except curses.error:
            return None  # no key within the tick


class Screen:
    """The player's keys and what the screen shows, apart from curses: the game, the prompt or
    question open over it, and the terminal's size.

    Keys pressed while the solver thinks wait, and are played in order once its answer shows (or
    Esc has stopped it), so that none is lost; Esc and q act at once, and so does the answer to a
    question. Keys that wait go on waiting while a question they opened is open."""

    def __init__(self, game: Game, width: int, height: int) -> None:
        self.game = game
        self.width, self.height = width, height
        self.prompt: Optional[List[str]] = None
        self.asking: Optional[Question] = None
        # The key whose work waits for the answer to the offer of tables.
        self._offered: Key = ""
        self._waiting: Deque[Key] = deque()
        # Whether the player has been told where the keys are, which is said once.
        self._told = False

    def layout(self) -> Layout:
        typed = None if self.prompt is None else "".join(self.prompt)
        return render(self.game, self.width, self.height, typed, self.asking)

    def tick(self) -> Optional[float]:
        """Moves the solver's playing on while the board can be seen; the seconds until it is
        due again, or None."""
        if not self._visible():
            self.game.hold()
            return None
        return self.game.advance()

    def press(self, key: Key) -> bool:
        """Does what `key` does, now or once the solver has answered; False once it asks to
        quit."""
        if not self.catch_up():
            return False
        if self._waits(key):
            self._waiting.append(key)
            return True
        return self._act(key)

    def catch_up(self) -> bool:
        """Plays the keys that waited, as far as nothing holds them; False once one asks to
        quit."""
        while self._waiting and self.game.thinking is None and self.asking is None:
            if not self._visible():
                break
            if not self._act(self._waiting.popleft()):
                return False
        return True

    def _visible(self) -> bool:
        return fits(self.game.size, self.width, self.height)

    def _waits(self, key: Key) -> bool:
        if self.asking is not None or not self._visible():
            return False
        if self.game.thinking is None and not self._waiting:
            return False
        return _lower(key) not in (ESCAPE, "q")

    def _act(self, key: Key) -> bool:
        """Does what `key` does now; False once it asks to quit."""
        game = self.game
        if self.prompt is not None and self._visible():
            self._type(key)
            return True
        key = _lower(key)
        if not self._visible():
            return key != "q"  # the board cannot be seen, so no other key acts on it
        if self.asking is not None:
            question, self.asking = self.asking, None
            return self._answer(question, key == "y")
        if key == "q":
            return self._ask(QUIT)
        if game.thinking is not None:
            # While the solver works, Esc stops it; other keys wait for it.
            if key == ESCAPE:
                game.cancel()
        elif game.playing is not None:
            game.skip()
        elif key in ("n", "r"):
            self._ask(NEW_GAME if key == "n" else RESTART)
        elif key == ESCAPE and game.building is not None:
            game.stop_building()
        elif not self._playing_key(key) and not self._told:
            self._told = True
            game.message = NOTHING_HERE
        return True

    def _ask(self, question: Question) -> bool:
        """Asks `question` if the game has moves of the player's to lose; else does what y
        does."""
        if self.game.solved or self.game.moves == 0:
            return self._answer(question, True)
        self.asking = question
        return True

    def _playing_key(self, key: Key) -> bool:
        """Does what a key of the game does; False if it does nothing now."""
        game = self.game
        if key == "u":
            game.undo()
        elif game.solved:
            return False
        elif key in ARROW_KEYS:
            game.slide(LETTER_OF_ARROW[ARROW_KEYS[key]])
        elif key == ":":
            self.prompt = []
            game.message = ""
        elif key in ("?", "!"):
            offer = game.tables_offer()
            if offer is None:
                self._solver_key(key)
            else:
                self.asking = Question(offer, "y builds them", BUILD_NO)
                self._offered = key
                game.message = ""
        elif key == "y":
            game.redo()
        else:
            return False
        return True

    def _solver_key(self, key: Key) -> None:
        if key == "?":
            self.game.hint()
        else:
            self.game.solve()

    def _type(self, key: Key) -> None:
        prompt = self.prompt
        assert prompt is not None
        if key in ENTER_KEYS:
            self.prompt = None
            self.game.play("".join(prompt))
        elif key == ESCAPE:
            self.prompt = None
        elif key in BACKSPACE_KEYS:
            if prompt:
                prompt.pop()
        elif isinstance(key, str) and key.isprintable():
            prompt.append(key)

    def _answer(self, question: Question, yes: bool) -> bool:
        """Does what the answer to `question` says; False if it is to quit."""
        if question is QUIT:
            return not yes
        if question is NEW_GAME:
            if yes:
                self.game.new()
        elif question is RESTART:
            if yes:
                self.game.restart()
        else:
            # The offer of tables: the hint or the solution asked for comes either way.
            self.game.answer_tables(yes)
            self._solver_key(self._offered)
        return True


def _lower(key: Key) -> Key:
    return key.lower() if isinstance(key, str) else key


def run(window: "curses.window", game: Game) -> None:
    try:
        height, width = window.getmaxyx()
        play(Terminal(window), Screen(game, width, height))
    finally:
        # The solver's threads end with the game: one still in native code when the interpreter
        # shuts down could not come back into it.
        game.cancel()
        game.stop_building()


def play(terminal: Terminal, screen: Screen) -> None:
    window = terminal.window
    while True:
        screen.game.poll()
        screen.height, screen.width = window.getmaxyx()
        if not screen.catch_up():
            return
        due = screen.tick()
        terminal.draw(screen.layout())
        wait = TICK_MS if screen.game.thinking is None else THINKING_TICK_MS
        if due is not None:
            wait = min(wait, max(1, round(due * 1000)))
        window.timeout(wait)
        key = terminal.key()
        if key is None:
            continue
        if key == curses.KEY_RESIZE:
            curses.update_lines_cols()
            continue
        if not screen.press(key):
            return


def size_argument(text: str) -> int:
    try:
        size = int(text)
    except ValueError:
        size = None
    if size is None or not MIN_SIZE <= size <= MAX_SIZE:
        raise argparse.ArgumentTypeError(
            f"the side of the board is a whole number from {MIN_SIZE} to {MAX_SIZE}, not {text!r}"
        )
    return size


def terminal_problem() -> Optional[str]:
    """Why the game cannot run full screen here, or None if it can."""
    if not (sys.stdin.isatty() and sys.stdout.isatty()):
        return "needs a terminal (standard input and output must be one)"
    name = os.environ.get("TERM")
    if not name:
        return "TERM is not set; set it to the terminal's type, e.g. TERM=xterm"
    try:
        curses.setupterm(name, sys.stdout.fileno())
    except curses.error:
        return f"this machine does not know the terminal type TERM={name}"
    if not curses.tigetstr("cup"):
        return f"a TERM={name} terminal cannot draw the game's screen"
    return None


def fail(text: str) -> int:
    print(f"vexilo-play: {text}", file=sys.stderr)
    return 2


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="vexilo-play",
        description="Play the sliding-tile puzzle of the vexilo engine in the terminal.",
    )
    parser.add_argument(
        "--size", type=size_argument, default=4, help="side of the board, 2 to 12 (default 4)"
    )
    parser.add_argument("--version", action="version", version=f"vexilo-play {__version__}")
    parser.add_argument(
        "--trace",
        metavar="FILE",
        help="append one JSON line per event to FILE: the engine's board, moves, clock",
    )
    parser.add_argument(
        "--no-table-build",
        action="store_true",
        help="never build the solver's large tables in the background (5x5 and up take a minute "
        "or more on two cores); hints come from what is at hand",
    )
    options = parser.parse_args(argv)
    # A lone Esc cancels the prompt at once instead of waiting for a key sequence.
    os.environ.setdefault("ESCDELAY", "25")
    # Exported sizes would win over the terminal's own and pin the screen through resizes.
    for name in ("LINES", "COLUMNS"):
        os.environ.pop(name, None)
    problem = terminal_problem()
    if problem is not None:
        return fail(problem)
    trace: Optional[IO[str]] = None
    if options.trace:
        try:
            trace = open(options.trace, "a", encoding="utf-8")
        except OSError as error:
            return fail(f"cannot write the trace to {options.trace}: {error.strerror or error}")
    try:
        game = Game(options.size, trace, build_tables=not options.no_table_build)
        curses.wrapper(run, game)
    except KeyboardInterrupt:
        return 130
    finally:
        if trace is not None:
            trace.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
