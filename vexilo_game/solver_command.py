"""The command vexilo-solve: solves the boards read from standard input, one a line."""

import argparse
import math
import sys
import time
from typing import IO, List, Optional, Sequence

from .solver import OPTIMAL_UP_TO, PARTITIONS, find, tables_for



class _ProgressLine:
    """Progress on standard error, one line rewritten in place and ended once it is done."""

    def __init__(self, out: IO[str]) -> None:
        self.out = out
        self.open = False

    def __call__(self, text: str) -> None:
        self.out.write(f"\r\x1b[K{text}" if self.out.isatty() else f"{text}\n")
        self.out.flush()
        self.open = self.out.isatty()

    def end(self) -> None:
        if self.open:
            self.out.write("\n")
            self.open = False

    def notice(self, text: str) -> None:
        self.end()
        print(text, file=self.out)


def _board(text: str) -> List[List[int]]:
    cells = [int(word) for word in text.split()]
    side = math.isqrt(len(cells))
    if side * side != len(cells):
        raise ValueError(f"{len(cells)} numbers do not make a square board")
    return [cells[r * side : (r + 1) * side] for r in range(side)]


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="vexilo-solve",
        description=(
            "Solves the sliding-tile boards on standard input, one a line: n*n numbers row by "
            "row, 0 the blank (blank lines and lines starting with # are skipped). Writes a line "
            "for each: the moves of the blank (letters for move_sequence), their number and the "
            "time taken, tab-separated, and 'shortest' or 'constructive'. Boards up to 4x4 get "
            "a shortest solution; the first 4x4 board builds the solver's tables, which takes a "
            "few seconds once."
        ),
    )
    parser.add_argument(
        "--fast", action="store_true", help="a constructive solution, found faster, for any board"
    )
    options = parser.parse_args(argv)
    line = _ProgressLine(sys.stderr)
    status = 0
    try:
        for number, text in enumerate(sys.stdin, start=1):
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            try:
                rows = _board(text)
                # Once, outside the time taken; on 5x5 find builds what it uses, telling the line.
                if len(rows) in PARTITIONS and len(rows) <= OPTIMAL_UP_TO and not options.fast:
                    tables_for(len(rows), None, line, line.notice)
                started = time.perf_counter()
                solution = find(rows, not options.fast, None, line, line.notice)
                elapsed = time.perf_counter() - started
            except ValueError as error:
                line.end()
                print(f"vexilo-solve: line {number}: {error}", file=sys.stderr)
                status = 1
                continue
            line.end()
            kind = solution.kind
            moves = solution.moves
            print(f"{moves}\t{len(moves)}\t{elapsed * 1000:.1f} ms\t{kind}", flush=True)
    except KeyboardInterrupt:
        line.end()
        return 130
    return status


if __name__ == "__main__":
    sys.exit(main())
