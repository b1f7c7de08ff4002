"""Helpers for the tests of the Python surface: a model of the board, a stand-in size, and a run
of Python code in a process of its own."""

import subprocess
import sys
import textwrap

# Where the blank goes for each letter: (row offset, column offset).
STEPS = {"U": (-1, 0), "D": (1, 0), "L": (0, -1), "R": (0, 1)}


def solved_layout(size):
    rows = [[r * size + c + 1 for c in range(size)] for r in range(size)]
    rows[-1][-1] = 0
    return rows


def replay(size, texts, board=None):
    """Plays `texts` (a str is taken letter by letter) on a copy of `board`, the solved layout by
    default. Only the four letters move; any other text is ignored."""
    board = [row[:] for row in (board or solved_layout(size))]
    ((r, c),) = [(r, c) for r in range(size) for c in range(size) if board[r][c] == 0]
    for text in texts:
        step = STEPS.get(text)
        if step is None:
            continue
        tr, tc = r + step[0], c + step[1]
        if 0 <= tr < size and 0 <= tc < size:
            board[r][c], board[tr][tc] = board[tr][tc], 0
            r, c = tr, tc
    return board


class Index:
    """Stands for a size through __index__, which returns `result` or raises it."""

    def __init__(self, result):
        self.result = result

    def __index__(self):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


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
