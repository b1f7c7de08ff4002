"""A sliding-tile puzzle engine: an n x n board of tiles 1 ... n*n-1 and a blank, 0.

Moves are named for the way the blank goes: "U" moves it up (the tile above slides down), "D"
down, "L" left, "R" right. A condition the engine cannot go on from raises an internal fault, an
exception class derived from BaseException that is not a module attribute.
"""

from typing import Literal, SupportsIndex, final

__all__ = ["PuzzleCore"]

@final
class PuzzleCore:
    """One puzzle: the board, its command log and the time it was made.

    Not meant to be subclassed. CPython refuses subclasses, and attributes and weak references on
    instances; PyPy allows them.
    """

    def __new__(cls, mode: SupportsIndex) -> PuzzleCore:
        """A `mode` x `mode` board scrambled by 1000 random moves of the blank, each logged.

        `mode` is an int from 1 up (or anything with `__index__`). TypeError for a value that
        is not an integer, OverflowError for a negative one or one of 2**32 or more; 0 and a
        board beyond 2**31-1 bytes raise the internal fault; MemoryError for a board that does
        not fit in memory.
        """

    def get_puzzle(self) -> list[list[int]]:
        """A fresh copy of the board: `mode` rows of `mode` ints, 0 the blank."""

    def get_mode(self) -> int:
        """The side of the board."""

    def get_cmds_str(self) -> str:
        """Every text given to a move since the puzzle was made or the last move_sequence,
        in order, blocked and meaningless ones included; the scramble's 1000 letters first."""

    def move_tile(self, direction: str) -> Literal["U", "D", "L", "R", ""]:
        """Logs `direction` and moves the blank if it is "U", "D", "L" or "R" and the border
        allows it. Returns `direction` if the blank moved, otherwise "".

        TypeError for a value that is not a str; UnicodeEncodeError for a lone surrogate.
        """

    def move_sequence(self, sequence: str) -> bool:
        """Empties the log, then plays the upper-cased text (full Unicode mapping: "ß" becomes
        "SS") one character at a time as move_tile would. True as soon as the board is solved,
        leaving the rest unplayed; False if it never is, including for "".
        """

    def duration(self) -> str:
        """The time since the puzzle was made as hours:minutes:seconds without leading
        zeros, for example "0:2:41"; "0:0:0" if the clock was set back before that."""
