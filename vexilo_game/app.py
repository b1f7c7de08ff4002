"""The terminal front end: keys in, the laid-out screen drawn with curses."""

import argparse
import curses
import os
import sys
from typing import IO, Dict, List, Optional, Sequence, Union

from .game import LETTER_OF_ARROW, Game
from .view import Layout, render

MIN_SIZE, MAX_SIZE = 2, 12

# Keys that slide a tile, each named for the way the tile travels; letters in either case.
_KEYS_OF_ARROW: Dict[str, Sequence[Union[int, str]]] = {
    "Up": (curses.KEY_UP, "w", "W", "k", "K"),
    "Down": (curses.KEY_DOWN, "s", "S", "j", "J"),
    "Left": (curses.KEY_LEFT, "a", "A", "h", "H"),
    "Right": (curses.KEY_RIGHT, "d", "D", "l", "L"),
}
ARROW_KEYS = {key: arrow for arrow, keys in _KEYS_OF_ARROW.items() for key in keys}

# How often the clock is redrawn while no key comes, in milliseconds; more often while the
# solver is at work, so that its answer shows as soon as it comes.
TICK_MS = 200
THINKING_TICK_MS = 20

ESCAPE = "\x1b"
ENTER_KEYS = ("\n", "\r", curses.KEY_ENTER)
BACKSPACE_KEYS = ("\x7f", "\b", curses.KEY_BACKSPACE)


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


def run(window: "curses.window", game: Game) -> None:
    try:
        play(Terminal(window), game)
    finally:
        # The solver's thread ends with the game: one still in native code when the interpreter
        # shuts down could not come back into it.
        game.cancel()


def play(terminal: Terminal, game: Game) -> None:
    window = terminal.window
    prompt: Optional[List[str]] = None
    asking = False  # whether `n` mid-game waits for the player to confirm
    while True:
        game.poll()
        height, width = window.getmaxyx()
        typed = None if prompt is None else "".join(prompt)
        terminal.draw(render(game, width, height, typed, asking))
        window.timeout(TICK_MS if game.thinking is None else THINKING_TICK_MS)
        key = terminal.key()
        if key is None:
            continue
        if key == curses.KEY_RESIZE:
            curses.update_lines_cols()
            continue
        if game.thinking is not None:
            # While the solver works, Esc stops it and q quits; other keys wait for it.
            if key == ESCAPE:
                game.cancel()
            elif key == "q":
                return
            continue
        if prompt is not None:
            if key in ENTER_KEYS:
                game.play("".join(prompt))
                prompt = None
            elif key == ESCAPE:
                prompt = None
            elif key in BACKSPACE_KEYS:
                if prompt:
                    prompt.pop()
            elif isinstance(key, str) and key.isprintable():
                prompt.append(key)
            continue
        if asking:
            asking = False
            if key in ("y", "Y"):
                game.new()
            continue
        if key == "q":
            return
        if key == "n":
            # Only a game with moves in it is worth asking about.
            if game.solved or game.moves == 0:
                game.new()
            else:
                asking = True
        elif game.solved:
            continue  # the banner stays until a new game or the end
        elif key in ARROW_KEYS:
            game.slide(LETTER_OF_ARROW[ARROW_KEYS[key]])
        elif key == ":":
            prompt = []
            game.message = ""
        elif key == "?":
            game.hint()
        elif key == "!":
            game.solve()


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
    parser.add_argument(
        "--trace",
        metavar="FILE",
        help="append one JSON line per event to FILE: the engine's board, moves, clock",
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
        curses.wrapper(run, Game(options.size, trace))
    except KeyboardInterrupt:
        return 130
    finally:
        if trace is not None:
            trace.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
