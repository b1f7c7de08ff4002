"""The set-up as a newcomer meets it on this machine: `make play` from a fresh clone until the board
is drawn, then the first 4x4 hint, which builds the solver's tables, on a few numbers of cores.

    python3 bench/setup.py [--cores 2,6] [--blocks FILE]

Each run clones the committed tree (uncommitted changes are left out) into a folder of its own,
with an empty cache, and runs `make play JOBS=N` in tmux pinned with taskset to the N cores that
are quietest as it starts. Prints the times; with --blocks, writes the docs' table of them.
"""

from __future__ import annotations

import argparse
import os
import shlex
import subprocess
import tempfile
import time

import figures
from timing import quietest_cores

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# How long make play may take to draw the board, and the hint to show, in seconds.
BOARD_SECONDS = 900
HINT_SECONDS = 300


def tmux(socket: str, *arguments: str) -> str:
    return subprocess.run(
        ["tmux", "-L", socket, *arguments], check=True, capture_output=True, text=True
    ).stdout


def wait_for(socket: str, text: str, seconds: float) -> float:
    """Seconds until the screen shows `text`; a build that fails, or time up, ends the run."""
    started = time.monotonic()
    while True:
        screen = tmux(socket, "capture-pane", "-p", "-t", "0")
        if text in screen:
            return time.monotonic() - started
        if "failed; the whole output is in" in screen or time.monotonic() - started > seconds:
            raise RuntimeError(f"the screen never showed {text!r}:\n{screen}")
        time.sleep(0.05)


def play(cores: int) -> tuple[float, float]:
    """(seconds to the board, seconds to the first hint) of `make play` in a fresh clone on
    `cores` cores."""
    with tempfile.TemporaryDirectory() as folder:
        clone = os.path.join(folder, "vexilo")
        subprocess.run(["git", "clone", "-q", ROOT, clone], check=True)
        pinned = ",".join(map(str, quietest_cores()[:cores]))
        environment = f"XDG_CACHE_HOME={shlex.quote(os.path.join(folder, 'cache'))} TERM=screen"
        command = f"{environment} taskset -c {pinned} make play JOBS={cores}; sleep 600"
        socket = f"vexilo-setup-{os.getpid()}-{cores}"
        tmux(socket, "new-session", "-d", "-x", "80", "-y", "24", "-c", clone, "sh", "-c", command)
        try:
            board = wait_for(socket, "time 0:", BOARD_SECONDS)
            tmux(socket, "send-keys", "-t", "0", "?")
            asked = time.monotonic()
            wait_for(socket, "Hint:", HINT_SECONDS)
            hint = time.monotonic() - asked
            tmux(socket, "send-keys", "-t", "0", "q")
        finally:
            subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        return board, hint


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cores", default="2,6", help="core counts, comma-separated")
    parser.add_argument("--blocks", metavar="FILE", help="write the docs' table here")
    options = parser.parse_args()
    counts = [int(count) for count in options.cores.split(",")]
    measured: dict[int, tuple[float, float]] = {}
    for count in counts:
        board, hint = play(count)
        measured[count] = (board, hint)
        print(
            f"make play from a fresh clone, {count} cores: the board after {board:.0f} s; "
            f"the first 4x4 hint, the solver's tables built, {hint:.1f} s",
            flush=True,
        )
    if options.blocks:
        header = ["from a fresh clone"] + [f"{count} cores" for count in counts]
        rows = [
            ["`make play`, until the board is drawn"]
            + [f"{measured[count][0]:.0f} s" for count in counts],
            ["then the first 4×4 hint, which builds the solver's tables"]
            + [f"{measured[count][1]:.1f} s" for count in counts],
        ]
        right = range(1, len(header))
        figures.write(options.blocks, {"setup": figures.table(header, rows, right)})


if __name__ == "__main__":
    main()
