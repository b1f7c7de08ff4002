"""What the solver trusts: the cache folder and its files only where no other user could have
written them, never a file that is not a regular one, never an answer that does not solve the
board; and its tables' lock, which no caller waits on forever."""

import os
import stat
import threading

import pytest

from support.model import solves
from support.processes import run_python
from support.tables import file_name, sealed
from vexilo_game import solver

SMALL = [[1, 2, 3]]
SMALL_FILE = file_name(4, (1, 2, 3))
NOBODY = 65534
BOARD = [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 14, 0, 15]]
OTHER_BOARD = [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 0, 12], [13, 14, 11, 15]]

as_root = pytest.mark.skipif(os.geteuid() != 0, reason="only root can give files to another user")


def private_folder(path):
    path.mkdir(mode=0o700)
    return path


def kept_file(tmp_path):
    """The whole file of SMALL that a build keeps, as bytes (built in a folder of `tmp_path`)."""
    scratch = private_folder(tmp_path / "scratch")
    solver.load_tables(4, SMALL, str(scratch))
    return (scratch / SMALL_FILE).read_bytes()


# --- Files in the cache folder ---------------------------------------------------------------


def foreign_file(path):
    path.write_bytes(kept_file(path.parent.parent))
    os.chown(path, NOBODY, NOBODY)


def shared_file(path):
    path.write_bytes(kept_file(path.parent.parent))
    path.chmod(0o666)


def link_to_foreign_file(path):
    target = path.parent.parent / "elsewhere"
    target.write_bytes(kept_file(path.parent.parent))
    os.chown(target, NOBODY, NOBODY)
    path.symlink_to(target)


# Each puts something at the file's name that is not to be read, though it may hold a whole,
# well-sealed database.
UNTRUSTED_FILES = {
    "owned by another user": pytest.param(foreign_file, marks=as_root),
    "writable by others": shared_file,
    "a link to another user's file": pytest.param(link_to_foreign_file, marks=as_root),
}


@pytest.mark.parametrize("plant", UNTRUSTED_FILES.values(), ids=UNTRUSTED_FILES.keys())
def test_a_file_another_user_could_have_written_is_built_again_and_replaced(tmp_path, plant):
    folder = private_folder(tmp_path / "cache")
    path = folder / SMALL_FILE
    plant(path)
    assert solver.load_tables(4, SMALL, str(folder))[1:] == (1, "")
    status = path.lstat()
    assert stat.S_ISREG(status.st_mode) and status.st_uid == os.geteuid()
    assert stat.S_IMODE(status.st_mode) & 0o022 == 0
    assert solver.load_tables(4, SMALL, str(folder))[1] == 0


@pytest.mark.own_process
def test_a_fifo_at_a_file_name_is_replaced_without_waiting_for_a_writer(tmp_path):
    folder = private_folder(tmp_path / "cache")
    os.mkfifo(folder / SMALL_FILE)
    code = f"""
        from vexilo_game.solver import load_tables
        print(load_tables(4, {SMALL!r}, {str(folder)!r})[1:])
    """
    result = run_python(code, timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "(1, '')\n"
    assert stat.S_ISREG((folder / SMALL_FILE).lstat().st_mode)


def test_a_folder_at_a_file_name_leaves_the_database_in_memory_saying_why(tmp_path):
    folder = private_folder(tmp_path / "cache")
    (folder / SMALL_FILE).mkdir()
    _, built, unsaved = solver.load_tables(4, SMALL, str(folder))
    assert built == 1
    assert unsaved == f"cannot write {folder / SMALL_FILE}: Is a directory"
    assert [p.name for p in folder.iterdir()] == [SMALL_FILE]


# --- The cache folder ------------------------------------------------------------------------


def shared_folder(tmp_path):
    folder = private_folder(tmp_path / "vexilo")
    folder.chmod(0o777)
    return folder


def foreign_folder(tmp_path):
    folder = private_folder(tmp_path / "vexilo")
    os.chown(folder, NOBODY, NOBODY)
    return folder


def link(tmp_path, holder_mode, target_owner, link_owner):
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
        shared_folder, "can be written by other users", id="writable by others"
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
}


@pytest.mark.parametrize("make, said", UNTRUSTED_FOLDERS.values())
def test_a_folder_another_user_could_change_is_neither_read_nor_written(tmp_path, make, said):
    folder = make(tmp_path)
    real = folder.resolve()
    planted = kept_file(tmp_path)
    (real / SMALL_FILE).write_bytes(planted)
    _, built, unsaved = solver.load_tables(4, SMALL, str(folder))
    assert built == 1
    assert unsaved == f"the folder {folder} {said}"
    assert [p.name for p in real.iterdir()] == [SMALL_FILE]
    assert (real / SMALL_FILE).read_bytes() == planted


@pytest.mark.parametrize("holder_mode", [0o700, 0o1777], ids=["private", "sticky"])
def test_a_link_of_the_users_own_leads_to_the_folder_it_names(tmp_path, holder_mode):
    folder = link(tmp_path, holder_mode, ME, ME)
    assert solver.load_tables(4, SMALL, str(folder))[1:] == (1, "")
    assert [p.name for p in (tmp_path / "elsewhere").iterdir()] == [SMALL_FILE]
    assert solver.load_tables(4, SMALL, str(folder))[1] == 0


@pytest.mark.own_process
@as_root
def test_a_link_planted_in_a_shared_cache_home_gets_nothing_and_is_told_once(tmp_path):
    home = private_folder(tmp_path / "home")
    home.chmod(0o777)
    elsewhere = private_folder(tmp_path / "elsewhere")
    (home / "vexilo").symlink_to(elsewhere)
    os.lchown(home / "vexilo", NOBODY, NOBODY)
    code = f"""
        import os
        os.environ["XDG_CACHE_HOME"] = {str(home)!r}
        import vexilo_game.solver as solver
        solver.PARTITIONS[4] = ((1, 2, 3),)
        for rows in ({BOARD!r}, {OTHER_BOARD!r}):
            print(solver.solve(rows))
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


def test_tables_forged_to_zero_give_no_wrong_answer(tmp_path, monkeypatch):
    folder = private_folder(tmp_path / "vexilo")
    for tiles in solver.PARTITIONS[4]:
        entries = 16 ** len(tiles)
        forged = sealed(4, tiles, entries, bytes((entries + 1) // 2))
        (folder / file_name(4, tiles)).write_bytes(forged)
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setattr(solver, "_loaded", {})
    try:
        solution = solver.find(BOARD)
    except solver.SolverFault as fault:
        assert "does not solve the board" in str(fault)
    else:
        assert solves(BOARD, solution.moves)


def answering(moves):
    return lambda *arguments: (moves, 1, True, len(moves))


# Answers that do not take BOARD to the goal: none, a move and its return, a letter that names no
# move, a move the border blocks before a solution (move_sequence would skip it).
WRONG_ANSWERS = ["", "UD", "X", "DR"]


@pytest.mark.parametrize("moves", WRONG_ANSWERS)
@pytest.mark.parametrize("optimal", [True, False], ids=["searched", "constructive"])
def test_an_answer_that_does_not_solve_the_board_is_a_fault(monkeypatch, moves, optimal):
    monkeypatch.setattr(solver._solver, "solve", answering(moves))
    monkeypatch.setattr(solver, "solve_constructive", lambda board, stop: moves)
    with pytest.raises(solver.SolverFault, match="does not solve the board"):
        solver.find(BOARD, optimal)
    monkeypatch.setattr(solver._solver, "solve", answering("R"))
    assert solver.find(BOARD).moves == "R"


# --- The tables' lock ------------------------------------------------------------------------


@pytest.mark.own_process
@pytest.mark.parametrize(
    "inner, outcome",
    [
        ([[1, 2, 3], [4, 5, 6], [7, 0, 8]], "solved R"),
        (OTHER_BOARD, "RuntimeError: the solver's tables for 4x4 boards are being built on this "
         "thread, which cannot use them before they are done"),
    ],
    ids=["another side is served", "the side being built is refused"],
)
def test_a_progress_callback_that_solves_a_board_never_waits_on_itself(tmp_path, inner, outcome):
    code = f"""
        import os
        os.environ["XDG_CACHE_HOME"] = {str(tmp_path)!r}
        import vexilo_game.solver as solver
        solver.PARTITIONS[4] = ((1, 2, 3, 4, 5),)
        answers = []
        def progress(text):
            if not answers:
                answers.append(solver.solve({inner!r}))
        try:
            solver.find({BOARD!r}, progress=progress)
            print("solved", *answers)
        except RuntimeError as error:
            print(f"RuntimeError: {{error}}")
    """
    result = run_python(code, timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout == outcome + "\n"


def test_a_thread_waiting_for_another_threads_build_stops_when_told(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setattr(solver, "_loaded", {})
    monkeypatch.setitem(solver.PARTITIONS, 4, ((1, 2, 3, 4, 5),))
    building, release = threading.Event(), threading.Event()

    def held(text):
        building.set()
        release.wait()

    outcomes = []

    def run(**options):
        try:
            outcomes.append(solver.find(BOARD, **options).moves)
        except solver.Cancelled as cancelled:
            outcomes.append(cancelled)

    builder = threading.Thread(target=run, kwargs={"progress": held})
    builder.start()
    try:
        assert building.wait(30)
        stop = solver.Stop()
        waiter = threading.Thread(target=run, kwargs={"stop": stop})
        waiter.start()
        stop.set()
        waiter.join(1)
        assert not waiter.is_alive(), "the waiting thread did not see its stop flag"
        assert len(outcomes) == 1 and isinstance(outcomes[0], solver.Cancelled)
    finally:
        release.set()
        builder.join(30)
    assert outcomes[1:] == ["R"]
