"""Reads valgrind memcheck logs and fails if any error or definitely lost block comes from vexilo.

A record comes from vexilo when one of the frames of its stack is in the module or the engine,
unless the block is tracemalloc's record of an allocation, made nearer the allocation than that
frame: those records are the interpreter's tables, kept by its own rules, whoever made the block
traced.
The interpreter's own records are counted and shown, but do not fail the check."""

from __future__ import annotations

import re
import sys
from typing import Iterable, Iterator, Optional, Sequence

RECORD_START = re.compile(r"^==\d+== (\S.*)$")
FRAME = re.compile(r"^==\d+==    (at|by) ")
OURS = re.compile(r"vexilo[.:]|/engine/|/module/|\bengine/|\bmodule/")
INTERPRETER_TABLES = re.compile(r" tracemalloc_add_trace \(")


def from_vexilo(frames: Iterable[str]) -> bool:
    """Whether a frame of vexilo's comes before any of the interpreter's own tables."""
    for frame in frames:
        if INTERPRETER_TABLES.search(frame):
            return False
        if OURS.search(frame):
            return True
    return False


def records(lines: Iterable[str]) -> Iterator[tuple[str, list[str]]]:
    """Each record: its heading and its frames."""
    heading: Optional[str] = None
    frames: list[str] = []
    for line in lines:
        if FRAME.match(line):
            frames.append(line.rstrip())
            continue
        if heading is not None and frames:
            yield heading, frames
        start = RECORD_START.match(line)
        heading, frames = (start.group(1), []) if start else (None, [])
    if heading is not None and frames:
        yield heading, frames


def main(paths: Sequence[str]) -> int:
    lines: list[str] = []
    for path in paths:
        with open(path, errors="replace") as log:
            lines += log.readlines()
    lost = errors = 0
    ours: list[tuple[str, list[str]]] = []
    for heading, frames in records(lines):
        if "are definitely lost" in heading:
            lost += 1
        elif "are possibly lost" in heading or "still reachable" in heading:
            continue
        elif heading.startswith(
            (
                "Invalid",
                "Conditional jump",
                "Use of uninitialised",
                "Mismatched",
                "Syscall param",
                "Source and destination overlap",
                "Argument",
            )
        ):
            errors += 1
        else:
            continue
        if from_vexilo(frames):
            ours.append((heading, frames))
    for heading, frames in ours:
        print(heading)
        print("\n".join(frames))
        print()
    print(
        f"memcheck: {lost} definitely lost records and {errors} errors in all, "
        f"{len(ours)} of them from vexilo"
    )
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
