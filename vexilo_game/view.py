"""What the screen shows, laid out as text pieces; drawing them is left to the terminal code."""

import textwrap
from typing import List, NamedTuple, Optional, Sequence, Tuple

from .board import goal_tiles
from .game import Game

# The keys that work in each state of the game: a full form for a wide terminal, and items that
# are wrapped onto the footer's lines on a narrow one.
PLAYING_HELP = (
    "Arrows, WASD or hjkl slide a tile into the gap: Up moves the tile below it up.",
    ": type gap moves (U D L R) for move_sequence  ? hint  ! solve  n new  q quit",
)
PLAYING_KEYS = ("arrows/WASD/hjkl slide", ": gap moves", "? hint", "! solve", "n new", "q quit")
PROMPT_HELP = (
    "Letters name moves of the gap (U D L R), in either case, for move_sequence.",
    "Enter plays   Esc cancels   Backspace erases",
)
PROMPT_KEYS = ("Enter plays", "Esc cancels", "Backspace erases")
ASKING_KEYS = ("y starts a new game", "any other key goes on with this one")
THINKING_KEYS = ("Esc stops the solver", "q quit")
SOLVED_KEYS = ("n new game", "q quit")

# The narrowest terminal the messages are written for, and the lines around the board: the title,
# a blank line, the board, a blank line, the status block (messages, the prompt or the banner), a
# blank line, the footer.
LEAST_WIDTH = 40
STATUS_LINES = 6
FOOTER_LINES = 2
FRAME_LINES = 2 + 1 + STATUS_LINES + 1 + FOOTER_LINES


class Piece(NamedTuple):
    row: int
    column: int
    text: str
    style: str  # "title", "tile", "home" (a tile in its place), "banner", "help" or "plain"


class Layout(NamedTuple):
    pieces: List[Piece]
    cursor: Optional[Tuple[int, int]]  # where the prompt's cursor stands, if it is open


def cell_width(size: int) -> int:
    """Characters of one tile, "[15]" on a 4x4 board; the gap is as wide, blank."""
    return len(str(size * size - 1)) + 2


def board_width(size: int) -> int:
    return size * (cell_width(size) + 1) - 1


def board_lines(size: int, spaced: bool) -> int:
    return 2 * size - 1 if spaced else size


def smallest_terminal(size: int) -> Tuple[int, int]:
    """The width and height below which the game asks for a larger terminal."""
    return max(LEAST_WIDTH, board_width(size) + 2), FRAME_LINES + board_lines(size, spaced=False)


def wrap(texts: Sequence[str], width: int) -> List[str]:
    """Each text broken into lines of at most `width` characters, at spaces where it can be."""
    return [line for text in texts if text for line in textwrap.wrap(text, width)]


def keys_lines(keys: Sequence[str], width: int) -> List[str]:
    """Key descriptions run together on as few lines as `width` allows, none split."""
    lines: List[str] = []
    for key in keys:
        if lines and len(lines[-1]) + 3 + len(key) <= width:
            lines[-1] += "   " + key
        else:
            lines.append(key[:width])
    return lines


def render(
    game: Game, width: int, height: int, prompt: Optional[str] = None, asking: bool = False
) -> Layout:
    """The screen for `game`; `prompt` is the text typed so far when the prompt is open, and
    `asking` whether the player is being asked to confirm a new game."""
    least_width, least_height = smallest_terminal(game.size)
    if width < least_width or height < least_height:
        return too_small(width, height, least_width, least_height)
    spaced = FRAME_LINES + board_lines(game.size, spaced=True) <= height
    status = 2 + board_lines(game.size, spaced) + 1
    footer = footer_lines(game, width, prompt, asking)
    pieces = title(game, width) + board(game, width, spaced)
    cursor = None
    if game.solved:
        pieces += banner(game, width, status)
    else:
        pieces += messages(game, width, status, prompt, asking)
        if prompt is not None:
            cursor = (status, 1 + len(prompt_line(prompt, width)))
    first = height - len(footer)
    pieces += [Piece(first + i, 1, text, "help") for i, text in enumerate(footer)]
    return Layout(pieces, cursor)


def too_small(width: int, height: int, least_width: int, least_height: int) -> Layout:
    """The longest request for room that fits the terminal, in its middle."""
    size = f"{least_width}x{least_height}"
    for text in (
        f"Make the terminal at least {size} to play (it is {width}x{height}). q quits.",
        f"At least {size}; q quits",
        size,
    ):
        lines = wrap([text], width)
        if len(lines) <= height:
            break
    top = max(0, (height - len(lines)) // 2)
    return Layout([Piece(top + i, 0, line, "plain") for i, line in enumerate(lines)], None)


def title(game: Game, width: int) -> List[Piece]:
    """The board's size on the left, the move count and the clock on the right."""
    name = f" vexilo {game.size}x{game.size}"
    counters = f"moves {game.moves}   time {game.clock()} "
    if len(name) + 1 + len(counters) > width:
        counters = f"moves {game.moves} time {game.clock()}"
    return [Piece(0, 0, name, "title"), Piece(0, max(0, width - len(counters)), counters, "title")]


def board(game: Game, width: int, spaced: bool) -> List[Piece]:
    """The tiles centred, with a blank line between rows where there is room."""
    size = game.size
    cell = cell_width(size)
    step = 2 if spaced else 1
    left = (width - board_width(size)) // 2
    goal = goal_tiles(size)
    pieces = []
    for r, row in enumerate(game.rows()):
        for c, tile in enumerate(row):
            if tile:
                style = "home" if goal[r * size + c] == tile else "tile"
                text = f"[{tile:>{cell - 2}}]"
                pieces.append(Piece(2 + r * step, left + c * (cell + 1), text, style))
    return pieces


def messages(
    game: Game, width: int, top: int, prompt: Optional[str], asking: bool
) -> List[Piece]:
    """The prompt or the question, then the game's message, wrapped below the board."""
    lines = []
    if prompt is not None:
        lines.append(prompt_line(prompt, width))
    elif asking:
        lines += wrap(["Start a new game? This one is lost."], width - 2)
    lines += wrap([game.message], width - 2)
    return [Piece(top + i, 1, line, "plain") for i, line in enumerate(lines)]


def prompt_line(prompt: str, width: int) -> str:
    """The prompt with as much of the end of the typed text as fits."""
    return ":" + prompt[-(width - 3) :]


def banner(game: Game, width: int, top: int) -> List[Piece]:
    """The time and the moves it took, framed where the frame fits in the status block."""
    texts = [f"Solved in {game.clock()} with {game.moves} moves.", game.message]
    lines = wrap(texts, min(width - 6, 64))
    if len(lines) + 2 <= STATUS_LINES:
        inner = max(map(len, lines)) + 4
        edge = "+" + "-" * inner + "+"
        lines = [edge] + ["|" + f"  {line}".ljust(inner) + "|" for line in lines] + [edge]
    else:
        lines = wrap(texts, width - 2)
    left = max(1, (width - max(map(len, lines))) // 2)
    return [Piece(top + i, left, line, "banner") for i, line in enumerate(lines)]


def footer_lines(game: Game, width: int, prompt: Optional[str], asking: bool) -> List[str]:
    """The keys that work now: the full help where it fits, else the short one, wrapped."""
    full: Optional[Sequence[str]]
    keys: Sequence[str]
    if game.solved:
        full, keys = None, SOLVED_KEYS
    elif prompt is not None:
        full, keys = PROMPT_HELP, PROMPT_KEYS
    elif asking:
        full, keys = None, ASKING_KEYS
    elif game.thinking is not None:
        full, keys = None, THINKING_KEYS
    else:
        full, keys = PLAYING_HELP, PLAYING_KEYS
    if full is not None and all(len(line) <= width - 2 for line in full):
        return list(full)
    return keys_lines(keys, width - 2)
