"""The solver's tables and their cache: what a kept file holds and what damage makes it built
again, the quick 5x5 set, and what the solver trusts: the cache folder and its files only where
no other user could have written them, never a file that is not a regular one, never an answer
that does not solve the board; and its tables' lock, which no caller waits on forever."""

from __future__ import annotations

import fcntl
import os
import random
import signal
import stat
import struct
import subprocess
import sys
import threading
from pathlib import Path
from typing import Callable, Optional, Sequence, Union

import pytest

import vexilo_solver
from support.model import solves
from support.processes import run_python
from support.tables import MAGIC, checksum, file_name, sealed
from support.walks import distance_to_goal, random_walk, rows_of
from vexilo_solver import _find, _solver, _tables

SMALL = [[1, 2, 3]]
SMALL_FILE = file_name(4, (1, 2, 3))
NOBODY = 65534
BOARD = [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 14, 0, 15]]
OTHER_BOARD = [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 0, 12], [13, 14, 11, 15]]

as_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to give a file to another user")


def private_folder(path: Path) -> Path:
    path.mkdir(mode=0o700)
    return path


def kept_file(tmp_path: Path) -> bytes:
    """The whole file of SMALL that a build keeps, as bytes (built in a folder of `tmp_path`)."""
    scratch = private_folder(tmp_path / "scratch")
    _tables.load_tables(4, SMALL, str(scratch))
    return (scratch / SMALL_FILE).read_bytes()


# --- Files in the cache folder ---------------------------------------------------------------


def foreign_file(path: Path) -> None:
    path.write_bytes(kept_file(path.parent.parent))
    os.chown(path, NOBODY, NOBODY)


def writable_file(mode: int) -> Callable[[Path], None]:
    def plant(path: Path) -> None:
        path.write_bytes(kept_file(path.parent.parent))
        path.chmod(mode)

    return plant


def link_to_foreign_file(path: Path) -> None:
    target = path.parent.parent / "elsewhere"
    target.write_bytes(kept_file(path.parent.parent))
    os.chown(target, NOBODY, NOBODY)
    path.symlink_to(target)


# Each puts something at the file's name that is not to be read, though it may hold a whole,
# well-sealed database.
UNTRUSTED_FILES = {
    "owned by another user": pytest.param(foreign_file, marks=as_root),
    "writable by others": writable_file(0o666),
    "writable by the group": writable_file(0o664),
    "a link to another user's file": pytest.param(link_to_foreign_file, marks=as_root),
}


@pytest.mark.parametrize("plant", UNTRUSTED_FILES.values(), ids=UNTRUSTED_FILES.keys())
def test_a_file_another_user_could_have_written_is_built_again_and_replaced(
    tmp_path: Path, plant: Callable[[Path], None]
) -> None:
    folder = private_folder(tmp_path / "cache")
    path = folder / SMALL_FILE
    plant(path)
    assert _tables.load_tables(4, SMALL, str(folder))[1:] == (1, "")
    status = path.lstat()
    assert stat.S_ISREG(status.st_mode) and status.st_uid == os.geteuid()
    assert stat.S_IMODE(status.st_mode) & 0o022 == 0
    assert _tables.load_tables(4, SMALL, str(folder))[1] == 0


@pytest.mark.own_process
def test_a_fifo_at_a_file_name_is_replaced_without_waiting_for_a_writer(tmp_path: Path) -> None:
    folder = private_folder(tmp_path / "cache")
    os.mkfifo(folder / SMALL_FILE)
    code = f"""
        from vexilo_solver._tables import load_tables
        print(load_tables(4, {SMALL!r}, {str(folder)!r})[1:])
    """
    result = run_python(code, timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "(1, '')\n"
    assert stat.S_ISREG((folder / SMALL_FILE).lstat().st_mode)


def test_a_folder_at_a_file_name_leaves_the_database_in_memory_saying_why(tmp_path: Path) -> None:
    folder = private_folder(tmp_path / "cache")
    (folder / SMALL_FILE).mkdir()
    _, built, unsaved = _tables.load_tables(4, SMALL, str(folder))
    assert built == 1
    assert unsaved == f"cannot write {folder / SMALL_FILE}: Is a directory"
    assert [p.name for p in folder.iterdir()] == [SMALL_FILE]


# --- Writing a file ---------------------------------------------------------------------------


def test_what_writers_that_are_gone_left_never_stops_a_file_being_kept(tmp_path: Path) -> None:
    """Left by killed writers: one at the name this thread's write once took (as PID 1 in a
    container takes it after every restart), and one of another database's. A file a writer
    still holds (its lock) is left to it."""
    folder = private_folder(tmp_path / "cache")
    own = f"{SMALL_FILE}.{os.getpid()}-{threading.get_native_id()}.tmp"
    leftovers = [own, file_name(4, (9, 10)) + ".1-1.tmp"]
    for name in leftovers:
        (folder / name).write_bytes(b"cut short")
    held = folder / (file_name(4, (5, 6)) + ".0123456789abcdef.tmp")
    with open(held, "wb") as writer:
        fcntl.flock(writer, fcntl.LOCK_EX)
        assert _tables.load_tables(4, SMALL, str(folder))[1:] == (1, "")
        assert sorted(p.name for p in folder.iterdir()) == sorted([SMALL_FILE, held.name])
    assert _tables.load_tables(4, SMALL, str(folder))[1] == 0
    assert [p.name for p in folder.iterdir()] == [SMALL_FILE]


@pytest.mark.own_process
def test_a_write_killed_half_way_leaves_nothing_behind_once_the_next_load_has_run(
    tmp_path: Path,
) -> None:
    """Killed by the file size limit in the middle of its file, the writer leaves nothing but the
    empty file of its build's lock where the file system has unnamed files; elsewhere its file
    goes at the next load, as the lock's does."""
    folder = private_folder(tmp_path / "cache")
    code = f"""
        import resource, signal
        from vexilo_solver._tables import load_tables
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        load_tables(4, {SMALL!r}, {str(folder)!r})
    """
    child = run_python(code, timeout=60)
    assert child.returncode == -signal.SIGXFSZ, child.stderr
    if unnamed_files(folder):
        assert [(p.name, p.stat().st_size) for p in folder.iterdir()] == [(f"{SMALL_FILE}.lock", 0)]
    assert _tables.load_tables(4, SMALL, str(folder))[1:] == (1, "")
    assert [p.name for p in folder.iterdir()] == [SMALL_FILE]


def test_the_lock_of_a_builder_that_is_gone_goes_at_the_next_load(tmp_path: Path) -> None:
    folder = private_folder(tmp_path / "cache")
    assert _tables.load_tables(4, SMALL, str(folder))[1] == 1
    # Killed once its file was in place, before it let go of its lock.
    (folder / f"{SMALL_FILE}.lock").touch(mode=0o600)
    assert _tables.load_tables(4, SMALL, str(folder))[1] == 0
    assert [p.name for p in folder.iterdir()] == [SMALL_FILE]


# PyPy's os module lacks it: Linux's value on most machines.
O_TMPFILE = getattr(os, "O_TMPFILE", 0o20000000 | os.O_DIRECTORY)


def unnamed_files(folder: Path) -> bool:
    """Whether the file system of `folder` makes unnamed files."""
    try:
        os.close(os.open(folder, O_TMPFILE | os.O_WRONLY))
    except OSError:
        return False
    return True


# --- The cache folder ------------------------------------------------------------------------


def writable_folder(mode: int) -> Callable[[Path], Path]:
    def make(tmp_path: Path) -> Path:
        folder = private_folder(tmp_path / "vexilo")
        folder.chmod(mode)
        return folder

    return make


def foreign_folder(tmp_path: Path) -> Path:
    folder = private_folder(tmp_path / "vexilo")
    os.chown(folder, NOBODY, NOBODY)
    return folder


def link(tmp_path: Path, holder_mode: int, target_owner: int, link_owner: int) -> Path:
    """A link `vexilo` in a folder of `holder_mode`, to a private folder of `target_owner`."""
    target = private_folder(tmp_path / "elsewhere")
    os.chown(target, target_owner, -1)
    holder = private_folder(tmp_path / "home")
    holder.chmod(holder_mode)
    (holder / "vexilo").symlink_to(target)
    os.lchown(holder / "vexilo", link_owner, -1)
    return holder / "vexilo"


ME = os.geteuid()
# Each makes a folder, and returns its path and the end of what the load says of it.
UNTRUSTED_FOLDERS = {
    "writable by others": pytest.param(
        writable_folder(0o777), "can be written by other users", id="writable by others"
    ),
    "writable by the group": pytest.param(
        writable_folder(0o770), "can be written by other users", id="writable by the group"
    ),
    "owned by another user": pytest.param(
        foreign_folder, "is owned by another user", marks=as_root, id="owned by another user"
    ),
    "a link owned by another user": pytest.param(
        lambda tmp_path: link(tmp_path, 0o1777, ME, NOBODY),
        "is a link owned by another user",
        marks=as_root,
        id="a link owned by another user",
    ),
    "a link to another user's folder": pytest.param(
        lambda tmp_path: link(tmp_path, 0o700, NOBODY, ME),
        "is owned by another user",
        marks=as_root,
        id="a link to another user's folder",
    ),
    "a link in a folder others can change": pytest.param(
        lambda tmp_path: link(tmp_path, 0o777, ME, ME),
        "is a link in a folder that other users can change",
        id="a link in a folder others can change",
    ),
    "a link in a folder the group can change": pytest.param(
        lambda tmp_path: link(tmp_path, 0o770, ME, ME),
        "is a link in a folder that other users can change",
        id="a link in a folder the group can change",
    ),
}


@pytest.mark.parametrize("make, said", UNTRUSTED_FOLDERS.values())
def test_a_folder_another_user_could_change_is_neither_read_nor_written(
    tmp_path: Path, make: Callable[[Path], Path], said: str
) -> None:
    folder = make(tmp_path)
    real = folder.resolve()
    planted = kept_file(tmp_path)
    (real / SMALL_FILE).write_bytes(planted)
    _, built, unsaved = _tables.load_tables(4, SMALL, str(folder))
    assert built == 1
    assert unsaved == f"the folder {folder} {said}"
    assert [p.name for p in real.iterdir()] == [SMALL_FILE]
    assert (real / SMALL_FILE).read_bytes() == planted


@pytest.mark.parametrize("holder_mode", [0o700, 0o1777], ids=["private", "sticky"])
def test_a_link_of_the_users_own_leads_to_the_folder_it_names(
    tmp_path: Path, holder_mode: int
) -> None:
    folder = link(tmp_path, holder_mode, ME, ME)
    assert _tables.load_tables(4, SMALL, str(folder))[1:] == (1, "")
    assert [p.name for p in (tmp_path / "elsewhere").iterdir()] == [SMALL_FILE]
    assert _tables.load_tables(4, SMALL, str(folder))[1] == 0


@pytest.mark.own_process
@as_root
def test_a_link_planted_in_a_shared_cache_home_gets_nothing_and_is_told_once(
    tmp_path: Path,
) -> None:
    home = private_folder(tmp_path / "home")
    home.chmod(0o777)
    elsewhere = private_folder(tmp_path / "elsewhere")
    (home / "vexilo").symlink_to(elsewhere)
    os.lchown(home / "vexilo", NOBODY, NOBODY)
    code = f"""
        import os
        os.environ["XDG_CACHE_HOME"] = {str(home)!r}
        import vexilo_solver
        from vexilo_solver import _tables
        _tables.PARTITIONS[4] = ((1, 2, 3),)
        for rows in ({BOARD!r}, {OTHER_BOARD!r}):
            print(vexilo_solver.solve(rows))
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["R", "DR"]
    assert result.stderr.splitlines() == [
        f"vexilo: the folder {home / 'vexilo'} is a link owned by another user; "
        "the solver's tables are kept in memory only"
    ]
    assert list(elsewhere.iterdir()) == []


# --- Answers ---------------------------------------------------------------------------------


def test_tables_forged_to_zero_give_no_wrong_answer(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    folder = private_folder(tmp_path / "vexilo")
    for tiles in _tables.PARTITIONS[4]:
        entries = 16 ** len(tiles)
        forged = sealed(4, tiles, entries, bytes((entries + 1) // 2))
        (folder / file_name(4, tiles)).write_bytes(forged)
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setattr(_tables, "_loaded", {})
    try:
        solution = vexilo_solver.find(BOARD)
    except vexilo_solver.SolverFault as fault:
        assert "does not solve the board" in str(fault)
    else:
        assert solves(BOARD, solution.moves)


def answering(moves: str) -> Callable[..., tuple[str, int, bool, int]]:
    """A stand-in for the native search that answers `moves`, whatever it is asked."""
    return lambda **arguments: (moves, 1, True, len(moves))


# Answers that do not take BOARD to the goal: none, a move and its return, a letter that names no
# move, a move the border blocks before a solution (move_sequence would skip it).
WRONG_ANSWERS = ["", "UD", "X", "DR"]


@pytest.mark.parametrize("moves", WRONG_ANSWERS)
@pytest.mark.parametrize("optimal", [True, False], ids=["searched", "constructive"])
def test_an_answer_that_does_not_solve_the_board_is_a_fault(
    monkeypatch: pytest.MonkeyPatch, moves: str, optimal: bool
) -> None:
    monkeypatch.setattr(_solver, "solve", answering(moves))
    monkeypatch.setattr(_find, "construct", lambda board, stop: moves)
    with pytest.raises(vexilo_solver.SolverFault, match="does not solve the board"):
        vexilo_solver.find(BOARD, optimal)
    monkeypatch.setattr(_solver, "solve", answering("R"))
    assert vexilo_solver.find(BOARD).moves == "R"


# --- The tables' lock ------------------------------------------------------------------------


@pytest.mark.own_process
@pytest.mark.parametrize(
    "inner, outcome",
    [
        ([[1, 2, 3], [4, 5, 6], [7, 0, 8]], "solved R"),
        (
            OTHER_BOARD,
            "RuntimeError: the solver's tables for 4x4 boards are being built on this "
            "thread, which cannot use them before they are done",
        ),
    ],
    ids=["another side is served", "the side being built is refused"],
)
def test_a_progress_callback_that_solves_a_board_never_waits_on_itself(
    tmp_path: Path, inner: list[list[int]], outcome: str
) -> None:
    code = f"""
        import os
        os.environ["XDG_CACHE_HOME"] = {str(tmp_path)!r}
        import vexilo_solver
        from vexilo_solver import _tables
        _tables.PARTITIONS[4] = ((1, 2, 3, 4, 5),)
        answers = []
        def progress(text):
            if not answers:
                answers.append(vexilo_solver.solve({inner!r}))
        try:
            vexilo_solver.find({BOARD!r}, progress=progress)
            print("solved", *answers)
        except RuntimeError as error:
            print(f"RuntimeError: {{error}}")
    """
    result = run_python(code, timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout == outcome + "\n"


def test_a_thread_waiting_for_another_threads_build_stops_when_told(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setattr(_tables, "_loaded", {})
    monkeypatch.setitem(_tables.PARTITIONS, 4, ((1, 2, 3, 4, 5),))
    building, release = threading.Event(), threading.Event()

    def held(text: str) -> None:
        building.set()
        release.wait()

    outcomes: list[Union[str, vexilo_solver.Cancelled]] = []

    def run(
        progress: Optional[vexilo_solver.Progress] = None, stop: Optional[vexilo_solver.Stop] = None
    ) -> None:
        try:
            outcomes.append(vexilo_solver.find(BOARD, progress=progress, stop=stop).moves)
        except vexilo_solver.Cancelled as cancelled:
            outcomes.append(cancelled)

    builder = threading.Thread(target=run, kwargs={"progress": held})
    builder.start()
    try:
        assert building.wait(30)
        stop = vexilo_solver.Stop()
        waiter = threading.Thread(target=run, kwargs={"stop": stop})
        waiter.start()
        stop.set()
        waiter.join(1)
        assert not waiter.is_alive(), "the waiting thread did not see its stop flag"
        assert len(outcomes) == 1 and isinstance(outcomes[0], vexilo_solver.Cancelled)
    finally:
        release.set()
        builder.join(30)
    assert outcomes[1:] == ["R"]


# A thread builds the 4x4 tables, held inside its build, while the main thread forks: the child
# has no such thread, and must not wait for it.
FORKED_DURING_A_BUILD = f"""
import os, signal, threading
import vexilo_solver
from vexilo_solver import _tables
_tables.PARTITIONS[4] = ((1, 2, 3, 4, 5),)
building, release = threading.Event(), threading.Event()

def held(text):
    building.set()
    release.wait()

builder = threading.Thread(target=vexilo_solver.tables_for, args=(4, None, held))
builder.start()
building.wait()
child = os.fork()
if child == 0:
    signal.alarm(60)
    print("child", vexilo_solver.solve({BOARD!r}), flush=True)
    os._exit(0)
_, status = os.waitpid(child, 0)
release.set()
builder.join()
print("parent", vexilo_solver.solve({BOARD!r}), os.waitstatus_to_exitcode(status))
"""


@pytest.mark.own_process
def test_a_child_forked_while_another_thread_builds_tables_gets_its_own(tmp_path: Path) -> None:
    result = run_python(FORKED_DURING_A_BUILD, env={"XDG_CACHE_HOME": str(tmp_path)})
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == "child R\nparent R 0\n"


def test_5x5_uses_the_quick_tables_until_the_strongest_are_kept(
    monkeypatch: pytest.MonkeyPatch, tmp_path: Path
) -> None:
    """Small groups stand in for both sets, so that nothing takes long; the strongest set is
    built only when asked for, by tables_for or for the proven shortest."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setitem(_tables.PARTITIONS, 5, ((1, 2, 3, 4),))
    monkeypatch.setattr(_tables, "QUICK_5X5", ((1, 2, 3),))
    folder = tmp_path / "vexilo"
    rows = rows_of(random_walk(5, 60, random.Random(3)), 5)
    assert not vexilo_solver.tables_ready(5)
    told: list[str] = []
    assert solves(rows, vexilo_solver.find(rows, seconds=0.1, progress=told.append).moves)
    assert sorted(p.name for p in folder.iterdir()) == ["pattern-5x5-1-2-3.v2"]
    assert told and told[0].startswith("building the solver's tables, 1 of 1: ")
    assert not vexilo_solver.tables_ready(5)
    vexilo_solver.tables_for(5)
    assert vexilo_solver.tables_ready(5)
    assert sorted(p.name for p in folder.iterdir()) == [
        "pattern-5x5-1-2-3-4.v2",
        "pattern-5x5-1-2-3.v2",
    ]
    # Another process finds them kept; a file cut short is not.
    code = (
        "import vexilo_solver._tables as s\n"
        "s.PARTITIONS[5] = ((1, 2, 3, 4),)\n"
        "print(s.tables_ready(5))\n"
    )
    assert run_python(code, env={"XDG_CACHE_HOME": str(tmp_path)}).stdout == "True\n"
    kept = folder / "pattern-5x5-1-2-3-4.v2"
    kept.write_bytes(kept.read_bytes()[:-1])
    assert run_python(code, env={"XDG_CACHE_HOME": str(tmp_path)}).stdout == "False\n"
    assert (
        vexilo_solver.tables_ready(3)
        and vexilo_solver.tables_ready(2)
        and vexilo_solver.tables_ready(7)
    )


def test_a_kept_5x5_set_that_fails_its_checks_is_set_aside_and_not_built_unasked(
    monkeypatch: pytest.MonkeyPatch, tmp_path: Path
) -> None:
    """A bit flipped in the middle of a kept file, which the headers cannot show: find serves
    from the quick set without building the strongest, which are not ready until tables_for
    builds them again. Small groups stand in for both sets."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setitem(_tables.PARTITIONS, 5, ((1, 2, 3, 4),))
    monkeypatch.setattr(_tables, "QUICK_5X5", ((1, 2, 3),))
    monkeypatch.setattr(_tables, "_loaded", {})
    monkeypatch.setattr(_tables, "_set_aside", set())
    folder = tmp_path / "vexilo"
    vexilo_solver.tables_for(5)
    _tables.load_tables(5, _tables.QUICK_5X5, str(folder))
    path = folder / "pattern-5x5-1-2-3-4.v2"
    whole = path.read_bytes()
    damaged = bytearray(whole)
    damaged[len(whole) // 2] ^= 0x10
    path.write_bytes(damaged)
    # As another process finds them.
    monkeypatch.setattr(_tables, "_loaded", {})
    assert vexilo_solver.tables_ready(5)
    told: list[str] = []
    for rows in [rows_of(random_walk(n, 60, random.Random(n)), n) for n in (5, 6)]:
        assert solves(rows, vexilo_solver.find(rows, seconds=0.05, progress=told.append).moves)
    assert [text for text in told if text.startswith("building")] == []
    assert path.read_bytes() == damaged
    assert not vexilo_solver.tables_ready(5)
    vexilo_solver.tables_for(5)
    assert path.read_bytes() == whole and vexilo_solver.tables_ready(5)


# --- The cache of databases ------------------------------------------------------------------

# Small groups whose files the cache tests damage, by side: on 4x4 an entry is found by its tiles'
# cells, on 5x5 by the placement's rank.
SMALL_BY_SIDE = {4: [[1, 2, 3]], 5: [[1, 2, 3]]}
# The file: a line of text, the format, side, tile count, the tiles, the entry count, the entries
# (four bits each, two a byte) and a checksum of everything before it.
HEADER = len(MAGIC) + 4 * 3 + 3 + 8
ENTRIES = {4: 16**3, 5: 25 * 24 * 23}


def small_file(side: int, tiles: Sequence[int] = (1, 2, 3)) -> str:
    return file_name(side, tiles)


def resealed(data: bytes) -> bytes:
    """`data` with its checksum made to fit again."""
    return data[:-8] + struct.pack("<Q", checksum(data[:-8]))


def other_tiles(path: Path) -> None:
    """Puts the (whole, sealed) file of another pattern in place of the file at `path`."""
    side = int(path.name[len("pattern-")])
    _tables.load_tables(side, [[1, 2, 4]], str(path.parent))
    (path.parent / small_file(side, (1, 2, 4))).rename(path)


def entries_mapped(change: Callable[[int], int]) -> Callable[[Path], None]:
    """A damage that puts change(entry) in place of every entry, sealed again, so that only what
    the entries promise can tell."""

    def damage(path: Path) -> None:
        data = path.read_bytes()
        entries = bytes(change(byte & 15) | change(byte >> 4) << 4 for byte in data[HEADER:-8])
        path.write_bytes(resealed(data[:HEADER] + entries + data[-8:]))

    return damage


# The entry of the solved placement of tiles 1, 2, 3: their cells four bits each on 4x4, rank 0 on
# 5x5.
GOAL_ENTRY = {4: 0 | 1 << 4 | 2 << 8, 5: 0}


def the_most_but_at_the_goal(path: Path) -> None:
    """Every entry the largest there is, but the solved placement's, which stays 0: each entry is
    within a move of its neighbours but around the goal."""
    entries_mapped(lambda entry: 15)(path)
    index = GOAL_ENTRY[int(path.name[len("pattern-")])]
    data = bytearray(path.read_bytes())
    data[HEADER + index // 2] &= 0xF0 if index % 2 == 0 else 0x0F
    path.write_bytes(resealed(bytes(data)))


DAMAGE: dict[str, Callable[[Path], object]] = {
    "truncated": lambda path: path.write_bytes(path.read_bytes()[:-100]),
    "empty": lambda path: path.write_bytes(b""),
    "one entry changed": lambda path: path.write_bytes(
        path.read_bytes()[:HEADER] + bytes([7]) + path.read_bytes()[HEADER + 1 :]
    ),
    "grown": lambda path: path.write_bytes(path.read_bytes() + b"\0"),
    "another format version": lambda path: path.write_bytes(
        resealed(path.read_bytes()[:24] + struct.pack("<I", 3) + path.read_bytes()[28:])
    ),
    "for other tiles": other_tiles,
    "every entry one": entries_mapped(lambda entry: 1),
    "every entry doubled": entries_mapped(lambda entry: min(15, 2 * entry)),
    "the most but at the goal": the_most_but_at_the_goal,
}


@pytest.mark.parametrize("side", SMALL_BY_SIDE)
def test_a_kept_database_is_read_back_and_says_what_it_holds(tmp_path: Path, side: int) -> None:
    tables, built, unsaved = _tables.load_tables(side, SMALL_BY_SIDE[side], str(tmp_path / "cache"))
    assert (built, unsaved) == (1, "")
    path = tmp_path / "cache" / small_file(side)
    data = path.read_bytes()
    assert data.startswith(MAGIC + struct.pack("<III", 2, side, 3) + bytes([1, 2, 3]))
    assert data[HEADER - 8 : HEADER] == struct.pack("<Q", ENTRIES[side])
    assert len(data) == HEADER + (ENTRIES[side] + 1) // 2 + 8 and resealed(data) == data
    assert [p.name for p in path.parent.iterdir()] == [small_file(side)]
    again, built, _ = _tables.load_tables(side, SMALL_BY_SIDE[side], str(tmp_path / "cache"))
    assert built == 0
    board = rows_of(random_walk(side, 20, random.Random(6)), side)
    tiles = [cell for row in board for cell in row]
    assert _solver.solve(tiles, side, again, 0, None) == _solver.solve(tiles, side, tables, 0, None)


@pytest.mark.parametrize("side", SMALL_BY_SIDE)
@pytest.mark.parametrize("damage", DAMAGE.values(), ids=DAMAGE.keys())
def test_a_damaged_foreign_or_forged_database_file_is_built_again(
    tmp_path: Path, damage: Callable[[Path], object], side: int
) -> None:
    folder = tmp_path / "cache"
    _tables.load_tables(side, SMALL_BY_SIDE[side], str(folder))
    path = folder / small_file(side)
    whole = path.read_bytes()
    damage(path)
    assert path.read_bytes() != whole
    assert _tables.load_tables(side, SMALL_BY_SIDE[side], str(folder))[1] == 1
    assert path.read_bytes() == whole
    assert _tables.load_tables(side, SMALL_BY_SIDE[side], str(folder))[1] == 0


@pytest.mark.own_process
@pytest.mark.parametrize("side, group", [(4, [1, 2, 3, 4, 5]), (5, [1, 2, 3, 4])])
def test_two_processes_building_at_once_build_it_once_and_leave_one_good_file(
    tmp_path: Path, side: int, group: list[int]
) -> None:
    folder = tmp_path / "cache"
    # A level's report waits a little, so that the two would overlap for sure: one builds while
    # the other waits for it, then reads its file.
    code = (
        "import time; from vexilo_solver._tables import load_tables\n"
        f"loaded = load_tables({side}, [{group!r}], {str(folder)!r}, None, "
        "lambda text: time.sleep(0.02))\n"
        "print(loaded.built)\n"
    )
    builders = [
        subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
        for _ in range(2)
    ]
    assert sorted(builder.communicate()[0] for builder in builders) == ["0\n", "1\n"]
    # Nothing else, the lock's file neither.
    assert [p.name for p in folder.iterdir()] == [small_file(side, group)]
    assert _tables.load_tables(side, [group], str(folder))[1] == 0


def test_a_builder_waiting_for_anothers_lock_on_the_folder_stops_when_told(
    tmp_path: Path,
) -> None:
    folder = str(private_folder(tmp_path / "cache"))
    building, release = threading.Event(), threading.Event()

    def held(text: str) -> None:
        building.set()
        release.wait()

    builder = threading.Thread(target=_tables.load_tables, args=(4, SMALL, folder, None, held))
    builder.start()
    try:
        assert building.wait(30)
        stop = vexilo_solver.Stop()
        waited: list[vexilo_solver.Cancelled] = []

        def wait() -> None:
            try:
                _tables.load_tables(4, SMALL, folder, stop)
            except vexilo_solver.Cancelled as cancelled:
                waited.append(cancelled)

        waiter = threading.Thread(target=wait)
        waiter.start()
        waiter.join(0.3)
        assert waiter.is_alive(), "the second builder did not wait for the first"
        stop.set()
        waiter.join(1)
        assert not waiter.is_alive(), "the waiting builder did not see its stop flag"
        assert len(waited) == 1
    finally:
        release.set()
        builder.join(30)
    assert _tables.load_tables(4, SMALL, folder).built == 0


@pytest.mark.own_process
def test_an_unwritable_cache_builds_in_memory_and_says_so_once(tmp_path: Path) -> None:
    (tmp_path / "file").write_text("not a folder")
    boards = [rows_of(random_walk(4, 12, random.Random(seed)), 4) for seed in (9, 10)]
    code = (
        "import vexilo_solver\n"
        "from vexilo_solver import _tables\n"
        "_tables.PARTITIONS[4] = ((1, 2, 3),)\n"
        f"for rows in {boards!r}:\n"
        "    print(vexilo_solver.solve(rows))\n"
    )
    result = run_python(code, env={"XDG_CACHE_HOME": str(tmp_path / "file")})
    assert result.returncode == 0, result.stderr
    solutions = result.stdout.split()
    assert len(solutions) == len(boards)
    for rows, moves in zip(boards, solutions):
        assert solves(rows, moves)
        assert len(moves) == distance_to_goal(tuple(c for r in rows for c in r), 4)
    (notice,) = result.stderr.splitlines()
    assert notice.startswith(f"vexilo: cannot make the folder {tmp_path / 'file' / 'vexilo'}: ")
    assert notice.endswith("; the solver's tables are kept in memory only")


PLAYER = "/home/player/.cache/vexilo"


# XDG_CACHE_HOME and HOME (None: unset) and the folder they give. A relative or empty
# XDG_CACHE_HOME is ignored, as XDG has it; an empty or relative HOME is no home, and no folder
# is made of it (an empty one gave /.cache/vexilo).
@pytest.mark.parametrize(
    "cache_home, home, folder",
    [
        ("/somewhere/cache", "/home/player", "/somewhere/cache/vexilo"),
        ("/somewhere/cache", "", "/somewhere/cache/vexilo"),
        ("relative", "/home/player", PLAYER),
        ("", "/home/player", PLAYER),
        (None, "/home/player", PLAYER),
        (None, "", None),
        ("", "", None),
        ("relative", "", None),
        (None, "relative/home", None),
    ],
)
def test_the_cache_folder_follows_xdg_cache_home_then_home(
    monkeypatch: pytest.MonkeyPatch,
    cache_home: Optional[str],
    home: Optional[str],
    folder: Optional[str],
) -> None:
    for name, value in [("XDG_CACHE_HOME", cache_home), ("HOME", home)]:
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    assert _tables.cache_folder() == folder


@pytest.mark.own_process
@pytest.mark.parametrize("home", ["", "home"], ids=["empty", "relative"])
def test_no_home_keeps_the_tables_in_memory_saying_so_once(tmp_path: Path, home: str) -> None:
    code = f"""
        import os
        os.chdir({str(tmp_path)!r})
        del os.environ["XDG_CACHE_HOME"]
        os.environ["HOME"] = {home!r}
        import vexilo_solver
        from vexilo_solver import _tables
        _tables.PARTITIONS[4] = ((1, 2, 3),)
        print(vexilo_solver.tables_ready(4))
        for rows in ({BOARD!r}, {OTHER_BOARD!r}):
            print(vexilo_solver.solve(rows))
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["False", "R", "DR"]
    assert result.stderr.splitlines() == [
        "vexilo: no cache folder, since neither XDG_CACHE_HOME nor HOME is an absolute path; "
        "the solver's tables are kept in memory only"
    ]
    assert list(tmp_path.iterdir()) == []


def test_asking_whether_tables_are_ready_makes_no_folder(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "absent" / "cache"))
    monkeypatch.setattr(_tables, "_loaded", {})
    assert not vexilo_solver.tables_ready(4) and not vexilo_solver.tables_ready(5)
    assert list(tmp_path.iterdir()) == []


# A folder whose name is no UTF-8, as a str holds it (os.fsdecode's).
NOT_UTF8 = b"cache_\xff"


def test_a_cache_folder_whose_path_is_no_utf8_keeps_the_tables(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    home = os.fsdecode(os.fsencode(tmp_path) + b"/" + NOT_UTF8)
    monkeypatch.setenv("XDG_CACHE_HOME", home)
    monkeypatch.setattr(_tables, "_loaded", {})
    monkeypatch.setattr(_tables, "_set_aside", set())
    monkeypatch.setitem(_tables.PARTITIONS, 4, ((1, 2, 3),))
    monkeypatch.setitem(_tables.PARTITIONS, 5, ((1, 2, 3, 4, 5),))
    monkeypatch.setattr(_tables, "QUICK_5X5", ((1, 2, 3, 4),))
    assert not vexilo_solver.tables_ready(4)
    assert vexilo_solver.find(BOARD).moves == "R"
    rows = rows_of(random_walk(5, 30, random.Random(4)), 5)
    assert solves(rows, vexilo_solver.find(rows, seconds=0.05).moves)
    kept = os.listdir(os.fsencode(tmp_path) + b"/" + NOT_UTF8 + b"/vexilo")
    assert sorted(kept) == [b"pattern-4x4-1-2-3.v2", b"pattern-5x5-1-2-3-4.v2"]
    monkeypatch.setattr(_tables, "_loaded", {})
    assert vexilo_solver.tables_ready(4)


def test_a_path_that_is_no_utf8_is_said_with_its_bytes_escaped(tmp_path: Path) -> None:
    blocked = os.fsencode(tmp_path) + b"/" + NOT_UTF8
    with open(blocked, "wb"):
        pass
    folder = os.fsdecode(blocked + b"/vexilo")
    _, built, unsaved = _tables.load_tables(4, SMALL, folder)
    assert built == 1
    assert unsaved == f"cannot make the folder {tmp_path}/cache_\\xff/vexilo: Not a directory"
