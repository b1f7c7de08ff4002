"""The game's hint and solve keys on the native solver, played in tmux: the shortest way on 4x4,
and the solver at work off the input loop, which Esc stops."""

from __future__ import annotations

import os
import re
import sys
from pathlib import Path
from typing import Iterator, Protocol, Sequence

import pytest

from support.pane import GamePane, drawn_board, found, last_trace, shown_text, trace_events
from vexilo_solver import find

ROOT = Path(__file__).resolve().parents[2]
# Every test plays the game in a process of its own.
pytestmark = pytest.mark.own_process
HINT = re.compile(
    r"Hint: \w+ slides tile \d+ into the gap \(from here, a shortest solution of (\d+)"
)


class Start(Protocol):
    def __call__(self, prefix: Sequence[str] = (), **env: str) -> tuple[GamePane, Path]: ...


@pytest.fixture
def game(tmp_path: Path) -> Iterator[Start]:
    """Starts a 4x4 game with `env` added, after the command `prefix`; returns the pane and the
    trace file's path."""
    panes: list[GamePane] = []

    def start(prefix: Sequence[str] = (), **env: str) -> tuple[GamePane, Path]:
        trace = tmp_path / f"trace-{len(panes)}.jsonl"
        path = os.pathsep.join(filter(None, [str(ROOT), os.environ.get("PYTHONPATH")]))
        game = [sys.executable, "-m", "vexilo_game", "--size", "4", "--trace", str(trace)]
        command = [*prefix, *game]
        panes.append(GamePane(command, tmp_path, env={"PYTHONPATH": path, **env}))
        panes[-1].wait_for(lambda text: "time " in text)
        return panes[-1], trace

    yield start
    for pane in panes:
        pane.close()


def test_the_hint_and_the_solve_key_on_4x4_go_the_shortest_way(game: Start) -> None:
    pane, trace = game()
    shortest = len(find(drawn_board(pane.screen())).moves)
    pane.keys("?")
    lines = pane.wait_for(lambda text: HINT.search(shown_text(text.splitlines())) is not None)
    text = shown_text(lines)
    assert int(found(HINT, text).group(1)) == shortest
    assert f"a shortest solution of {shortest} moves)." in text
    pane.keys("!")
    pane.wait_for(lambda text: "The solver plays" in text)
    pane.keys("x")
    text = shown_text(pane.wait_for(lambda text: "Solved in" in text))
    assert len(next(e for e in trace_events(trace) if e["event"] == "solve")["moves"]) == shortest
    assert f"by the solver: a shortest solution of {shortest} moves." in text


def one_core() -> list[str]:
    """taskset's words for the first core this process may run on."""
    with open("/proc/self/status") as status:
        allowed = next(line for line in status if line.startswith("Cpus_allowed_list:"))
    return ["taskset", "-c", re.split(r"[-,]", allowed.split()[1])[0]]


def test_esc_stops_the_solver_at_work_and_q_quits_while_it_works(
    game: Start, tmp_path: Path
) -> None:
    # An empty cache and one core: the first hint builds the databases, which takes seconds.
    pane, trace = game(one_core(), XDG_CACHE_HOME=str(tmp_path / "empty"))
    board = drawn_board(pane.screen())
    pane.keys("?")
    lines = pane.wait_for(lambda text: "building the solver's tables" in shown_text([text]))
    assert "Thinking... building the solver's tables, 1 of 3:" in shown_text(lines)
    assert "Esc stops the solver q quit" in shown_text(lines)
    pane.keys("Escape")
    lines = pane.wait_for(lambda text: "Stopped the solver." in text)
    assert drawn_board(lines) == board
    assert [e["event"] for e in trace_events(trace)] == ["new", "stopped"]
    assert last_trace(trace)["purpose"] == "hint"
    assert not list((tmp_path / "empty").rglob("pattern-*"))

    pane.keys("!")
    pane.wait_for(lambda text: "Thinking..." in text)
    pane.keys("q")
    assert pane.ended()[0] == "exit 0, terminal restored"
    assert last_trace(trace)["event"] == "stopped"
