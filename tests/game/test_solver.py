"""The game's solver: shortest solutions against breadth-first searches, every solution played to
the goal, the boards it refuses, and the cache of its 4x4 databases."""

import os
import random
import struct
import subprocess
import sys
import threading
import time
from collections import deque

import pytest

import vexilo
from support.model import OPPOSITE, STEPS, solved_layout, solves
from vexilo_game import _solver, constructive, solver
from vexilo_game.board import Board
from vexilo_game.constructive import solve_constructive
from vexilo_game.solver import Cancelled, Stop, find, load_tables, solve

# A move and the one that takes it back.
BACK_AND_FORTH = [letter + back for letter, back in OPPOSITE.items()]

# Boards on which the last two cells of a row or a column need the close search, because the
# second tile ends up shut in behind the first.
SHUT_IN = [
    [[4, 0, 8], [7, 5, 3], [2, 1, 6]],
    [[8, 13, 2, 4], [5, 7, 14, 11], [9, 0, 12, 1], [6, 3, 15, 10]],
    [[3, 12, 7, 11], [10, 0, 9, 15], [1, 2, 6, 4], [13, 8, 14, 5]],
    [
        [12, 15, 4, 1, 22],
        [9, 16, 2, 5, 10],
        [13, 24, 14, 18, 19],
        [7, 8, 17, 11, 20],
        [21, 6, 23, 0, 3],
    ],
]
# The two 3x3 layouts that need the most moves, 31.
HARDEST_3X3 = [(8, 6, 7, 2, 5, 4, 3, 0, 1), (6, 4, 7, 8, 5, 0, 3, 2, 1)]


def rows_of(tiles, n):
    return [list(tiles[r * n : (r + 1) * n]) for r in range(n)]


def neighbours(tiles, n):
    """The layouts one move of the blank away from `tiles`, a tuple row by row."""
    blank = tiles.index(0)
    row, column = divmod(blank, n)
    for dr, dc in STEPS.values():
        r, c = row + dr, column + dc
        if 0 <= r < n and 0 <= c < n:
            after = list(tiles)
            after[blank], after[r * n + c] = after[r * n + c], 0
            yield tuple(after)


def goal(n):
    return tuple(cell for row in solved_layout(n) for cell in row)


def distances_from_goal(n):
    """Exact move counts to the solved layout for every reachable n x n layout."""
    seen = {goal(n): 0}
    queue = deque(seen)
    while queue:
        tiles = queue.popleft()
        for after in neighbours(tiles, n):
            if after not in seen:
                seen[after] = seen[tiles] + 1
                queue.append(after)
    return seen


def distance_to_goal(tiles, n):
    """The exact move count from `tiles` to the solved layout, by breadth-first searches from
    both ends, a whole level at a time from the smaller frontier, until they meet."""
    reached = [{tuple(tiles): 0}, {goal(n): 0}]
    frontiers = [list(reached[0]), list(reached[1])]
    if frontiers[0] == frontiers[1]:
        return 0
    while True:
        side = 0 if len(frontiers[0]) <= len(frontiers[1]) else 1
        mine, other = reached[side], reached[1 - side]
        nearest = None
        following = []
        for state in frontiers[side]:
            for after in neighbours(state, n):
                if after in other:
                    total = mine[state] + 1 + other[after]
                    nearest = total if nearest is None else min(nearest, total)
                if after not in mine:
                    mine[after] = mine[state] + 1
                    following.append(after)
        if nearest is not None:
            return nearest
        frontiers[side] = following


def random_walk(n, length, draw):
    """The layout after `length` random moves of the blank from the solved one."""
    tiles = goal(n)
    for _ in range(length):
        tiles = draw.choice(list(neighbours(tiles, n)))
    return tiles


def dealt_4x4(count):
    """Boards dealt by PuzzleCore(4) whose shortest solution the search finds within a million
    states, as most are, so that the suite's time stays bounded (the bench times all kinds)."""
    tables = solver.tables_for(4)
    while count:
        puzzle = vexilo.PuzzleCore(4)
        tiles = [cell for row in puzzle.get_puzzle() for cell in row]
        if _solver.solve(tiles, 4, tables, 1_000_000, None)[0] is not None:
            count -= 1
            yield puzzle


def dealt(size, count):
    if size == 4:
        yield from dealt_4x4(count)
    else:
        for _ in range(count):
            yield vexilo.PuzzleCore(size)


@pytest.mark.parametrize(
    "size, optimal, count",
    [(2, True, 40), (3, True, 40), (4, True, 3), (5, True, 5), (8, True, 3)]
    + [(size, False, 20) for size in range(2, 9)],
)
def test_solutions_of_dealt_boards_make_move_sequence_true(size, optimal, count):
    for puzzle in dealt(size, count):
        rows = puzzle.get_puzzle()
        solution = find(rows, optimal)
        if Board(rows).is_solved():
            assert solution == ("", True, "shortest", 0)
            continue
        assert set(solution.moves) <= set("UDLR")
        assert puzzle.move_sequence(solution.moves) is True
        # A dealt board above 4x4 is too far from its goal for the bounded search.
        assert solution.shortest is (optimal and size <= 4)
        assert solution.kind == ("shortest" if solution.shortest else "constructive")
        assert 0 < solution.bound <= len(solution.moves)
        assert (solution.bound == len(solution.moves)) or not solution.shortest
        if not solution.shortest:
            assert not any(pair in solution.moves for pair in BACK_AND_FORTH), solution.moves


@pytest.mark.parametrize("rows", SHUT_IN, ids=lambda rows: f"{len(rows)}x{len(rows)}")
def test_pairs_shut_in_behind_their_partner_are_sorted_out(rows):
    assert solves(rows, solve_constructive(Board(rows)))
    assert solves(rows, solve(rows, optimal=False))


def test_every_2x2_and_sampled_3x3_boards_get_their_breadth_first_distance():
    """The manhattan search, and on 3x3 the pattern search that the solver uses there, against
    one breadth-first search over every position."""
    for tiles, distance in distances_from_goal(2).items():
        rows = rows_of(tiles, 2)
        solution = find(rows)
        assert solution.shortest and len(solution.moves) == distance
        assert solves(rows, solution.moves)

    distance = distances_from_goal(3)
    assert len(distance) == 181_440 and max(distance.values()) == 31
    sample = random.Random(3).sample(sorted(distance), 2000) + HARDEST_3X3
    for tiles in sample:
        rows = rows_of(tiles, 3)
        moves = solve(rows)
        assert len(moves) == distance[tiles], rows
        assert solves(rows, moves), rows
        by_lines, _ = _solver.solve(list(tiles), 3, None, 0, None)
        assert len(by_lines) == distance[tiles], rows
        assert solves(rows, by_lines), rows


def test_4x4_boards_a_known_distance_away_get_a_solution_that_long():
    draw = random.Random(4)
    for length in (10, 14, 18, 22, 26, 30, 30):
        tiles = random_walk(4, length, draw)
        rows = rows_of(tiles, 4)
        solution = find(rows)
        assert len(solution.moves) == distance_to_goal(tiles, 4), rows
        assert solution.shortest and solves(rows, solution.moves)


def test_boards_above_4x4_near_the_goal_get_a_shortest_solution():
    draw = random.Random(5)
    for size in (5, 7):
        tiles = random_walk(size, 14, draw)
        rows = rows_of(tiles, size)
        solution = find(rows)
        assert solution.shortest and solves(rows, solution.moves)
        assert len(solution.moves) == distance_to_goal(tiles, size)


@pytest.mark.parametrize(
    "rows, message",
    [
        ([[1, 2], [3, 4]], "once each"),
        ([[1, 2], [2, 0]], "once each"),
        ([[1, 2, 3], [4, 5]], "square"),
        ([], "square"),
        ([[]], "square"),
        ([[1.0, 2], [3, 0]], r"not float: 1.0 in row 0, column 0"),
        ([[1, 2], [3, True]], r"not bool: True in row 1, column 1"),
        ([[1, 2], [None, 0]], r"not NoneType: None in row 1, column 0"),
        ([[1, 2], ["3", 0]], r"not str: '3' in row 1, column 0"),
        ("12 30", "sequence of rows"),
        ([[1, 2], "30"], "sequence of rows"),
        (None, "sequence of rows"),
        ([[2, 1], [3, 0]], "no sequence"),
        ([[1, 2, 3], [4, 5, 6], [8, 7, 0]], "no sequence"),
        ([[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 15, 14, 0]], "no sequence"),
    ],
)
@pytest.mark.parametrize("optimal", [True, False])
def test_boards_that_cannot_be_solved_are_refused(rows, message, optimal):
    with pytest.raises(ValueError, match=message):
        solve(rows, optimal)


@pytest.mark.parametrize(
    "moves, kept",
    [("", ""), ("UD", ""), ("LURDDR", "LURDDR"), ("ULRD", ""), ("UUDL", "UL"), ("RLLR", "")],
)
def test_back_and_forth_pairs_are_removed(moves, kept):
    assert constructive.without_returns(moves) == kept


def test_a_search_lets_other_threads_run_and_stops_when_told():
    # No search of a dealt 6x6 board ends within its budget; the budget only ends one that
    # kept the interpreter lock, rather than let it hang the test.
    tiles = [cell for row in vexilo.PuzzleCore(6).get_puzzle() for cell in row]
    stop = Stop()
    results = []
    worker = threading.Thread(
        target=lambda: results.append(_solver.solve(tiles, 6, None, 200_000_000, stop.flag))
    )
    worker.start()
    ticks = 0
    started = time.monotonic()
    while worker.is_alive() and time.monotonic() - started < 0.3:
        ticks += 1
    running = worker.is_alive()
    stop.set()
    worker.join(timeout=10)
    assert running and ticks > 1000, "the search kept the interpreter lock"
    assert not worker.is_alive()
    (moves, nodes), = results
    assert moves is None and 0 < nodes < 200_000_000


@pytest.mark.parametrize("size", [3, 4, 5])
def test_a_search_stopped_before_it_ends_raises_cancelled(size):
    rows = rows_of(random_walk(size, 30, random.Random(size)), size)
    stop = Stop()
    stop.set()
    with pytest.raises(Cancelled):
        find(rows, stop=stop)
    assert solves(rows, find(rows).moves)


# --- The cache of databases ------------------------------------------------------------------

SMALL = [[1, 2, 3]]
SMALL_FILE = "pattern-4x4-1-2-3.v1"
# The file: a line of text, the format, side, tile count, the tiles, the entry count, the entries
# and a checksum of everything before it.
HEADER = len(b"vexilo pattern database\n") + 4 * 3 + len(SMALL[0]) + 8


def fnv1a(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def resealed(data):
    """`data` with its checksum made to fit again."""
    return data[:-8] + struct.pack("<Q", fnv1a(data[:-8]))


def other_tiles(path):
    """Puts the (whole, sealed) file of another pattern in place of the file at `path`."""
    load_tables(4, [[1, 2, 4]], str(path.parent))
    (path.parent / "pattern-4x4-1-2-4.v1").rename(path)


DAMAGE = {
    "truncated": lambda path: path.write_bytes(path.read_bytes()[:-100]),
    "empty": lambda path: path.write_bytes(b""),
    "one entry changed": lambda path: path.write_bytes(
        path.read_bytes()[:HEADER] + bytes([7]) + path.read_bytes()[HEADER + 1 :]
    ),
    "grown": lambda path: path.write_bytes(path.read_bytes() + b"\0"),
    "another format version": lambda path: path.write_bytes(
        resealed(path.read_bytes()[:24] + struct.pack("<I", 2) + path.read_bytes()[28:])
    ),
    "for other tiles": other_tiles,
}


def test_a_kept_database_is_read_back_and_says_what_it_holds(tmp_path):
    tables, built, unsaved = load_tables(4, SMALL, str(tmp_path / "cache"))
    assert (built, unsaved) == (1, "")
    path = tmp_path / "cache" / SMALL_FILE
    data = path.read_bytes()
    assert data.startswith(b"vexilo pattern database\n" + struct.pack("<III", 1, 4, 3))
    assert len(data) == HEADER + 16**3 + 8 and resealed(data) == data
    assert [p.name for p in path.parent.iterdir()] == [SMALL_FILE]
    again, built, _ = load_tables(4, SMALL, str(tmp_path / "cache"))
    assert built == 0
    board = rows_of(random_walk(4, 20, random.Random(6)), 4)
    tiles = [cell for row in board for cell in row]
    assert _solver.solve(tiles, 4, again, 0, None) == _solver.solve(tiles, 4, tables, 0, None)


@pytest.mark.parametrize("damage", DAMAGE.values(), ids=DAMAGE.keys())
def test_a_damaged_or_foreign_database_file_is_built_again(tmp_path, damage):
    folder = tmp_path / "cache"
    load_tables(4, SMALL, str(folder))
    path = folder / SMALL_FILE
    whole = path.read_bytes()
    damage(path)
    assert path.read_bytes() != whole
    assert load_tables(4, SMALL, str(folder))[1] == 1
    assert path.read_bytes() == whole
    assert load_tables(4, SMALL, str(folder))[1] == 0


def run_python(code, env=None, stdin=None):
    environment = {**os.environ, **(env or {})}
    return subprocess.run(
        [sys.executable, "-c", code], input=stdin, capture_output=True, text=True, env=environment
    )


@pytest.mark.own_process
def test_two_processes_building_at_once_leave_one_good_file(tmp_path):
    folder = tmp_path / "cache"
    # A level's report waits a little, so that the two builds overlap for sure.
    code = (
        "import time; from vexilo_game.solver import load_tables\n"
        f"loaded = load_tables(4, [[1, 2, 3, 4, 5]], {str(folder)!r}, None, "
        "lambda text: time.sleep(0.02))\n"
        "print(loaded.built)\n"
    )
    builders = [
        subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
        for _ in range(2)
    ]
    assert [builder.communicate()[0] for builder in builders] == ["1\n", "1\n"]
    assert [p.name for p in folder.iterdir()] == ["pattern-4x4-1-2-3-4-5.v1"]
    assert load_tables(4, [[1, 2, 3, 4, 5]], str(folder))[1] == 0


@pytest.mark.own_process
def test_an_unwritable_cache_builds_in_memory_and_says_so_once(tmp_path):
    (tmp_path / "file").write_text("not a folder")
    boards = [rows_of(random_walk(4, 12, random.Random(seed)), 4) for seed in (9, 10)]
    code = (
        "import vexilo_game.solver as solver\n"
        "solver.PARTITIONS[4] = ((1, 2, 3),)\n"
        f"for rows in {boards!r}:\n"
        "    print(solver.solve(rows))\n"
    )
    result = run_python(code, {"XDG_CACHE_HOME": str(tmp_path / "file")})
    assert result.returncode == 0, result.stderr
    solutions = result.stdout.split()
    assert len(solutions) == len(boards)
    for rows, moves in zip(boards, solutions):
        assert solves(rows, moves)
        assert len(moves) == distance_to_goal(tuple(c for r in rows for c in r), 4)
    (notice,) = result.stderr.splitlines()
    assert notice.startswith(f"vexilo: cannot make the folder {tmp_path / 'file' / 'vexilo'}: ")
    assert notice.endswith("; the solver's tables are kept in memory only")


@pytest.mark.parametrize(
    "cache_home, folder",
    [("/somewhere/cache", "/somewhere/cache/vexilo"), ("relative", None), (None, None)],
)
def test_the_cache_folder_follows_xdg_cache_home(monkeypatch, cache_home, folder):
    monkeypatch.setenv("HOME", "/home/player")
    if cache_home is None:
        monkeypatch.delenv("XDG_CACHE_HOME", raising=False)
    else:
        monkeypatch.setenv("XDG_CACHE_HOME", cache_home)
    assert solver.cache_folder() == (folder or "/home/player/.cache/vexilo")
