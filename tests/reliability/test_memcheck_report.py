"""Which memcheck records the report blames on vexilo."""

from __future__ import annotations

from pathlib import Path

import pytest
from memcheck_report import main

TRACED_BLOCK = """\
==7== 56 bytes in 1 blocks are definitely lost in loss record 1 of 9
==7==    at 0x1: malloc (in vgpreload_memcheck-amd64-linux.so)
==7==    by 0x2: tracemalloc_alloc (_tracemalloc.c:585)
==7==    by 0x3: PyList_New (listobject.c:188)
==7==    by 0x4: vexilo::py::row_list(int const*, unsigned long) (values.cpp:117)
==7== 
"""

TRACEMALLOC_RECORD = """\
==7== 24 bytes in 1 blocks are definitely lost in loss record 2 of 9
==7==    at 0x1: malloc (in vgpreload_memcheck-amd64-linux.so)
==7==    by 0x2: traceback_new (_tracemalloc.c:452)
==7==    by 0x3: tracemalloc_add_trace (_tracemalloc.c:534)
==7==    by 0x4: tracemalloc_alloc (_tracemalloc.c:604)
==7==    by 0x5: PyList_New (listobject.c:188)
==7==    by 0x6: vexilo::py::row_list(int const*, unsigned long) (values.cpp:117)
==7== 
"""

INTERPRETER_ONLY = """\
==7== Invalid read of size 8
==7==    at 0x1: _PyEval_EvalFrameDefault (ceval.c:4769)
==7==    by 0x2: main (python.c:15)
==7== 
"""


@pytest.mark.parametrize(
    "log, blamed",
    [
        (TRACED_BLOCK, True),
        (TRACEMALLOC_RECORD, False),
        (INTERPRETER_ONLY, False),
        (TRACEMALLOC_RECORD + TRACED_BLOCK, True),
    ],
    ids=["traced block", "tracemalloc's record", "interpreter only", "both"],
)
def test_blames_only_blocks_vexilo_made(
    tmp_path: Path, capsys: pytest.CaptureFixture[str], log: str, blamed: bool
) -> None:
    path = tmp_path / "test.memcheck"
    path.write_text(log)
    assert main([str(path)]) == int(blamed)
    assert capsys.readouterr().out.endswith(f"{int(blamed)} of them from vexilo\n")
