"""Python code run in a process of its own, and the count of PuzzleCore objects still alive."""

from __future__ import annotations

import ctypes
import os
import subprocess
import sys
import textwrap
from typing import Callable, Optional

import pytest

import vexilo

# The seconds a call may take beyond the time it is given: one in a plain run; valgrind and the
# address sanitizer stretch every step of a call, the Python ones too.
SLACK = (
    20
    if "vgpreload" in os.environ.get("LD_PRELOAD", "")
    else 4
    if "libasan" in os.environ.get("LD_PRELOAD", "")
    else 1
)

# A child run under a limit on its address space: the address sanitizer reserves more than any
# such limit allows.
under_address_limit = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the address sanitizer reserves more address space than the limit allows",
)


def live_counter() -> Optional[Callable[[], int]]:
    """A function that returns the count of PuzzleCore objects made and not yet destroyed, or None
    when the build does not count them (VEXILO_COUNT_LIVE). The module exports it as a C function
    rather than a Python attribute, so that the counting build looks the same from Python as any
    other."""
    try:
        function = ctypes.CDLL(vexilo.__file__).vexilo_live_objects
    except AttributeError:
        return None
    function.restype = ctypes.c_ssize_t
    function.argtypes = []
    return function


def run_python(
    source: str, timeout: float = 120, env: Optional[dict[str, str]] = None
) -> subprocess.CompletedProcess[str]:
    """Runs `source` in a new process of this interpreter, which finds the module as this one does,
    with `env` added to its environment, and returns the finished process: a crash there fails
    the test instead of ending the suite."""
    return subprocess.run(
        [sys.executable, "-"],
        input=textwrap.dedent(source),
        capture_output=True,
        text=True,
        timeout=timeout,
        env=None if env is None else {**os.environ, **env},
    )
