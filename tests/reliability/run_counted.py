"""Runs a pytest suite in this process, then checks that every PuzzleCore it made is gone.

Needs the build with VEXILO_COUNT_LIVE. Arguments are pytest's."""

from __future__ import annotations

import gc
import os
import sys
from pathlib import Path

import pytest

# The helpers the suites share, as the tests' conftest finds them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from support.processes import live_counter  # noqa: E402

live_objects = live_counter()
if live_objects is None:
    sys.exit("this build does not count PuzzleCore objects: configure it with VEXILO_COUNT_LIVE=ON")
# The project's own packages, found from the working folder as `python -m pytest` finds them.
sys.path.insert(0, os.getcwd())
status = pytest.main(sys.argv[1:])
# What the test modules still hold at module level goes with them.
for name in [name for name in sys.modules if name.startswith(("test_", "conftest"))]:
    del sys.modules[name]
# On PyPy an object that C code saw is freed a layer per collection (an exception, its traceback,
# a frame, the frame's locals), so three collections are not always enough.
for _ in range(20):
    gc.collect()
    if live_objects() == 0:
        break
live = live_objects()
print(f"PuzzleCore objects still alive after the suite: {live}")
sys.exit(status or (1 if live else 0))
