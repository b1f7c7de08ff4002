"""What the screen shows, laid out as text pieces; drawing them is left to the terminal code."""

from typing import List, NamedTuple, Optional, Tuple

from .board import goal_tiles
from .game import Game

HELP = (
    "Arrows, WASD or hjkl slide a tile into the gap: Up moves the tile below it up.",
    ": type gap moves (U D L R) for move_sequence  ? hint  ! solve  n new  q quit",
)
SOLVED_HELP = "n: new game   q: quit"

# Lines around the board: the title, a blank line, the board, a blank line, the status block
# (the banner's frame and three lines), a blank line, the help.
STATUS_LINES = 5
FRAME_LINES = 2 + 1 + STATUS_LINES + 1 + len(HELP)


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


def board_lines(size: int, spaced: bool) -> int:
    return 2 * size - 1 if spaced else size


def smallest_terminal(size: int) -> Tuple[int, int]:
    """The width and height below which the board no longer fits."""
    # The help is cut short rather than refused on a narrow terminal.
    return size * (cell_width(size) + 1) + 1, FRAME_LINES + board_lines(size, spaced=False)


def render(game: Game, width: int, height: int, prompt: Optional[str] = None) -> Layout:
    size = game.size
    least_width, least_height = smallest_terminal(size)
    if width < least_width or height < least_height:
        text = f"Make the terminal at least {least_width}x{least_height} (q quits)"
        return Layout([Piece(height // 2, 0, text[:width], "plain")], None)

    pieces: List[Piece] = []
    title = f" vexilo {size}x{size}"
    counters = f"moves {game.moves}   time {game.clock()} "
    pieces.append(Piece(0, 0, title, "title"))
    pieces.append(Piece(0, width - len(counters), counters, "title"))

    spaced = FRAME_LINES + board_lines(size, spaced=True) <= height
    step = 2 if spaced else 1
    cell = cell_width(size)
    board_width = size * (cell + 1) - 1
    left = (width - board_width) // 2
    goal = goal_tiles(size)
    for r, row in enumerate(game.rows()):
        for c, tile in enumerate(row):
            if tile:
                style = "home" if goal[r * size + c] == tile else "tile"
                text = f"[{tile:>{cell - 2}}]"
                pieces.append(Piece(2 + r * step, left + c * (cell + 1), text, style))

    status = 2 + board_lines(size, spaced) + 1
    cursor = None
    if game.solved:
        done = f"Solved in {game.clock()} with {game.moves} moves."
        lines = [line for line in (done, game.message, SOLVED_HELP) if line]
        inner = min(max(map(len, lines)) + 4, width - 2)
        box_left = (width - inner - 2) // 2
        edge = "+" + "-" * inner + "+"
        framed = ["|" + f"  {line}".ljust(inner)[:inner] + "|" for line in lines]
        for i, text in enumerate([edge] + framed + [edge]):
            pieces.append(Piece(status + i, box_left, text, "banner"))
    else:
        if game.message:
            pieces.append(Piece(status, 1, game.message[: width - 2], "plain"))
        if prompt is not None:
            line = ":" + prompt[-(width - 3) :]
            pieces.append(Piece(status + 1, 1, line, "plain"))
            pieces.append(
                Piece(status + 2, 1, "Enter plays, Esc cancels"[: width - 2], "help")
            )
            cursor = (status + 1, 1 + len(line))

    for i, text in enumerate(HELP):
        pieces.append(Piece(height - len(HELP) + i, 1, text[: width - 2], "help"))
    return Layout(pieces, cursor)
