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
from support.tables import MAGIC, checksum, file_name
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
    [(2, True, 40), (3, True, 40), (4, True, 3), (5, True, 2), (8, True, 3)]
    + [(size, False, 20) for size in range(2, 9)],
)
def test_solutions_of_dealt_boards_make_move_sequence_true(size, optimal, count):
    for puzzle in dealt(size, count):
        rows = puzzle.get_puzzle()
        solution = find(rows, optimal, seconds=0.3)
        if Board(rows).is_solved():
            assert solution == ("", True, "shortest", 0)
            continue
        assert set(solution.moves) <= set("UDLR")
        assert puzzle.move_sequence(solution.moves) is True
        # A dealt board above 5x5 is too far from its goal for the bounded search.
        if optimal and size <= 4:
            assert solution.kind == "shortest"
        elif optimal and size == 5:
            # Under valgrind the search may find nothing in its time: the constructive answer,
            # then.
            searched = solution.kind in ("shortest", "near-shortest")
            assert searched or solution.moves == solve_constructive(Board(rows))
        else:
            assert solution.kind == "constructive"
        assert solution.shortest is (solution.kind == "shortest")
        assert 0 < solution.bound <= len(solution.moves)
        assert (solution.bound == len(solution.moves)) or not solution.shortest
        if solution.kind == "constructive":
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
        by_lines, *_ = _solver.solve(list(tiles), 3, None, 0, None)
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
    ((moves, nodes, _, _),) = results
    assert moves is None and 0 < nodes < 200_000_000


@pytest.mark.parametrize("size", [3, 4, 5])
def test_a_search_stopped_before_it_ends_raises_cancelled(size):
    rows = rows_of(random_walk(size, 30, random.Random(size)), size)
    stop = Stop()
    stop.set()
    with pytest.raises(Cancelled):
        find(rows, stop=stop)
    assert solves(rows, find(rows).moves)


# Boards of the bench's 100 and the states a search on one thread takes for each, with the 4x4
# tables: looking the databases up for the board's mirror image too cuts them to a third, and the
# order of the moves tried decides the last round. A change of the estimate or of the search that
# moves these counts by more than the margin is one to look at.
PINNED_4X4 = [
    ("11 3 12 8 0 7 9 4 2 14 15 5 10 6 1 13", 113_684),
    ("12 3 11 0 13 10 15 4 2 14 9 6 8 1 5 7", 201_368),
    ("1 4 7 6 0 5 2 14 12 3 9 10 13 8 15 11", 347_015),
]


def test_the_4x4_search_looks_at_as_many_states_as_it_did():
    tables = solver.tables_for(4)
    for line, states in PINNED_4X4:
        tiles = [int(word) for word in line.split()]
        moves, looked, shortest, bound = _solver.solve(tiles, 4, tables, 0, None, 1)
        assert shortest and bound == len(moves) and solves(rows_of(tiles, 4), moves)
        assert 0.8 * states <= looked <= 1.2 * states, line


def test_a_4x4_board_that_needs_more_states_than_a_bounded_search_gets_its_shortest():
    """Bounded searches are for larger boards: this board takes more states than they may."""
    tiles = [int(word) for word in PINNED_4X4[2][0].split()]
    assert PINNED_4X4[2][1] > solver.BOUNDED_SEARCH
    solution = find(rows_of(tiles, 4))
    assert solution == (solution.moves, True, "shortest", 45)
    assert solves(rows_of(tiles, 4), solution.moves)


def constructive_length(rows):
    return len(constructive.without_returns(solve_constructive(Board(rows))))


def test_5x5_answers_lie_between_their_bound_and_the_constructive_answer():
    """A few 5x5 boards far from their goal, each searched for a short while: the answer is never
    shorter than the bound it states, never longer than the constructive one, and done in about
    the time given."""
    for seed in (1, 2, 3):
        rows = rows_of(random_walk(5, 400, random.Random(seed)), 5)
        solver.find(rows, seconds=0.05)  # the tables, outside the time taken
        started = time.monotonic()
        solution = find(rows, seconds=0.3, threads=2)
        took = time.monotonic() - started
        assert solves(rows, solution.moves)
        assert Board(rows).manhattan() <= solution.bound <= len(solution.moves)
        assert len(solution.moves) <= constructive_length(rows)
        assert solution.kind in ("near-shortest", "shortest", "constructive")
        assert solution.shortest is (solution.kind == "shortest")
        assert took < 1.3


@pytest.mark.parametrize("exact", [False, True])
def test_a_5x5_search_stops_soon_when_told_and_says_how_the_proof_goes(monkeypatch, exact):
    # The proven shortest on 5x5 takes the strongest tables; the quick ones stand in for them.
    monkeypatch.setitem(solver.PARTITIONS, 5, solver.QUICK_5X5)
    rows = rows_of(random_walk(5, 1000, random.Random(7)), 5)
    find(rows, seconds=0.05)
    stop = Stop()
    told = []
    outcome = []

    def search():
        with pytest.raises(Cancelled):
            find(rows, stop=stop, progress=told.append, exact=exact, seconds=60)
        outcome.append("cancelled")

    worker = threading.Thread(target=search)
    worker.start()
    # Stopped once the proof has told how it goes, which a slow build (valgrind's) takes longer
    # to reach; the search against the clock, after a while.
    waited = time.monotonic() + 0.8
    while time.monotonic() < waited or (exact and not told and time.monotonic() < waited + 60):
        time.sleep(0.01)
    stopped = time.monotonic()
    stop.set()
    worker.join(10)
    assert not worker.is_alive() and outcome == ["cancelled"]
    assert time.monotonic() - stopped < 0.5
    # A search that takes a while tells how far its proof has got; against the clock it has none.
    if exact:
        assert told and all(text.startswith("proving the shortest: at least ") for text in told)
    else:
        assert told == []


def test_the_proven_shortest_on_5x5_is_one(monkeypatch):
    monkeypatch.setitem(solver.PARTITIONS, 5, solver.QUICK_5X5)
    tiles = random_walk(5, 30, random.Random(11))
    rows = rows_of(tiles, 5)
    solution = find(rows, exact=True)
    assert solution.shortest and solution.kind == "shortest"
    assert len(solution.moves) == solution.bound == distance_to_goal(tiles, 5)
    assert solves(rows, solution.moves)
    with pytest.raises(ValueError, match="boards up to 5x5"):
        find(rows_of(random_walk(6, 10, random.Random(1)), 6), exact=True)


@pytest.mark.parametrize(
    "options, message",
    [
        ({"seconds": 0}, "more than 0 seconds, not 0"),
        ({"seconds": -1.5}, "not -1.5"),
        ({"threads": 0}, "from 1 up, not 0"),
        ({"threads": True}, "not True"),
        ({"threads": 2.0}, "not 2.0"),
    ],
)
def test_a_time_or_a_number_of_cores_that_makes_no_sense_is_refused(options, message):
    with pytest.raises(ValueError, match=message):
        find(rows_of(random_walk(5, 10, random.Random(2)), 5), **options)


def test_5x5_uses_the_quick_tables_until_the_strongest_are_kept(monkeypatch, tmp_path):
    """Small groups stand in for both sets, so that nothing takes long; the strongest set is
    built only when asked for, by tables_for or for the proven shortest."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setitem(solver.PARTITIONS, 5, ((1, 2, 3, 4),))
    monkeypatch.setattr(solver, "QUICK_5X5", ((1, 2, 3),))
    folder = tmp_path / "vexilo"
    rows = rows_of(random_walk(5, 60, random.Random(3)), 5)
    assert not solver.tables_ready(5)
    told = []
    assert solves(rows, find(rows, seconds=0.1, progress=told.append).moves)
    assert sorted(p.name for p in folder.iterdir()) == ["pattern-5x5-1-2-3.v2"]
    assert told and told[0].startswith("building the solver's tables, 1 of 1: ")
    assert not solver.tables_ready(5)
    solver.tables_for(5)
    assert solver.tables_ready(5)
    assert sorted(p.name for p in folder.iterdir()) == [
        "pattern-5x5-1-2-3-4.v2",
        "pattern-5x5-1-2-3.v2",
    ]
    # Another process finds them kept; a file cut short is not.
    code = (
        "import vexilo_game.solver as s\n"
        "s.PARTITIONS[5] = ((1, 2, 3, 4),)\n"
        "print(s.tables_ready(5))\n"
    )
    assert run_python(code, {"XDG_CACHE_HOME": str(tmp_path)}).stdout == "True\n"
    kept = folder / "pattern-5x5-1-2-3-4.v2"
    kept.write_bytes(kept.read_bytes()[:-1])
    assert run_python(code, {"XDG_CACHE_HOME": str(tmp_path)}).stdout == "False\n"
    assert solver.tables_ready(3) and solver.tables_ready(2) and solver.tables_ready(6)


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the address sanitizer reserves more address space than the limit allows",
)
def test_a_process_short_of_address_space_builds_and_searches_on_fewer_threads(tmp_path):
    """600 MB of address space leaves no room for a thread per core of this machine's 15, nor
    perhaps for more than one; the 4x4 tables are built afresh, then a board is searched."""
    rows = rows_of(random_walk(4, 200, random.Random(2)), 4)
    code = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (600_000 * 1024, 600_000 * 1024))\n"
        "from vexilo_game.solver import find\n"
        f"print(find({rows!r}).moves)\n"
    )
    result = run_python(code, {"XDG_CACHE_HOME": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    moves = result.stdout.strip()
    assert solves(rows, moves)
    assert len(moves) == len(find(rows).moves)


# --- The cache of databases ------------------------------------------------------------------

# Small groups whose files the cache tests damage, by side: on 4x4 an entry is found by its tiles'
# cells, on 5x5 by the placement's rank.
SMALL = {4: [[1, 2, 3]], 5: [[1, 2, 3]]}
# The file: a line of text, the format, side, tile count, the tiles, the entry count, the entries
# (four bits each, two a byte) and a checksum of everything before it.
HEADER = len(MAGIC) + 4 * 3 + 3 + 8
ENTRIES = {4: 16**3, 5: 25 * 24 * 23}


def small_file(side, tiles=(1, 2, 3)):
    return file_name(side, tiles)


def resealed(data):
    """`data` with its checksum made to fit again."""
    return data[:-8] + struct.pack("<Q", checksum(data[:-8]))


def other_tiles(path):
    """Puts the (whole, sealed) file of another pattern in place of the file at `path`."""
    side = int(path.name[len("pattern-")])
    load_tables(side, [[1, 2, 4]], str(path.parent))
    (path.parent / small_file(side, (1, 2, 4))).rename(path)


def entries_mapped(change):
    """A damage that puts change(entry) in place of every entry, sealed again, so that only what
    the entries promise can tell."""

    def damage(path):
        data = path.read_bytes()
        entries = bytes(change(byte & 15) | change(byte >> 4) << 4 for byte in data[HEADER:-8])
        path.write_bytes(resealed(data[:HEADER] + entries + data[-8:]))

    return damage


# The entry of the solved placement of tiles 1, 2, 3: their cells four bits each on 4x4, rank 0 on
# 5x5.
GOAL_ENTRY = {4: 0 | 1 << 4 | 2 << 8, 5: 0}


def the_most_but_at_the_goal(path):
    """Every entry the largest there is, but the solved placement's, which stays 0: each entry is
    within a move of its neighbours but around the goal."""
    entries_mapped(lambda entry: 15)(path)
    index = GOAL_ENTRY[int(path.name[len("pattern-")])]
    data = bytearray(path.read_bytes())
    data[HEADER + index // 2] &= 0xF0 if index % 2 == 0 else 0x0F
    path.write_bytes(resealed(bytes(data)))


DAMAGE = {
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


@pytest.mark.parametrize("side", SMALL)
def test_a_kept_database_is_read_back_and_says_what_it_holds(tmp_path, side):
    tables, built, unsaved = load_tables(side, SMALL[side], str(tmp_path / "cache"))
    assert (built, unsaved) == (1, "")
    path = tmp_path / "cache" / small_file(side)
    data = path.read_bytes()
    assert data.startswith(MAGIC + struct.pack("<III", 2, side, 3) + bytes([1, 2, 3]))
    assert data[HEADER - 8 : HEADER] == struct.pack("<Q", ENTRIES[side])
    assert len(data) == HEADER + (ENTRIES[side] + 1) // 2 + 8 and resealed(data) == data
    assert [p.name for p in path.parent.iterdir()] == [small_file(side)]
    again, built, _ = load_tables(side, SMALL[side], str(tmp_path / "cache"))
    assert built == 0
    board = rows_of(random_walk(side, 20, random.Random(6)), side)
    tiles = [cell for row in board for cell in row]
    assert _solver.solve(tiles, side, again, 0, None) == _solver.solve(tiles, side, tables, 0, None)


@pytest.mark.parametrize("side", SMALL)
@pytest.mark.parametrize("damage", DAMAGE.values(), ids=DAMAGE.keys())
def test_a_damaged_foreign_or_forged_database_file_is_built_again(tmp_path, damage, side):
    folder = tmp_path / "cache"
    load_tables(side, SMALL[side], str(folder))
    path = folder / small_file(side)
    whole = path.read_bytes()
    damage(path)
    assert path.read_bytes() != whole
    assert load_tables(side, SMALL[side], str(folder))[1] == 1
    assert path.read_bytes() == whole
    assert load_tables(side, SMALL[side], str(folder))[1] == 0


def run_python(code, env=None, stdin=None):
    environment = {**os.environ, **(env or {})}
    return subprocess.run(
        [sys.executable, "-c", code], input=stdin, capture_output=True, text=True, env=environment
    )


@pytest.mark.own_process
@pytest.mark.parametrize("side, group", [(4, [1, 2, 3, 4, 5]), (5, [1, 2, 3, 4])])
def test_two_processes_building_at_once_leave_one_good_file(tmp_path, side, group):
    folder = tmp_path / "cache"
    # A level's report waits a little, so that the two builds overlap for sure.
    code = (
        "import time; from vexilo_game.solver import load_tables\n"
        f"loaded = load_tables({side}, [{group!r}], {str(folder)!r}, None, "
        "lambda text: time.sleep(0.02))\n"
        "print(loaded.built)\n"
    )
    builders = [
        subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
        for _ in range(2)
    ]
    assert [builder.communicate()[0] for builder in builders] == ["1\n", "1\n"]
    assert [p.name for p in folder.iterdir()] == [small_file(side, group)]
    assert load_tables(side, [group], str(folder))[1] == 0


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
