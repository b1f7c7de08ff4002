# The native solver (module/_solver.cpp). Tables, stop flags and cores are opaque capsules.
from typing import Callable, List, Optional, Sequence, Tuple

# The largest side that reduce takes.
REDUCE_UP_TO: int
# The longest time a search may be given, in seconds.
MOST_SECONDS: int

# Raised for what the native solver cannot continue from; the face raises it for a wrong answer.
class SolverFault(RuntimeError): ...

def new_stop() -> object: ...
def set_stop(stop: object, /) -> None: ...
def usable_cores() -> int: ...
def new_cores(count: int) -> object: ...
def load(
    folder: Optional[bytes],
    side: int,
    groups: Sequence[Sequence[int]],
    threads: int,
    stop: Optional[object],
    progress: Optional[Callable[[int, int, int, int], None]],
) -> Optional[Tuple[object, int, bytes]]: ...
def read(folder: bytes, side: int, groups: Sequence[Sequence[int]]) -> Optional[object]: ...
def solve(
    tiles: Sequence[int],
    side: int,
    tables: Optional[object],
    budget: int,
    stop: Optional[object],
    threads: int = 0,
    seconds: Optional[float] = None,
    shorter_than: int = 0,
    progress: Optional[Callable[[int, int], None]] = None,
    cores: Optional[object] = None,
) -> Tuple[Optional[str], int, bool, int]: ...
def beam(
    tiles: Sequence[int],
    side: int,
    tables: object,
    stop: Optional[object],
    threads: int = 0,
    seconds: float = 1,
) -> Optional[Tuple[Optional[str], int]]: ...
def kept(folder: bytes, side: int, groups: Sequence[Sequence[int]]) -> bool: ...
def construct(tiles: bytes, side: int, stop: Optional[object]) -> Optional[str]: ...
def reduce(
    tiles: bytes, side: int, until: int, stop: Optional[object]
) -> Optional[Tuple[str, List[int]]]: ...
def solves(tiles: bytes, side: int, moves: str) -> bool: ...
