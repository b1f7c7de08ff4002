"""The layout of the solver's table files, as a test writes or forges one: a header, the entries
(four bits each, two a byte) and a checksum of everything before it."""

from __future__ import annotations

import struct
from typing import Sequence

MAGIC = b"vexilo pattern database\n"
FORMAT = 2


def checksum(data: bytes) -> int:
    """FNV-1a over little-endian 64-bit words, the last one padded with zeros, each product's
    high half folded into its low one."""
    value = 0xCBF29CE484222325
    for (word,) in struct.iter_unpack("<Q", data + bytes(-len(data) % 8)):
        value = ((value ^ word) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        value ^= value >> 32
    return value


def file_name(side: int, tiles: Sequence[int]) -> str:
    return f"pattern-{side}x{side}-{'-'.join(map(str, tiles))}.v{FORMAT}"


def sealed(side: int, tiles: Sequence[int], entries: int, data: bytes) -> bytes:
    """A whole file for `tiles` on a board of `side`: `entries` entries held in `data`."""
    head = MAGIC + struct.pack("<III", FORMAT, side, len(tiles)) + bytes(tiles)
    body = head + struct.pack("<Q", entries) + data
    return body + struct.pack("<Q", checksum(body))
