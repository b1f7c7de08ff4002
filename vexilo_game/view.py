"""What the screen shows, laid out as text pieces; drawing them is left to the terminal code."""

import textwrap
from typing import List, NamedTuple, Optional, Sequence, Tuple

from .game import Game, count_text

# The keys that work in each state of the game: a full form for a wide terminal, and items that
# are wrapped onto the footer's lines on a narrow one.
PLAYING_HELP = (
    "Arrows, WASD or hjkl slide a tile into the gap: Up moves the tile below it up.",
    ": gap moves  ? hint  ! solve  u undo  y redo  r restart  n new  q quit",
)
PLAYING_KEYS = (
    "arrows/WASD/hjkl slide",
    ": gap moves",
    "? hint",
    "! solve",
    "u undo",
    "y redo",
    "r restart",
    "n new",
    "q quit",
)
PROMPT_HELP = (
    "Letters name moves of the gap (U D L R), in either case, for move_sequence.",
    "Enter plays   Esc cancels   Backspace erases",
)
PROMPT_KEYS = ("Enter plays", "Esc cancels", "Backspace erases")
THINKING_KEYS = ("Esc stops the solver", "q quit")
PLAYING_SOLUTION_KEYS = ("any key skips to the end", "q quit")
SOLVED_KEYS = ("u undo", "n new game", "r restart this deal", "q quit")

# The narrowest terminal the messages are written for, and the lines around the board: the title,
# a blank line, the board, a blank line, the status block (messages, the prompt or the banner), a
# blank line, the footer (which takes the blank line too where it needs three lines).
LEAST_WIDTH = 40
STATUS_LINES = 6
FOOTER_LINES = 2
FRAME_LINES = 2 + 1 + STATUS_LINES + 1 + FOOTER_LINES
# Boxed tiles, on a terminal with room for them: each scale adds two lines and four columns to a
# tile, "+------+" over "|  15  |" over "+------+" at scale 1 on 4x4, with gaps of one line and
# two columns.
BOX_GAP_COLUMNS = 2
# The terminal every size was laid out for; one no larger keeps the bracketed tiles.
STANDARD_TERMINAL = (80, 24)


GOES_ON = "any other key goes on with this one"


class Question(NamedTuple):
    """What the game asks before it throws moves away or starts long work, what y does, and what
    any other key does."""

    text: str
    yes: str
    no: str = GOES_ON


NEW_GAME = Question("Start a new game? This one is lost.", "y starts a new game")
RESTART = Question("Restart this deal? Your moves are lost.", "y restarts this deal")
QUIT = Question("Quit? This game is lost.", "y quits")
BUILD_NO = "any other key: quick tables only"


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
    return digits(size) + 2


def board_width(size: int) -> int:
    return size * (cell_width(size) + 1) - 1


def board_lines(size: int, spaced: bool) -> int:
    return 2 * size - 1 if spaced else size


def smallest_terminal(size: int) -> Tuple[int, int]:
    """The width and height below which the game asks for a larger terminal."""
    return max(LEAST_WIDTH, board_width(size) + 2), FRAME_LINES + board_lines(size, spaced=False)


def fits(size: int, width: int, height: int) -> bool:
    """Whether the game has room to play; on a smaller terminal it asks for more."""
    least_width, least_height = smallest_terminal(size)
    return width >= least_width and height >= least_height


class Grid(NamedTuple):
    """Where the tiles go: the size of one, the steps between them, and the first one's place."""

    tile_width: int
    tile_lines: int
    column_step: int
    line_step: int
    top: int
    left: int

    def width(self, size: int) -> int:
        return (size - 1) * self.column_step + self.tile_width

    def lines(self, size: int) -> int:
        return (size - 1) * self.line_step + self.tile_lines


def box_scale(size: int, width: int, height: int) -> int:
    """The largest scale of boxed tiles at which the board and the frame fit, or 0."""
    scale = 0
    while True:
        grid = boxed(size, scale + 1, 0, 0)
        if grid.width(size) + 2 > width or FRAME_LINES + grid.lines(size) > height:
            return scale
        scale += 1


def digits(size: int) -> int:
    """The digits of the largest tile of a side."""
    return len(str(size * size - 1))


def boxed(size: int, scale: int, top: int, left: int) -> Grid:
    # The numbers, right-aligned in a field as wide as the largest, stand in the middle of their
    # boxes: the inside of a box has the field's parity, so that the field leaves as much room on
    # its left as on its right.
    inside = 4 * scale + 1 + (digits(size) + 1) % 2
    width, lines = inside + 2, 2 * scale + 1
    return Grid(width, lines, width + BOX_GAP_COLUMNS, lines + 1, top, left)


def grid_for(size: int, width: int, height: int) -> Grid:
    """Boxed tiles centred on a terminal larger than the standard one, where they fit; else the
    bracketed ones at the top, a blank line between rows where that fits."""
    larger = width > STANDARD_TERMINAL[0] or height > STANDARD_TERMINAL[1]
    scale = box_scale(size, width, height) if larger else 0
    if scale:
        grid = boxed(size, scale, 0, 0)
        top = 2 + (height - FRAME_LINES - grid.lines(size)) // 2
        return grid._replace(top=top, left=(width - grid.width(size)) // 2)
    spaced = FRAME_LINES + board_lines(size, spaced=True) <= height
    cell = cell_width(size)
    return Grid(cell, 1, cell + 1, 2 if spaced else 1, 2, (width - board_width(size)) // 2)


def wrap(texts: Sequence[str], width: int) -> List[str]:
    """Each text broken into lines of at most `width` characters, at spaces where it can be (a
    command's hyphens stay with it)."""
    return [
        line
        for text in texts
        if text
        for line in textwrap.wrap(text, width, break_on_hyphens=False)
    ]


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
    game: Game,
    width: int,
    height: int,
    prompt: Optional[str] = None,
    asking: Optional[Question] = None,
) -> Layout:
    """The screen for `game`; `prompt` is the text typed so far when the prompt is open, and
    `asking` the question the player is to confirm, if one is open."""
    if not fits(game.size, width, height):
        least_width, least_height = smallest_terminal(game.size)
        return too_small(width, height, least_width, least_height)
    grid = grid_for(game.size, width, height)
    status = grid.top + grid.lines(game.size) + 1
    # Messages stand under a boxed board, as wide as it or as the narrowest terminal.
    status_width = width - 2
    left = 1
    if grid.tile_lines > 1:
        status_width = min(width - 2, max(grid.width(game.size), LEAST_WIDTH))
        left = (width - status_width) // 2
    footer = footer_lines(game, width, prompt, asking)
    pieces = title(game, width) + board(game, grid)
    cursor = None
    if game.solved:
        pieces += banner(game, width, status)
    else:
        pieces += messages(game, status_width, status, left, prompt, asking)
        if prompt is not None:
            cursor = (status, left + len(prompt_line(prompt, status_width)))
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
    """The board's size on the left, the player's move count and the clock on the right."""
    name = f" vexilo {game.size}x{game.size}"
    moves = count_text(game.moves)
    counters = f"moves {moves}   time {game.clock()} "
    if len(name) + 1 + len(counters) > width:
        counters = f"moves {moves} time {game.clock()}"
    return [Piece(0, 0, name, "title"), Piece(0, max(0, width - len(counters)), counters, "title")]


def board(game: Game, grid: Grid) -> List[Piece]:
    """The tiles on the grid, each in the style of whether it is at home."""
    size = game.size
    pieces = []
    for r, row in enumerate(game.rows()):
        for c, tile in enumerate(row):
            if tile:
                style = "home" if tile == r * size + c + 1 else "tile"
                top = grid.top + r * grid.line_step
                left = grid.left + c * grid.column_step
                for i, text in enumerate(tile_text(tile, grid, digits(size))):
                    pieces.append(Piece(top + i, left, text, style))
    return pieces


def tile_text(tile: int, grid: Grid, field: int) -> List[str]:
    """The lines of one tile: "[15]", or a box with the number, right-aligned in a field of
    `field` characters, in its middle."""
    inner = grid.tile_width - 2
    if grid.tile_lines == 1:
        return [f"[{tile:>{inner}}]"]
    edge = "+" + "-" * inner + "+"
    lines = [f"|{'':{inner}}|"] * (grid.tile_lines - 2)
    lines[len(lines) // 2] = f"|{f'{tile:>{field}}':^{inner}}|"
    return [edge] + lines + [edge]


def messages(
    game: Game, width: int, top: int, left: int, prompt: Optional[str], asking: Optional[Question]
) -> List[Piece]:
    """The prompt or the question, then the game's message and the work of the background,
    wrapped below the board."""
    lines = []
    if prompt is not None:
        lines.append(prompt_line(prompt, width))
    elif asking is not None:
        lines += wrap([asking.text], width)
    lines += wrap([game.message, game.building_line()], width)
    return [Piece(top + i, left, line, "plain") for i, line in enumerate(lines)]


def prompt_line(prompt: str, width: int) -> str:
    """The prompt with as much of the end of the typed text as fits."""
    return ":" + prompt[-(width - 1) :]


def banner(game: Game, width: int, top: int) -> List[Piece]:
    """The time and the moves it took, framed where the frame fits in the status block."""
    texts = [game.outcome(), game.message]
    lines = wrap(texts, min(width - 6, 64))
    if len(lines) + 2 <= STATUS_LINES:
        inner = max(map(len, lines)) + 4
        edge = "+" + "-" * inner + "+"
        lines = [edge] + ["|" + f"  {line}".ljust(inner) + "|" for line in lines] + [edge]
    else:
        lines = wrap(texts, width - 2)
    left = max(1, (width - max(map(len, lines))) // 2)
    return [Piece(top + i, left, line, "banner") for i, line in enumerate(lines)]


def footer_lines(
    game: Game, width: int, prompt: Optional[str], asking: Optional[Question]
) -> List[str]:
    """The keys that work now: the full help where it fits, else the short one, wrapped."""
    full: Optional[Sequence[str]] = None
    keys: Sequence[str]
    if game.solved:
        keys = SOLVED_KEYS
    elif prompt is not None:
        full, keys = PROMPT_HELP, PROMPT_KEYS
    elif asking is not None:
        keys = (asking.yes, asking.no)
    elif game.thinking is not None:
        keys = THINKING_KEYS
    elif game.playing is not None:
        keys = PLAYING_SOLUTION_KEYS
    else:
        full, keys = PLAYING_HELP, PLAYING_KEYS
    if full is not None and all(len(line) <= width - 2 for line in full):
        return list(full)
    return keys_lines(keys, width - 2)
