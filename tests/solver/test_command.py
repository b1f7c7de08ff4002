"""The command vexilo-solve: its output, its options, its messages, and how it ends."""

from __future__ import annotations

import importlib.util
import math
import os
import pty
import random
import re
import select
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Optional, Sequence

import pytest

import vexilo
import vexilo_solver
from support.model import solves
from support.tables import file_name
from support.walks import mixed, random_walk
from vexilo_solver import Board, _solver
from vexilo_solver._constructive import construct

# Every test runs the command in a process of its own.
pytestmark = pytest.mark.own_process

# The two 3x3 layouts that need the most moves, 31, and 2x2 and 4x4 ones a move from the goal.
HARDEST_3X3 = ["8 6 7 2 5 4 3 0 1", "6 4 7 8 5 0 3 2 1"]
NEAR_2X2 = "1 2 0 3"
NEAR_4X4 = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 0 15"
# One of the 4x4 boards that need the most moves, 80: it takes the search over a minute.
HARDEST_4X4 = "0 12 9 13 15 11 10 14 3 7 5 6 4 8 2 1"
# A small set of tables for 4x4, which builds in a fraction of a second.
SMALL_PARTITION = ((1, 2, 3, 4, 5),)
# Groups of 4x4 tiles, each of which a table covers.
Partition = Sequence[Sequence[int]]


def solves_line(text: str, moves: str) -> bool:
    """Whether `moves` solve the board written as the line `text`."""
    cells = [int(word) for word in text.split()]
    n = math.isqrt(len(cells))
    return solves([cells[r * n : (r + 1) * n] for r in range(n)], moves)


def command_line(
    *arguments: str, partition: Optional[Partition] = None, setup: str = ""
) -> list[str]:
    """vexilo-solve as python -m runs it, with its 4x4 tiles grouped by `partition`, after the
    code `setup`."""
    code = (
        "import sys, vexilo_solver._tables as tables, vexilo_solver.command as command\n"
        + (f"tables.PARTITIONS[4] = {partition!r}\n" if partition else "")
        + setup
        + "sys.exit(command.main(sys.argv[1:]))\n"
    )
    return [sys.executable, "-c", code, *arguments]


def run(
    *arguments: str,
    stdin: str = "",
    env: Optional[dict[str, str]] = None,
    partition: Optional[Partition] = None,
    setup: str = "",
) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        command_line(*arguments, partition=partition, setup=setup),
        input=stdin,
        capture_output=True,
        env={**os.environ, **(env or {})},
        timeout=120,
        text=True,
    )


def fields(line: str) -> tuple[int, str, int, str]:
    """The five fields of an answer's line, typed."""
    length, kind, bound, seconds, moves = line.split("\t")
    assert re.fullmatch(r"\d+\.\d{6}", seconds), seconds
    return int(length), kind, int(bound), moves


def test_each_board_gets_a_line_of_plain_fields_and_each_other_line_a_message() -> None:
    rows = vexilo.PuzzleCore(5).get_puzzle()
    five = " ".join(str(cell) for row in rows for cell in row)
    lines = [
        HARDEST_3X3[0],
        "1 2 3",
        "# a comment",
        "",
        "1 2 3 0",
        "1 2 a 0",
        "1 2 3 4 5 6 8 7 0",
        "1 2 3 4 5 -6 7 8 0",
        five,
        "0 1 2 3 4 5 6 7 9",
    ]
    result = run(stdin="\n".join(lines) + "\n")
    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        "vexilo-solve: line 2: 3 numbers do not make a square board",
        "vexilo-solve: line 6: 'a' is not a number of a tile",
        "vexilo-solve: line 7: no sequence of moves solves this board",
        "vexilo-solve: line 8: '-6' is not a number of a tile",
        "vexilo-solve: line 10: a 3x3 board holds 0 ... 8 once each",
    ]
    answers = [fields(line) for line in result.stdout.splitlines()]
    assert [answer[:3] for answer in answers[:2]] == [(31, "shortest", 31), (0, "shortest", 0)]
    assert result.stdout.splitlines()[1].endswith("\t")
    length, kind, bound, moves = answers[2]
    assert 0 < bound <= length == len(moves)
    # A slow build (sanitizers, a loaded machine) may find nothing shorter in the search's
    # second: the constructive answer, then.
    searched = kind in ("near-shortest", "shortest")
    assert searched or (kind, moves) == ("constructive", construct(Board(rows)))
    for text, answer in zip([lines[0], lines[4], five], answers):
        assert solves_line(text, answer[3])


# Each set of tables takes two seconds more to load, the first time it is asked for.
SLOW_LOADING = """import time
loading, slept = tables._loaded_set, set()
def slowly(side, groups, *rest):
    if groups not in slept:
        slept.add(groups)
        time.sleep(2)
    return loading(side, groups, *rest)
tables._loaded_set = slowly
"""


def test_the_time_of_an_answer_leaves_out_the_loading_of_its_tables() -> None:
    # Dealt 5x5 and 6x6 boards search over 5x5 tables, a 4x4 one over its own.
    boards = [vexilo.PuzzleCore(side).get_puzzle() for side in (5, 6)]
    lines = [NEAR_4X4] + [" ".join(str(cell) for row in rows for cell in row) for rows in boards]
    result = run("--jobs=1", "--seconds=0.1", stdin="\n".join(lines) + "\n", setup=SLOW_LOADING)
    assert result.returncode == 0, result.stderr
    answers = [fields(line) for line in result.stdout.splitlines()]
    assert [solves_line(text, answer[3]) for text, answer in zip(lines, answers)] == [True] * 3
    took = [float(line.split("\t")[3]) for line in result.stdout.splitlines()]
    assert max(took) < 2, took


@pytest.mark.parametrize(
    "option, board, kind",
    [
        ("--exact", HARDEST_3X3[1], "shortest"),
        ("--seconds=0.5", HARDEST_3X3[1], "shortest"),
        ("--constructive", HARDEST_3X3[1], "constructive"),
        ("--fast", HARDEST_3X3[1], "constructive"),
    ],
)
def test_the_kind_of_solution_is_the_one_asked_for(option: str, board: str, kind: str) -> None:
    result = run(option, stdin=board + "\n")
    assert result.returncode == 0, result.stderr
    length, said, _, moves = fields(result.stdout.rstrip("\n"))
    assert said == kind and solves_line(board, moves)
    assert (length == 31) is (kind == "shortest")


# What find() takes as a time, in seconds.
SECONDS_RANGE = "more than 0 and at most 1000000000"


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["--exact", "--constructive"], "not allowed with argument"),
        (["--seconds=0"], f"argument --seconds: '0' is not a time in seconds {SECONDS_RANGE}"),
        (["--seconds=2e9"], f"argument --seconds: '2e9' is not a time in seconds {SECONDS_RANGE}"),
        (["--seconds=inf"], f"argument --seconds: 'inf' is not a time in seconds {SECONDS_RANGE}"),
        (["--seconds=a"], f"argument --seconds: 'a' is not a time in seconds {SECONDS_RANGE}"),
        (["--jobs=0"], "argument --jobs: '0' is not a positive whole number"),
        (["--jobs=-1"], "argument --jobs: '-1' is not a positive whole number"),
        (["--jobs=abc"], "argument --jobs: 'abc' is not a positive whole number"),
        (["--tables=7"], "invalid choice: 7"),
        (["--scheduler=local:0"], "'local:0' is not local:N, N a positive whole number"),
    ],
)
def test_options_that_make_no_sense_are_refused(arguments: list[str], message: str) -> None:
    result = run(*arguments)
    assert result.returncode == 2 and message in result.stderr


def first_core() -> str:
    """A core this process may run on."""
    with open("/proc/self/status") as status:
        (allowed,) = [line for line in status if line.startswith("Cpus_allowed_list:")]
    return re.split(r"[-,]", allowed.split()[1])[0]


def test_the_help_names_the_ranges_and_the_cores_the_process_may_run_on() -> None:
    on_one_core = subprocess.run(
        ["taskset", "-c", first_core(), *command_line("--help")],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert on_one_core.returncode == 0, on_one_core.stderr
    text = " ".join(on_one_core.stdout.split())
    assert f"per board: {SECONDS_RANGE} (default: about a second)" in text
    assert "from 1 up to the cores this process may run on, and more are taken as those " in text
    assert "(default: 1, every core)" in text


@pytest.mark.parametrize("jobs", ["3000", "9" * 5000], ids=["3000", "5000 digits"])
def test_more_jobs_than_cores_start_no_more_threads_than_cores(jobs: str) -> None:
    process = subprocess.Popen(
        command_line(f"--jobs={jobs}"),
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    assert process.stdin is not None and process.stdout is not None
    try:
        process.stdin.write(NEAR_2X2 + "\n")
        process.stdin.flush()
        answer = process.stdout.readline()
        # The threads that answer lines are all started by now, and wait for the next, beside
        # the main thread and the one that reads the lines.
        threads = len(os.listdir(f"/proc/{process.pid}/task"))
        process.stdin.close()
        assert process.wait(60) == 0
    finally:
        process.kill()
    assert fields(answer.rstrip("\n"))[3] == "R"
    assert threads <= _solver.usable_cores() + 2


@pytest.mark.parametrize(
    "arguments", [["--jobs=1"], ["--jobs=4"], ["--tables=3"]], ids=["one job", "jobs", "tables"]
)
@pytest.mark.parametrize(
    "output, reason",
    [(">&-", "Bad file descriptor"), (">/dev/full", "No space left on device")],
    ids=["closed", "full"],
)
def test_output_that_cannot_be_written_is_an_error(
    arguments: list[str], output: str, reason: str
) -> None:
    result = subprocess.run(
        ["sh", "-c", f'exec "$@" {output}', "sh", *command_line(*arguments)],
        input=f"{HARDEST_3X3[0]}\n",
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert (result.returncode, result.stderr) == (
        1,
        f"vexilo-solve: cannot write to standard output: {reason}\n",
    )


def test_a_closed_standard_input_is_no_input() -> None:
    result = subprocess.run(
        ["sh", "-c", 'exec "$@" <&-', "sh", *command_line()],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


# Every build runs out of memory, as a 5x5 one does under `ulimit -v 1000000`.
SHORT_OF_MEMORY = """
def short_of_memory(*arguments, **keywords):
    raise MemoryError
tables._solver.load = short_of_memory
"""


def test_tables_short_of_memory_end_the_command_with_a_line_that_says_so(tmp_path: Path) -> None:
    result = run(
        "--tables=4", "--tables=3", env={"XDG_CACHE_HOME": str(tmp_path)}, setup=SHORT_OF_MEMORY
    )
    assert (result.returncode, result.stdout, result.stderr) == (
        1,
        "",
        "vexilo-solve: not enough memory to build the solver's tables for 4x4 boards\n",
    )


def test_a_time_however_short_is_a_limit_for_every_line() -> None:
    boards = [mixed(side, random.Random(side)) for side in (5, 8)]
    lines = [" ".join(str(cell) for row in rows for cell in row) for rows in boards]
    result = run("--jobs=1", "--seconds=1e-12", stdin="\n".join(lines) + "\n")
    assert (result.returncode, result.stderr) == (0, "")
    answers = [fields(line) for line in result.stdout.splitlines()]
    assert [solves_line(text, answer[3]) for text, answer in zip(lines, answers)] == [True] * 2
    assert all(kind != "shortest" for _, kind, _, _ in answers)


def test_the_proven_shortest_is_refused_above_the_sides_it_is_found_for() -> None:
    six = " ".join(str(cell) for row in vexilo.PuzzleCore(6).get_puzzle() for cell in row)
    result = run("--exact", stdin=f"{six}\n{NEAR_2X2}\n")
    assert result.returncode == 1
    assert result.stderr.startswith("vexilo-solve: line 1: the proven shortest is found for ")
    assert fields(result.stdout.rstrip("\n"))[:3] == (1, "shortest", 1)


def test_many_boards_on_many_threads_are_answered_in_the_order_read() -> None:
    draw = random.Random(11)
    boards: list[str] = []
    while len(boards) < 60:
        cells = list(range(9))
        draw.shuffle(cells)
        boards.append(" ".join(map(str, cells)))
    text = "\n".join(boards) + "\n"
    alone = run("--jobs=1", stdin=text)
    together = run("--jobs=8", stdin=text)
    assert together.returncode == alone.returncode == 1
    assert together.stderr == alone.stderr and alone.stderr.count("\n") > 10

    def without_time(out: str) -> list[tuple[int, str, int, str]]:
        return [fields(line) for line in out.splitlines()]

    assert without_time(together.stdout) == without_time(alone.stdout)


def on_terminal(
    arguments: Sequence[str],
    env: dict[str, str],
    partition: Optional[Partition] = None,
    stdin: str = "",
) -> tuple[int, str, str]:
    """Runs the command with standard error on a terminal of its own: its status, standard
    output, and what the terminal received."""
    master, follower = pty.openpty()
    process = subprocess.Popen(
        command_line(*arguments, partition=partition),
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=follower,
        env={**os.environ, **env},
    )
    os.close(follower)
    received: list[bytes] = []

    def drain() -> None:
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:  # the terminal's other end has closed
                return
            if not data:
                return
            received.append(data)

    reader = threading.Thread(target=drain)
    reader.start()
    out, _ = process.communicate(stdin.encode(), timeout=120)
    reader.join(10)
    os.close(master)
    return process.returncode, out.decode(), b"".join(received).decode()


def test_building_ahead_of_time_shows_progress_on_a_terminal_and_leaves_none(
    tmp_path: Path,
) -> None:
    env = {"XDG_CACHE_HOME": str(tmp_path)}
    status, out, screen = on_terminal(["--tables=4"], env, SMALL_PARTITION)
    assert status == 0
    assert out == "4x4: the solver's tables are ready\n"
    assert "\r\x1b[Kbuilding the solver's tables, 1 of 1: 1 moves out, " in screen
    # Every progress line is rewritten in place, and the last is taken off the screen.
    assert "\n" not in screen and screen.endswith("\r\x1b[K")
    assert (tmp_path / "vexilo" / file_name(4, (1, 2, 3, 4, 5))).is_file()
    again = run("--tables=4", env=env, partition=SMALL_PARTITION)
    assert (again.returncode, again.stdout, again.stderr) == (0, out, "")


def test_progress_is_not_written_where_standard_error_is_no_terminal(tmp_path: Path) -> None:
    board = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 0 15"
    result = run(
        stdin=board + "\n",
        env={"XDG_CACHE_HOME": str(tmp_path)},
        partition=SMALL_PARTITION,
    )
    assert (result.returncode, result.stderr) == (0, "")
    assert fields(result.stdout.rstrip("\n")) == (1, "shortest", 1, "R")
    assert (tmp_path / "vexilo" / file_name(4, (1, 2, 3, 4, 5))).is_file()


def test_a_reader_that_goes_away_ends_the_command_quietly() -> None:
    process = subprocess.Popen(
        command_line(),
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    feeding = threading.Thread(target=_feed, args=(process, NEAR_2X2 + "\n", 100_000))
    feeding.start()
    assert process.stdout is not None and process.stderr is not None
    assert "R" in process.stdout.readline().decode().rstrip("\n").split("\t")
    process.stdout.close()
    assert process.wait(60) == 141
    feeding.join(60)
    assert process.stderr.read() == b""


def _feed(process: subprocess.Popen[bytes], line: str, count: int) -> None:
    assert process.stdin is not None
    try:
        for _ in range(count):
            process.stdin.write(line.encode())
        process.stdin.close()
    except BrokenPipeError:  # the command has ended
        pass


@pytest.mark.parametrize(
    "bad, said",
    [
        (b"1 2 \xff\xfe 0", "the line is not UTF-8 text"),
        (b"1 2 " + b"9" * 5000 + b" 0", f"'{'9' * 20}...' is not a tile of a 2x2 board"),
        (b"1 2 \xc3\x97 0", "'\xd7' is not a number of a tile"),
        ("1 2 \u0663 0".encode(), "'\u0663' is not a number of a tile"),
    ],
    ids=["not UTF-8", "5000 digits", "not a digit", "a digit of another script"],
)
def test_a_line_that_is_no_text_of_numbers_is_named_and_the_others_answered(
    bad: bytes, said: str
) -> None:
    result = subprocess.run(
        command_line(),
        input=b"\n".join([NEAR_2X2.encode(), bad, NEAR_2X2.encode()]) + b"\n",
        capture_output=True,
        timeout=120,
    )
    assert result.returncode == 1
    assert result.stderr.decode().splitlines() == [f"vexilo-solve: line 2: {said}"]
    assert [fields(line)[3] for line in result.stdout.decode().splitlines()] == ["R", "R"]


@pytest.mark.real_allocator
def test_a_line_too_long_for_the_memory_left_is_named_and_the_others_answered(
    tmp_path: Path,
) -> None:
    # Under a limit on its address space 100 MB above what the command needs to start, a line of
    # 60 MB cannot be held as text and split into words.
    code = (
        "import resource, sys\n"
        "import vexilo_solver.command as command\n"
        "size = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()\n"
        "resource.setrlimit(resource.RLIMIT_AS, (size + (100 << 20), resource.RLIM_INFINITY))\n"
        "sys.exit(command.main(['--jobs=2']))\n"
    )
    source = tmp_path / "input"
    source.write_bytes(f"{NEAR_2X2}\n{'1 ' * 30_000_000}\n{NEAR_2X2}\n".encode())
    with source.open("rb") as stdin:
        result = subprocess.run(
            [sys.executable, "-c", code], stdin=stdin, capture_output=True, text=True, timeout=120
        )
    if result.returncode < 0 and "couldn't allocate the next arena" in result.stderr:
        # PyPy, about one run in ten: its collector ends the process, and no code of the command's
        # runs then.
        pytest.skip("PyPy's collector found no memory for its own objects and ended the process")
    assert result.returncode == 1, result.stderr
    (message,) = result.stderr.splitlines()
    assert re.fullmatch(r"vexilo-solve: line 2: .*(memory).*", message), message
    answered = [fields(line)[3] for line in result.stdout.splitlines()]
    assert answered == (["R"] if "not read" in message else ["R", "R"])


def interrupt(process: subprocess.Popen[bytes]) -> None:
    """Sends `process` Ctrl-C's signal: it ends with status 130 within a second and a half."""
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    try:
        assert process.wait(10) == 130
    finally:
        process.kill()
    assert time.monotonic() - sent < 1.5


@pytest.mark.parametrize("jobs", ["--jobs=1", "--jobs=2"])
def test_ctrl_c_ends_a_long_search_at_once_leaving_nothing_on_the_screen(jobs: str) -> None:
    master, follower = pty.openpty()
    # Over the small tables: on every core of a large machine the full ones take about a second.
    process = subprocess.Popen(
        command_line(jobs, partition=SMALL_PARTITION),
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=follower,
    )
    os.close(follower)
    assert process.stdin is not None and process.stdout is not None
    process.stdin.write(f"{HARDEST_4X4}\n".encode())
    process.stdin.flush()
    time.sleep(1.5)
    interrupt(process)
    assert process.stdout.read() == b""
    os.set_blocking(master, False)
    try:
        screen = os.read(master, 1 << 16).decode()
    except OSError:  # nothing was written, and the other end has closed
        screen = ""
    os.close(master)
    assert "Traceback" not in screen and (screen == "" or screen.endswith("\r\x1b[K"))


def test_a_proof_shows_how_it_goes_on_a_terminal_and_leaves_nothing_there() -> None:
    """A 5x5 line with --exact, over the quick tables for speed: the screen shows how far the
    proof has got, in place, until Ctrl-C ends it."""
    rows = mixed(5, random.Random(5))
    master, follower = pty.openpty()
    process = subprocess.Popen(
        command_line("--exact", setup="tables.PARTITIONS[5] = tables.QUICK_5X5\n"),
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=follower,
    )
    os.close(follower)
    assert process.stdin is not None and process.stdout is not None
    screen = b""
    try:
        process.stdin.write(" ".join(str(cell) for row in rows for cell in row).encode() + b"\n")
        process.stdin.flush()
        deadline = time.monotonic() + 120
        while b"\r\x1b[Kline 1: proving the shortest: at least " not in screen:
            assert time.monotonic() < deadline and process.poll() is None, screen
            if select.select([master], [], [], 0.1)[0]:
                screen += os.read(master, 4096)
        process.send_signal(signal.SIGINT)
        assert process.wait(10) == 130
    finally:
        process.kill()
    os.set_blocking(master, False)
    try:
        screen += os.read(master, 1 << 16)
    except OSError:  # nothing more was written, and the other end has closed
        pass
    os.close(master)
    text = screen.decode()
    assert re.search(
        r"line 1: proving the shortest: at least \d+ moves, [\d ]+ states searched", text
    )
    assert "\n" not in text and text.endswith("\r\x1b[K")
    assert process.stdout.read() == b""


def test_the_version_is_the_packages() -> None:
    result = run("--version")
    assert (result.returncode, result.stdout) == (0, f"vexilo-solve {vexilo_solver.__version__}\n")


@pytest.mark.own_process
def test_the_command_solves_a_board_larger_than_255() -> None:
    tiles = [cell for row in vexilo.PuzzleCore(256).get_puzzle() for cell in row]
    command = [sys.executable, "-m", "vexilo_solver"]
    done = subprocess.run(
        command, input=" ".join(map(str, tiles)) + "\n", capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    count, kind, _, _, moves = done.stdout.rstrip("\n").split("\t")
    assert len(moves) == int(count) and kind == "constructive"
    rows = [tiles[r * 256 : (r + 1) * 256] for r in range(256)]
    assert solves(rows, moves)


# --- On a Dask cluster ---------------------------------------------------------------------


def walked_line(side: int, moves: int, seed: int) -> str:
    return " ".join(map(str, random_walk(side, moves, random.Random(seed))))


# Every kind of line, the searches small enough that the answers do not depend on the threads.
MIXED = [
    HARDEST_3X3[0],
    "1 2 3",
    "# a comment",
    "",
    "1 2 3 0",
    *(walked_line(4, 30, seed) for seed in range(3)),
    "1 2 3 4 5 6 8 7 0",
    walked_line(5, 12, 1),
    walked_line(6, 8, 2),
    HARDEST_3X3[1],
]

needs_distributed = pytest.mark.skipif(
    importlib.util.find_spec("distributed") is None,
    reason="Dask's distributed runs on CPython 3.10 and newer only",
)


@needs_distributed
def test_a_cluster_of_worker_processes_answers_as_one_job_does() -> None:
    text = "\n".join(MIXED) + "\n"
    alone = run("--jobs=1", stdin=text)
    spread = run("--scheduler=local:2", stdin=text)
    assert (
        (spread.returncode, spread.stderr)
        == (alone.returncode, alone.stderr)
        == (
            1,
            "vexilo-solve: line 2: 3 numbers do not make a square board\n"
            "vexilo-solve: line 9: no sequence of moves solves this board\n",
        )
    )
    answers = [fields(line) for line in spread.stdout.splitlines()]
    assert answers == [fields(line) for line in alone.stdout.splitlines()]
    assert len(answers) == len(MIXED) - 4


def descendants(pid: int) -> list[int]:
    """The processes that `pid` started, and those they started, as Linux lists them."""
    found = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        for child in map(int, (task / "children").read_text().split()):
            found += [child, *descendants(child)]
    return found


def running(pid: int) -> bool:
    """Whether the process `pid` still runs: it is there and no zombie."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


@needs_distributed
def test_ctrl_c_cancels_a_cluster_at_once_leaving_no_worker_behind() -> None:
    process = subprocess.Popen(
        command_line("--scheduler=local:2"),
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    assert process.stdin and process.stdout and process.stderr
    process.stdin.write(f"{NEAR_2X2}\n".encode())
    process.stdin.flush()
    # The first answer comes once the cluster is up.
    assert process.stdout.readline().decode().split("\t")[4] == "R\n"
    workers = descendants(process.pid)
    assert workers
    process.stdin.write(f"{HARDEST_4X4}\n".encode())
    process.stdin.flush()
    time.sleep(1)
    interrupt(process)
    assert process.stdout.read() == b"" and process.stderr.read() == b""
    deadline = time.monotonic() + 5
    while any(map(running, workers)) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(map(running, workers)), "worker processes were left behind"


def test_without_distributed_the_scheduler_says_in_one_line_what_to_install() -> None:
    result = run(
        "--scheduler=local:2",
        stdin=f"{NEAR_2X2}\n",
        setup="sys.modules['distributed'] = None\n",
    )
    assert (result.returncode, result.stdout) == (2, "")
    (message,) = result.stderr.splitlines()
    assert message.startswith("vexilo-solve: --scheduler needs Dask's distributed")
    assert "pip install 'vexilo[cluster]'" in message
