"""The game run in a private tmux server, read back from its screen and its trace file."""

from __future__ import annotations

import itertools
import json
import os
import re
import shlex
import subprocess
import time
from pathlib import Path
from typing import Any, Callable, Mapping, Optional, Sequence, Union

_servers = itertools.count()

HEADER = re.compile(r"vexilo (\d+)x\d+ .*moves (\d+)\s+time (\d+(?::\d\d)+)")
# How long tmux may take to show the whole of a frame once it shows its first lines, at most, in
# seconds.
SETTLE = 0.5


class GamePane:
    """A terminal of `width` x `height` running `command`, then reporting how it ended.

    After the game, the shell prints its exit status and whether the terminal's settings came
    back as they were before it started. A variable given as None in `env` is unset.
    """

    def __init__(
        self,
        command: Sequence[str],
        tmp_path: Path,
        width: int = 80,
        height: int = 24,
        env: Optional[Mapping[str, Optional[str]]] = None,
        cwd: Union[str, Path, None] = None,
    ) -> None:
        self.socket = f"vexilo-game-{os.getpid()}-{next(_servers)}"
        config = tmp_path / "tmux.conf"
        config.write_text("set -g default-terminal screen\nset -g remain-on-exit on\n")
        env = env or {}
        variables = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items() if v is not None)
        unset = [f"-u {k}" for k, v in env.items() if v is None]
        if unset:
            variables += " env " + " ".join(unset)
        # The shell outlives a Ctrl-C as an interactive one would: a trap, not an ignored
        # signal, since the game would inherit that.
        script = (
            f"trap : INT; before=$(stty -g); {variables} {shlex.join(command)}; status=$?; "
            f'[ "$(stty -g)" = "$before" ] && settings=restored || settings=changed; '
            f'echo "exit $status, terminal $settings"'
        )
        self._tmux(
            "-f", str(config), "new-session", "-d", "-x", str(width), "-y", str(height),
            "-c", str(cwd or os.getcwd()), "sh", "-c", script,
        )  # fmt: skip
        # tmux leaves its socket behind when its server is killed.
        self.socket_path = Path(self._tmux("display-message", "-p", "#{socket_path}").strip())

    def _tmux(self, *arguments: str) -> str:
        return subprocess.run(
            ["tmux", "-L", self.socket, *arguments],
            check=True,
            capture_output=True,
            text=True,
        ).stdout

    def keys(self, *keys: str) -> None:
        for key in keys:
            self._tmux("send-keys", "-t", "0", key)

    def burst(self, *keys: str) -> None:
        """Sends `keys` in one go: the terminal gets them all within a moment."""
        self._tmux("send-keys", "-t", "0", *keys)

    def type(self, text: str) -> None:
        self._tmux("send-keys", "-t", "0", "-l", text)

    def resize(self, width: int, height: int) -> None:
        self._tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))

    def screen(self, history: bool = False) -> list[str]:
        """The visible lines; with `history`, those scrolled off the top before them, and each
        line that the terminal wrapped joined again."""
        start = ["-J", "-S", "-"] if history else []
        return self._tmux("capture-pane", "-p", *start, "-t", "0").splitlines()

    def wait_for(
        self, condition: Callable[[str], object], timeout: float = 20.0, history: bool = False
    ) -> list[str]:
        """The screen, once `condition(text)` holds for it; a condition that fails to read the
        screen counts as not holding."""

        def holds(lines: list[str]) -> bool:
            try:
                return bool(condition("\n".join(lines)))
            except (AssertionError, ValueError):
                return False  # caught between two frames

        deadline = time.monotonic() + timeout
        while True:
            lines = self.screen(history)
            if holds(lines):
                # A capture can catch a frame half drawn, the condition met by its first lines:
                # the screen is read again until two readings agree, for a moment at most.
                settled = time.monotonic() + SETTLE
                while time.monotonic() < settled:
                    time.sleep(0.02)
                    again = self.screen(history)
                    if again == lines or not holds(again):
                        break  # settled, or a frame that passes: the last one that held
                    lines = again
                return lines
            if time.monotonic() > deadline:
                raise AssertionError("the screen never showed it:\n" + "\n".join(lines))
            time.sleep(0.05)

    def ended(self) -> tuple[str, list[str]]:
        """The line the shell prints after the game, and all the pane shows."""
        # tmux's own notice of the ended command may scroll that line off the screen.
        lines = self.wait_for(lambda text: "exit " in text and "terminal " in text, history=True)
        lines = [line.rstrip() for line in lines]
        return next(line for line in lines if line.startswith("exit ")), lines

    def close(self) -> None:
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.socket_path.unlink(missing_ok=True)


def found(pattern: re.Pattern[str], text: str) -> re.Match[str]:
    """The first match of `pattern` in `text`, which must hold one."""
    match = pattern.search(text)
    assert match, text
    return match


def header(lines: Sequence[str]) -> tuple[int, int, str]:
    """Size, move count and clock from the title line."""
    match = found(HEADER, lines[0])
    return int(match.group(1)), int(match.group(2)), match.group(3)


def drawn_board(lines: Sequence[str]) -> list[list[int]]:
    """The board as drawn: rows of tile numbers, 0 for the empty cell."""
    size = header(lines)[0]
    width = len(str(size * size - 1)) + 2
    rows = [line for line in lines[1:] if re.search(r"\[\s*\d+\]", line)]
    assert len(rows) == size, lines
    left = min(line.index("[") for line in rows)
    board = []
    for line in rows:
        cells = []
        for c in range(size):
            start = left + c * (width + 1)
            text = line[start : start + width].strip()
            cells.append(int(text.strip("[]")) if text else 0)
        board.append(cells)
    return board


def shown_text(lines: Sequence[str]) -> str:
    """The words on the screen in reading order, frames left out, as one line: a message
    wrapped over several lines reads as it was written."""
    return " ".join(" ".join(unframed(line) for line in lines).split())


def unframed(text: str) -> str:
    """A line of text without the frame around it: nothing of a frame's edge, and the sides'
    bars taken off."""
    return "" if set(text) <= set(" +-") else text.strip(" |")


# A trace event as the game writes it, a JSON object.
Event = dict[str, Any]


def trace_events(path: Union[str, Path]) -> list[Event]:
    """The events the game wrote to its trace file, oldest first."""
    with open(path, encoding="utf-8") as trace:
        return [json.loads(line) for line in trace]


def last_trace(path: Union[str, Path]) -> Event:
    return trace_events(path)[-1]
