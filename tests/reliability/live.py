"""The count of PuzzleCore objects made and not yet destroyed, in the build with VEXILO_COUNT_LIVE.

The module exports it as a C function rather than a Python attribute, so that the counting build
looks the same from Python as any other."""

import ctypes

import vexilo


def live_counter():
    """A function that returns the count, or None when the build does not count."""
    try:
        function = ctypes.CDLL(vexilo.__file__).vexilo_live_objects
    except AttributeError:
        return None
    function.restype = ctypes.c_ssize_t
    function.argtypes = []
    return function
