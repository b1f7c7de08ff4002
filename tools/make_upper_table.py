#!/usr/bin/env python3
"""Writes engine/upper_table.inc, the Unicode default full upper-case mapping as a two-stage table.

The mapping is the simple upper case of UnicodeData.txt, overridden by the rows of
SpecialCasing.txt that carry no language or context condition. Every code point gets an index into
a short list of mappings: an offset to add (most letters, and 0 for the code points that have no
upper case) or up to three code points (the one-to-many rows). The index lives in blocks of
2**shift code points; equal blocks are stored once, and a first stage names the block of each part
of the range. Code points from `UPPER_END` up map to themselves.

Usage: python3 tools/make_upper_table.py UCD_DIR OUTPUT
(`make check-tables` regenerates it into a temporary file and compares.)
"""

from __future__ import annotations

import os
import re
import sys
from typing import Dict, List, Sequence, Tuple

MAX_CODE_POINT = 0x10FFFF
MAX_FULL = 3
COLUMNS = 100
REGENERATE = "python3 tools/make_upper_table.py /usr/share/unicode engine/upper_table.inc"

# Code points, and a mapping record: (offset, full code points).
Codes = Tuple[int, ...]
Record = Tuple[int, Codes]
# (end, first stage, blocks, records), as build() makes it.
Table = Tuple[int, List[int], List[Codes], List[Record]]


def read_version(ucd: str) -> str:
    """The Unicode version, from ReadMe.txt and SpecialCasing.txt's header, which must agree."""
    with open(os.path.join(ucd, "ReadMe.txt"), encoding="utf-8") as f:
        readme = re.search(r"for Version (\d+\.\d+\.\d+) of the Unicode Standard", f.read())
    with open(os.path.join(ucd, "SpecialCasing.txt"), encoding="utf-8") as f:
        special = re.match(r"# SpecialCasing-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not readme or not special or readme.group(1) != special.group(1):
        sys.exit(f"{ucd}: cannot tell the Unicode version from ReadMe.txt and SpecialCasing.txt")
    return readme.group(1)


def read_mapping(ucd: str) -> Dict[int, Codes]:
    """{code point: tuple of code points} for every code point whose upper case differs."""
    mapping: Dict[int, Codes] = {}
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            if fields[12]:
                mapping[int(fields[0], 16)] = (int(fields[12], 16),)
    with open(os.path.join(ucd, "SpecialCasing.txt"), encoding="utf-8") as f:
        for line in f:
            fields = [field.strip() for field in line.split("#", 1)[0].split(";")]
            if len(fields) < 4:
                continue
            # code; lower; title; upper; [condition;]
            if len(fields) > 5 and fields[4]:
                continue
            code = int(fields[0], 16)
            mapping[code] = tuple(int(c, 16) for c in fields[3].split())
    for code, upper in list(mapping.items()):
        if not 1 <= len(upper) <= MAX_FULL:
            sys.exit(f"U+{code:04X} upper-cases to {len(upper)} code points")
        if upper == (code,):
            del mapping[code]
    return mapping


def entry(code: int, upper: Codes) -> Record:
    """The mapping record of `code`: (offset, full code points)."""
    if len(upper) == 1:
        return (upper[0] - code, ())
    return (0, upper)


def build(mapping: Dict[int, Codes], shift: int) -> Table:
    """(end, first stage, blocks, records) for blocks of 2**shift code points."""
    block_size = 1 << shift
    end = (max(mapping) // block_size + 1) * block_size
    records: List[Record] = [(0, ())]
    record_index = {records[0]: 0}
    indices = []
    for code in range(end):
        record = entry(code, mapping[code]) if code in mapping else records[0]
        if record not in record_index:
            record_index[record] = len(records)
            records.append(record)
        indices.append(record_index[record])
    blocks: List[Codes] = []
    block_index: Dict[Codes, int] = {}
    stage1: List[int] = []
    for start in range(0, end, block_size):
        block = tuple(indices[start : start + block_size])
        if block not in block_index:
            block_index[block] = len(blocks)
            blocks.append(block)
        stage1.append(block_index[block])
    return end, stage1, blocks, records


def lookup(table: Table, shift: int, code: int) -> Codes:
    """Reads `code` back from the table, as the engine does."""
    end, stage1, blocks, records = table
    if code >= end:
        return (code,)
    offset, full = records[blocks[stage1[code >> shift]][code & ((1 << shift) - 1)]]
    return full or (code + offset,)


def element_type(values: Sequence[int]) -> str:
    return "std::uint8_t" if max(values) < 1 << 8 else "std::uint16_t"


def array(name: str, kind: str, items: Sequence[str]) -> List[str]:
    """A C++ array definition, items packed into lines of at most COLUMNS characters."""
    lines = [f"inline constexpr {kind} {name}[] = {{"]
    line = "   "
    for item in items:
        if len(line) + 1 + len(item) + 1 > COLUMNS:
            lines.append(line)
            line = "   "
        line += f" {item},"
    lines.append(line)
    lines.append("};")
    return lines


def render(version: str, table: Table, shift: int) -> str:
    end, stage1, blocks, records = table

    def record(r: Record) -> str:
        offset, full = r
        codes = ", ".join(f"0x{c:04X}" for c in full)
        return f"{{{offset}, {{{codes}}}}}"

    lines = [
        f"// Generated by tools/make_upper_table.py from the Unicode Character Database {version}",
        "// (UnicodeData.txt and SpecialCasing.txt). Do not edit; regenerate with",
        f"//     {REGENERATE}",
        "// The Unicode default full upper-case mapping: the upper case of code point c is",
        "// UPPER_MAPPINGS[UPPER_BLOCKS[UPPER_STAGE1[c >> UPPER_SHIFT] << UPPER_SHIFT |",
        "// (c & ((1 << UPPER_SHIFT) - 1))]]; code points from UPPER_END up map to themselves.",
        "",
        f"inline constexpr char32_t UPPER_END = 0x{end:X};",
        f"inline constexpr unsigned UPPER_SHIFT = {shift};",
        "",
    ]
    lines += array("UPPER_STAGE1", element_type(stage1), [str(b) for b in stage1])
    lines.append("")
    flat = [i for block in blocks for i in block]
    lines += array("UPPER_BLOCKS", element_type(flat), [str(i) for i in flat])
    lines.append("")
    lines += array("UPPER_MAPPINGS", "UpperMapping", [record(r) for r in records])
    return "\n".join(lines) + "\n"


def size_in_bytes(table: Table) -> int:
    end, stage1, blocks, records = table
    flat = [i for block in blocks for i in block]
    width = {"std::uint8_t": 1, "std::uint16_t": 2}
    return (
        len(stage1) * width[element_type(stage1)]
        + len(flat) * width[element_type(flat)]
        + len(records) * 4 * (1 + MAX_FULL)
    )


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit(__doc__.rsplit("\n\n", 1)[-1].strip())
    ucd, output = sys.argv[1], sys.argv[2]
    version = read_version(ucd)
    mapping = read_mapping(ucd)
    tables = {shift: build(mapping, shift) for shift in range(4, 11)}
    shift = min(tables, key=lambda s: size_in_bytes(tables[s]))
    table = tables[shift]
    for code in range(MAX_CODE_POINT + 1):
        if lookup(table, shift, code) != mapping.get(code, (code,)):
            sys.exit(f"the table gets U+{code:04X} wrong")
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write(render(version, table, shift))


if __name__ == "__main__":
    main()
