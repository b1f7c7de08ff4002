"""Puts tests/support, the helpers that every Python suite shares, on the path of the suites."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "support"))
