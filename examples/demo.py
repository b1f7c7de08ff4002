"""A short demonstration: a 3x3 puzzle, its board and log, and a few moves."""

import vexilo


def show(board):
    for row in board:
        print(" ".join(f"{cell:2}" if cell else " ." for cell in row))
    print()


def main():
    puzzle = vexilo.PuzzleCore(3)
    print(f"A new {puzzle.get_mode()}x{puzzle.get_mode()} puzzle:")
    show(puzzle.get_puzzle())
    log = puzzle.get_cmds_str()
    print(f"Its scramble, {len(log)} picks: {log[:40]}...")
    print()
    for direction in "ULDR":
        moved = puzzle.move_tile(direction)
        print(f"move_tile({direction!r}) -> {moved!r}")
        show(puzzle.get_puzzle())
    solved = puzzle.move_sequence("uullddrr")
    print(f"move_sequence('uullddrr') -> {solved}; the log is now {puzzle.get_cmds_str()!r}")
    print(f"Elapsed: {puzzle.duration()}")


if __name__ == "__main__":
    main()
