# Builds the module for PyPy and CPython and runs every test. On a fresh machine the targets install
# what they need: Debian packages (as root, or they print the apt-get line) and the pinned test
# dependencies, one virtual environment per interpreter under .venv/.

PYPY ?= pypy3
CPYTHON ?= python3
JOBS ?= $(shell nproc)

DEBIAN_PACKAGES := g++ pypy3 pypy3-dev pypy3-venv libgtest-dev libicu-dev unicode-data faketime clang-format tmux
ifeq ($(shell command -v cmake),)
DEBIAN_PACKAGES += cmake
endif

.PHONY: all deps build test test-engine test-python format format-check play bench clean

all: build

deps:
	@tools/ensure-packages $(DEBIAN_PACKAGES)

# One build tree per interpreter; the engine tests live in the CPython tree.
build: deps
	cmake -S . -B build/pypy -DPython_EXECUTABLE="$$(command -v $(PYPY))"
	cmake --build build/pypy -j $(JOBS)
	cmake -S . -B build/cpython -DPython_EXECUTABLE="$$(command -v $(CPYTHON))" -DVEXILO_ENGINE_TESTS=ON
	cmake --build build/cpython -j $(JOBS)

.venv/%/installed: requirements-test.txt
	rm -rf .venv/$*
	$(if $(filter pypy,$*),$(PYPY),$(CPYTHON)) -m venv .venv/$*
	.venv/$*/bin/python -m pip install -q --disable-pip-version-check -r requirements-test.txt
	touch $@

test: format-check check-tables test-engine test-python test-stub

CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' 2>/dev/null || find engine module tests bench -name '*.[ch]pp')

format:
	clang-format -i $(CXX_SOURCES)

format-check: deps
	clang-format --dry-run --Werror $(CXX_SOURCES)

# The generated upper-case table against the installed Unicode Character Database.
.PHONY: check-tables
check-tables:
	@tools/check-tables

test-engine: build
	ctest --test-dir build/cpython --output-on-failure -j $(JOBS)

test-python: build .venv/pypy/installed .venv/cpython/installed
	PYTHONPATH=build/pypy .venv/pypy/bin/python -m pytest -q tests/python
	PYTHONPATH=build/cpython .venv/cpython/bin/python -m pytest -q tests/python

# The terminal game on PyPy; SIZE picks the side of the board, 2 to 12.
SIZE ?= 4
play: build
	PYTHONPATH=build/pypy $(PYPY) -m vexilo_game --size $(SIZE)

# The type stub against the built module (stubtest, installed for CPython only), and the game's
# own typing through it.
.PHONY: test-stub
test-stub: build .venv/cpython/installed
	PYTHONPATH=build/cpython MYPYPATH=build/cpython .venv/cpython/bin/python -m mypy.stubtest vexilo
	.venv/cpython/bin/python -m mypy --strict vexilo_game

# vexilo against plain Python and the C-API floor, one Release tree per interpreter; reports the
# targets it misses but fails only when something crashes.
bench: deps
	cmake -S . -B build/bench-pypy -DPython_EXECUTABLE="$$(command -v $(PYPY))" -DCMAKE_BUILD_TYPE=Release -DVEXILO_BENCH=ON
	cmake --build build/bench-pypy -j $(JOBS)
	cmake -S . -B build/bench-cpython -DPython_EXECUTABLE="$$(command -v $(CPYTHON))" -DCMAKE_BUILD_TYPE=Release -DVEXILO_BENCH=ON
	cmake --build build/bench-cpython -j $(JOBS)
	$(CPYTHON) bench/run.py --scan build/bench-pypy/bench_scan \
		"$$(command -v $(PYPY))=build/bench-pypy" "$$(command -v $(CPYTHON))=build/bench-cpython"

# Reliability: long runs, sanitizers and fuzzing, each in build trees of its own. Clang 14 cannot
# build the engine (its std::source_location needs a builtin that came with clang 15), hence 16.
CPYTHON_DBG ?= python3.11-dbg
CLANGXX ?= clang++-16
RELIABILITY_PACKAGES := python3.11-dbg libpython3.11-dbg python3.11-venv valgrind clang-16 libclang-rt-16-dev
LONG_EXAMPLES ?= 500
FUZZ_SECONDS ?= 30
# What PyPy itself keeps for good, with the puzzles it refers to, is left out of its count: every
# class whose instances reached C code (test_borrows.py makes one per case around a puzzle). The
# same paths are counted on CPython, and their references on debug CPython.
PYPY_COUNTED_SUITE = tests/python --ignore=tests/python/test_borrows.py

.PHONY: reliability-deps build-long test-long test-sanitize fuzz

reliability-deps: deps
	@tools/ensure-packages $(RELIABILITY_PACKAGES)

.venv/cpython-dbg/installed: requirements-test.txt | reliability-deps
	rm -rf .venv/cpython-dbg
	$(CPYTHON_DBG) -m venv .venv/cpython-dbg
	.venv/cpython-dbg/bin/python -W ignore::ResourceWarning -m pip install -q --disable-pip-version-check -r requirements-test.txt
	touch $@

# Trees that count live PuzzleCore objects, and one for the debug CPython. That one's headers are
# links to the release ones: as system headers GCC would take the release pyconfig.h beside the
# links' targets, and the module's reference counts would never reach sys.gettotalrefcount.
build-long: reliability-deps
	cmake -S . -B build/reliability-pypy -DPython_EXECUTABLE="$$(command -v $(PYPY))" -DVEXILO_COUNT_LIVE=ON
	cmake --build build/reliability-pypy -j $(JOBS)
	cmake -S . -B build/reliability-cpython -DPython_EXECUTABLE="$$(command -v $(CPYTHON))" -DVEXILO_COUNT_LIVE=ON
	cmake --build build/reliability-cpython -j $(JOBS)
	cmake -S . -B build/reliability-dbg -DPython_EXECUTABLE="$$(command -v $(CPYTHON_DBG))" -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON
	cmake --build build/reliability-dbg -j $(JOBS)

# The stateful test at LONG_EXAMPLES programs, the threads at length, and the suite with its
# objects counted, on both interpreters; references per call on the debug CPython; resident memory
# over batches of calls.
test-long: build-long .venv/pypy/installed .venv/cpython/installed .venv/cpython-dbg/installed fuzz
	VEXILO_STATEFUL_EXAMPLES=$(LONG_EXAMPLES) PYTHONPATH=build/reliability-pypy .venv/pypy/bin/python -m pytest -q tests/python/test_stateful.py
	VEXILO_STATEFUL_EXAMPLES=$(LONG_EXAMPLES) PYTHONPATH=build/reliability-cpython .venv/cpython/bin/python -m pytest -q tests/python/test_stateful.py
	VEXILO_THREAD_ROUNDS=50 PYTHONPATH=build/reliability-pypy .venv/pypy/bin/python -m pytest -q tests/python/test_thread_stress.py
	VEXILO_THREAD_ROUNDS=50 PYTHONPATH=build/reliability-cpython .venv/cpython/bin/python -m pytest -q tests/python/test_thread_stress.py
	PYTHONPATH=build/reliability-pypy .venv/pypy/bin/python tests/reliability/run_counted.py -q $(PYPY_COUNTED_SUITE)
	PYTHONPATH=build/reliability-cpython .venv/cpython/bin/python tests/reliability/run_counted.py -q tests/python
	PYTHONPATH=build/reliability-dbg .venv/cpython-dbg/bin/python -m pytest -q tests/reliability
	PYTHONPATH=build/reliability-pypy .venv/pypy/bin/python -m pytest -q tests/reliability
	PYTHONPATH=build/reliability-cpython .venv/cpython/bin/python -m pytest -q tests/reliability
	VEXILO_RSS=1 PYTHONPATH=build/reliability-pypy .venv/pypy/bin/python -m pytest -q -s tests/reliability -k resident
	VEXILO_RSS=1 PYTHONPATH=build/reliability-cpython .venv/cpython/bin/python -m pytest -q -s tests/reliability -k resident

# Each fuzz target for FUZZ_SECONDS from the committed corpus; new inputs and crashes stay in
# build/reliability-fuzz.
fuzz: reliability-deps
	cmake -S . -B build/reliability-fuzz -DCMAKE_CXX_COMPILER=$(CLANGXX) -DPython_EXECUTABLE="$$(command -v $(CPYTHON))" -DVEXILO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/reliability-fuzz -j $(JOBS) --target fuzz_move_tile fuzz_move_sequence
	@for target in move_tile move_sequence; do \
		out=build/reliability-fuzz/$$target; mkdir -p $$out/corpus; \
		echo "fuzz_$$target for $(FUZZ_SECONDS) s"; \
		build/reliability-fuzz/tests/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -max_len=1024 \
			-print_final_stats=1 -artifact_prefix=$$out/ $$out/corpus tests/fuzz/corpus/$$target \
			> $$out/fuzz.log 2>&1 || { tail -n 60 $$out/fuzz.log; exit 1; }; \
		grep -E '^Done|number_of_executed_units' $$out/fuzz.log; \
	done

# The engine tests and the Python suite with AddressSanitizer and UndefinedBehaviorSanitizer. The
# interpreter is not instrumented: the runtime is preloaded (with libstdc++, whose throw it wraps),
# Python's allocator is switched off, and leaks are left to valgrind. Children that preload
# faketime load the runtime late. Reports go to files, which pytest's capture cannot swallow. An
# allocation the sanitizer cannot serve is its own error rather than std::bad_alloc, so the
# out-of-memory test is left to the plain suite. Then the CPython suite under valgrind memcheck,
# one process per test file, side by side.
SANITIZER_REPORTS = build/reliability-sanitize/reports
test-sanitize: reliability-deps .venv/cpython/installed
	cmake -S . -B build/reliability-sanitize -DPython_EXECUTABLE="$$(command -v $(CPYTHON))" -DVEXILO_SANITIZE=ON -DVEXILO_COUNT_LIVE=ON -DVEXILO_ENGINE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/reliability-sanitize -j $(JOBS)
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	ASAN_OPTIONS=log_path=$(CURDIR)/$(SANITIZER_REPORTS)/asan UBSAN_OPTIONS=print_stacktrace=1:log_path=$(CURDIR)/$(SANITIZER_REPORTS)/ubsan \
		ctest --test-dir build/reliability-sanitize --output-on-failure -j $(JOBS)
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" PYTHONMALLOC=malloc \
		ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:log_path=$(CURDIR)/$(SANITIZER_REPORTS)/asan \
		UBSAN_OPTIONS=print_stacktrace=1:log_path=$(CURDIR)/$(SANITIZER_REPORTS)/ubsan \
		PYTHONPATH=build/reliability-sanitize .venv/cpython/bin/python -m pytest -q -p no:cacheprovider tests/python tests/reliability \
		--deselect tests/python/test_internal_faults.py::test_size_that_does_not_fit_raises_memory_error
	@if ls $(SANITIZER_REPORTS)/* >/dev/null 2>&1; then cat $(SANITIZER_REPORTS)/*; exit 1; fi
	@echo "sanitizers: 0 reports"
	cmake -S . -B build/reliability-memcheck -DPython_EXECUTABLE="$$(command -v $(CPYTHON))" -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/reliability-memcheck -j $(JOBS)
	rm -f build/reliability-memcheck/*.memcheck
	ls tests/python/test_*.py | VEXILO_STATEFUL_EXAMPLES=5 PYTHONMALLOC=malloc PYTHONPATH=build/reliability-memcheck \
		xargs -P $(JOBS) -I{} sh -c 'valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
		--num-callers=40 --log-file=build/reliability-memcheck/$$(basename {}).memcheck \
		.venv/cpython/bin/python -m pytest -q -p no:cacheprovider {}'
	$(CPYTHON) tests/reliability/memcheck_report.py build/reliability-memcheck/*.memcheck

clean:
	rm -rf build .venv
