"""Helpers that the Python suites share: a model of the board and of the engine, stand-ins for
arguments, the module's fault class, and a run of Python code in a process of its own."""

import subprocess
import sys
import textwrap

import vexilo

# Where the blank goes for each letter: (row offset, column offset).
STEPS = {"U": (-1, 0), "D": (1, 0), "L": (0, -1), "R": (0, 1)}
# The letter that takes the blank back.
OPPOSITE = {"U": "D", "D": "U", "L": "R", "R": "L"}


def solved_layout(size):
    rows = [[r * size + c + 1 for c in range(size)] for r in range(size)]
    rows[-1][-1] = 0
    return rows


def blank(board):
    """The blank's (row, column) on a board of row lists."""
    for r, row in enumerate(board):
        if 0 in row:
            return r, row.index(0)
    raise AssertionError("no blank on the board")


def slide(board, text):
    """Moves the blank of `board` in place the way `text` says, if it is one of the four letters
    and the border allows it; returns whether it moved."""
    step = STEPS.get(text)
    if step is None:
        return False
    r, c = blank(board)
    tr, tc = r + step[0], c + step[1]
    if not (0 <= tr < len(board) and 0 <= tc < len(board)):
        return False
    board[r][c], board[tr][tc] = board[tr][tc], 0
    return True


def replay(size, texts, board=None):
    """Plays `texts` (a str is taken letter by letter) on a copy of `board`, the solved layout by
    default. Only the four letters move; any other text is ignored."""
    board = [row[:] for row in (board or solved_layout(size))]
    for text in texts:
        slide(board, text)
    return board


def reachable(board):
    """Whether moves of the blank reach `board` from the solved layout: every move swaps two cells
    and moves the blank one step, so the permutation's parity is that of the blank's distance from
    the bottom-right corner."""
    n = len(board)
    cells = [cell for row in board for cell in row]
    if sorted(cells) != list(range(n * n)):
        return False
    home = [cell - 1 if cell else n * n - 1 for cell in cells]
    seen, cycles = set(), 0
    for start in range(n * n):
        if start in seen:
            continue
        cycles += 1
        i = start
        while i not in seen:
            seen.add(i)
            i = home[i]
    r, c = divmod(cells.index(0), n)
    return (n * n - cycles) % 2 == ((n - 1 - r) + (n - 1 - c)) % 2


class Model:
    """The engine as plain Python: a board of row lists and the log as one str."""

    def __init__(self, size, board, log):
        self.size = size
        self.board = [row[:] for row in board]
        self.log = log

    def move_tile(self, text):
        self.log += text
        return text if slide(self.board, text) else ""

    def move_sequence(self, text):
        self.log = ""
        goal = solved_layout(self.size)
        for character in text.upper():
            self.move_tile(character)
            if self.board == goal:
                return True
        return False


class Index:
    """Stands for a size through __index__, which returns `result`, raises it if it is an
    exception, or raises a new instance of it if it is an exception class (a raised instance keeps
    its traceback, which a call repeated many times would grow)."""

    def __init__(self, result):
        self.result = result

    def __index__(self):
        if isinstance(self.result, BaseException):
            raise self.result
        if isinstance(self.result, type) and issubclass(self.result, BaseException):
            raise self.result("from __index__")
        return self.result


class Str(str):
    pass


def value_whose_type_name(qualname):
    """An object whose type reports `qualname()` as its __qualname__. The not-a-str message of
    move_tile and move_sequence reads it, so `qualname` is Python code that runs inside the call."""

    class Naming(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                return qualname()
            return super().__getattribute__(name)

    return Naming("Named", (), {})()


def internal_fault_class():
    """The module's fault class; it is no module attribute, so take it from a fault."""
    try:
        vexilo.PuzzleCore(0)
    except BaseException as fault:  # noqa: B036 - the fault class derives from BaseException
        return type(fault)
    raise AssertionError("PuzzleCore(0) was accepted")


def run_python(source, timeout=120):
    """Runs `source` in a new process of this interpreter, which finds the module as this one does,
    and returns the finished process: a crash there fails the test instead of ending the suite."""
    return subprocess.run(
        [sys.executable, "-"],
        input=textwrap.dedent(source),
        capture_output=True,
        text=True,
        timeout=timeout,
    )
