"""The tables of figures that README.md and docs/ hold, as `make bench` measures them.

Each table stands in the docs between `<!-- bench: NAME -->` and `<!-- /bench -->`. The parts of
the bench write their tables into files of blocks (JSON: {name: markdown}); run.py gathers them,
heads each with the run that measured it (the date, the machine, the load), prints them and
keeps them in one file;

    python3 bench/figures.py BLOCKS.json FILE...

then puts each block in place in the files that hold it (`make figures` does both).
"""

from __future__ import annotations

import datetime
import json
import os
import platform
import re
import sys
from typing import Iterable, Mapping, Sequence

# The docs' tables by name, each a block of markdown.
Blocks = dict[str, str]

BEGIN = "<!-- bench: {} -->"
END = "<!-- /bench -->"
BLOCK = re.compile(r"<!-- bench: ([\w-]+) -->\n.*?<!-- /bench -->", re.S)


def spaced(value: float, digits: int = 0) -> str:
    """A figure in groups of three digits, as the docs write them: 1 617, 8 682 088."""
    return f"{value:,.{digits}f}".replace(",", " ")


def table(
    header: Sequence[str], rows: Iterable[Sequence[object]], right: Iterable[int] = ()
) -> str:
    """A markdown table: the columns numbered in `right` aligned to the right."""
    aligned = set(right)
    lines = ["| " + " | ".join(header) + " |"]
    lines.append("|" + "|".join("--:" if i in aligned else "---" for i in range(len(header))) + "|")
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def cpu_facts() -> dict[str, str]:
    """{field: value} of the first processor in /proc/cpuinfo; empty where there is none."""
    facts: dict[str, str] = {}
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if not line.strip():
                    break
                field, _, value = line.partition(":")
                facts[field.strip()] = value.strip()
    except OSError:
        pass
    return facts


def machine() -> str:
    """The machine in one line: processor, clock, cores, system."""
    facts = cpu_facts()
    clock = facts.get("cpu MHz")
    return (
        f"{facts.get('model name', platform.processor() or 'unknown processor')}, "
        f"{f'{float(clock):.0f} MHz' if clock else 'clock unknown'}, {os.cpu_count()} cores; "
        f"{platform.system()} {platform.release()}"
    )


def load() -> tuple[float, float, float]:
    """The load averages over 1, 5 and 15 minutes."""
    return os.getloadavg()


def run_line(
    started: datetime.datetime, ended: datetime.datetime, loads: Sequence[Sequence[float]]
) -> str:
    """Who measured the figures: the day, the machine, how long the run took and the load at its
    start and its end."""
    first, last = loads[0][0], loads[-1][0]
    minutes = (ended - started).total_seconds() / 60
    return (
        f"Measured by `make bench` on {started:%Y-%m-%d} on {machine()}, in {minutes:.0f} "
        f"minutes; load average {first:.1f} at the start, {last:.1f} at the end."
    )


def headed(blocks: Mapping[str, str], line: str) -> Blocks:
    """Each block with the line that names its run above it."""
    return {name: f"{line}\n\n{body}" for name, body in blocks.items()}


def read(path: str) -> Blocks:
    with open(path, encoding="utf-8") as file:
        blocks: Blocks = json.load(file)
    return blocks


def write(path: str, blocks: Mapping[str, str]) -> None:
    with open(path, "w", encoding="utf-8") as file:
        json.dump(blocks, file, indent=1, ensure_ascii=False)
        file.write("\n")


def splice(text: str, blocks: Mapping[str, str]) -> tuple[str, list[str]]:
    """`text` with each block it holds replaced by the one of that name in `blocks`, if any;
    and the names it holds."""
    found: list[str] = []

    def replace(match: re.Match[str]) -> str:
        name = match.group(1)
        found.append(name)
        if name not in blocks:
            return match.group(0)
        return f"{BEGIN.format(name)}\n{blocks[name]}\n{END}"

    return BLOCK.sub(replace, text), found


def main() -> None:
    blocks = read(sys.argv[1])
    placed: set[str] = set()
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        new, found = splice(text, blocks)
        placed.update(found)
        if new != text:
            with open(path, "w", encoding="utf-8") as file:
                file.write(new)
            print(f"{path}: {', '.join(name for name in found if name in blocks)}")
    missing = sorted(set(blocks) - placed)
    if missing:
        print(f"no place in the files for: {', '.join(missing)}")
    unmeasured = sorted(placed - set(blocks))
    if unmeasured:
        print(f"not measured by this run, left as they were: {', '.join(unmeasured)}")


if __name__ == "__main__":
    main()
