"""Puts tests/ on the path of every suite, so that the helpers they share import as the package
`support`, and keeps the solver's databases under build/."""

import os
import sys
from pathlib import Path

TESTS = Path(__file__).resolve().parent
sys.path.insert(0, str(TESTS))

# The solver's 4x4 databases are built by the first test that needs them and kept for every
# later run, on either interpreter, under build/ rather than in the user's cache. Processes the
# tests start, the game in tmux among them, inherit the place.
os.environ["XDG_CACHE_HOME"] = str(TESTS.parent / "build" / "cache")
