# Builds the module for PyPy and CPython and runs every test. On a fresh machine the targets install
# what they need: Debian packages (as root, or they print the apt-get line) and the pinned test
# dependencies, one virtual environment per interpreter under .venv/.

PYPY ?= pypy3
CPYTHON ?= python3
JOBS ?= $(shell nproc)
SIZE ?= 4
# cmake 3.25, Debian 12's, or newer; CMAKE=/usr/bin/cmake takes Debian's where another comes first
# on PATH.
CMAKE ?= cmake
CTEST ?= $(patsubst %cmake,%ctest,$(CMAKE))

# Running the game needs only a compiler, cmake and PyPy with its headers. Building adds CPython
# with its headers (Debian's own python3 comes without them), GoogleTest and ICU for the engine
# tests; the tests add venv and pip, the Unicode data, the formatter and the tools they drive.
PLAY_PACKAGES := g++ pypy3 pypy3-dev $(if $(shell command -v $(CMAKE)),,cmake)
BUILD_PACKAGES := $(PLAY_PACKAGES) python3 python3-dev libgtest-dev libicu-dev
TEST_PACKAGES := $(BUILD_PACKAGES) pypy3-venv python3-venv python3-pip unicode-data faketime \
	clang-format tmux
RELIABILITY_PACKAGES := python3.11-dbg libpython3.11-dbg python3.11-venv valgrind clang-16 libclang-rt-16-dev

.PHONY: all deps build-deps play-deps reliability-deps build play test test-fast test-setup \
	test-engine test-native test-python test-pypy test-cpython test-stub check-tables format \
	format-check lint typecheck bench figures build-long test-long test-sanitize test-asan \
	test-memcheck fuzz test-installed test-fresh clean

# $(call tree,NAME,INTERPRETER,CMAKE OPTIONS,BUILD OPTIONS): configures and builds build/NAME for
# INTERPRETER.
define tree
$(CMAKE) -S . -B build/$(1) -DPython_EXECUTABLE="$$(command -v $(2))" $(3) && $(CMAKE) --build build/$(1) -j $(JOBS) $(4)
endef

# $(call suite,TREE,VENV,ARGUMENTS,RUNNER): pytest (or RUNNER, which takes pytest's arguments) on
# the module of build/TREE with the interpreter of .venv/VENV; skips are listed with their reasons.
define suite
PYTHONPATH=build/$(1) .venv/$(2)/bin/python $(or $(4),-m pytest) -q -rs $(3)
endef

all: build

deps:
	@tools/ensure-packages $(TEST_PACKAGES)

build-deps:
	@tools/ensure-packages $(BUILD_PACKAGES)

play-deps:
	@tools/ensure-packages $(PLAY_PACKAGES)

# One build tree per interpreter; the engine tests live in the CPython tree, once more on the
# engine built with the sanitizers.
build: build-deps
	$(call tree,pypy,$(PYPY))
	$(call tree,cpython,$(CPYTHON),-DVEXILO_ENGINE_TESTS=ON)
	@echo "built build/pypy and build/cpython"

# The terminal game on PyPy, built alone and quietly; SIZE picks the side of the board. Ctrl-C
# ends the game as q does: each command gives make, which gets the signal too, a good ending
# (a shell that a signal ends is an error to make).
PLAY_SIZES := 2 3 4 5 6 7 8 9 10 11 12
ifneq ($(filter play,$(MAKECMDGOALS)),)
ifeq ($(filter $(SIZE),$(PLAY_SIZES)),)
$(error SIZE=$(SIZE): the side of the board is a whole number from 2 to 12)
endif
endif
play: play-deps
	@trap : INT; tools/quiet-build build/play.log "building vexilo for PyPy (log: build/play.log)" \
		'$(call tree,pypy,$(PYPY))'
	@trap : INT; PYTHONPATH=build/pypy $(PYPY) -m vexilo_game --size $(SIZE) || [ $$? -eq 130 ]

.venv/%/installed: requirements-test.txt | deps
	rm -rf .venv/$*
	$(if $(filter pypy,$*),$(PYPY),$(CPYTHON)) -m venv .venv/$*
	.venv/$*/bin/python -m pip install -q --disable-pip-version-check -r requirements-test.txt
	touch $@

# Every test, lane by lane, each in one line: what needs no build first, so that a fault there
# fails before the build; the whole output goes to build/test.log.
TEST_LANES := setup:test-setup format:format-check lint:lint types:typecheck tables:check-tables \
	build:build native:test-native stub:test-stub pypy:test-pypy cpython:test-cpython
test:
	@MAKE="$(MAKE)" tools/lanes build/test.log "make test" $(TEST_LANES)

# What fails within minutes, before anything but the engine is built: the checks that need no
# build, then the engine's tests.
FAST_LANES := setup:test-setup format:format-check lint:lint types:typecheck tables:check-tables \
	engine:test-engine
test-fast:
	@MAKE="$(MAKE)" tools/lanes build/test-fast.log "make test-fast" $(FAST_LANES)

test-setup: deps .venv/pypy/installed .venv/cpython/installed
	@echo "Debian packages, .venv/pypy and .venv/cpython ready"

CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' 2>/dev/null || find engine module tests bench -name '*.[ch]pp')

# The Python code that ruff lints and formats; mypy's files are listed in pyproject.toml.
PYTHON_SOURCES = vexilo.pyi vexilo_game vexilo_solver tests bench tools
RUFF = .venv/cpython/bin/ruff

format: .venv/cpython/installed
	clang-format -i $(CXX_SOURCES)
	$(RUFF) format $(PYTHON_SOURCES)

format-check: deps
	@clang-format --dry-run --Werror $(CXX_SOURCES)
	@echo "clang-format: the $(words $(CXX_SOURCES)) C++ files are formatted"

# ruff's rules and formatting (configured in pyproject.toml) with the pinned ruff; no build needed.
lint: .venv/cpython/installed
	$(RUFF) check $(PYTHON_SOURCES)
	$(RUFF) format --check $(PYTHON_SOURCES)

# mypy --strict over the packages, the stubs, the tests, the bench and the tools (pyproject.toml);
# the stubs stand for the native modules, so no build is needed.
typecheck: .venv/cpython/installed
	.venv/cpython/bin/python -m mypy

# The generated upper-case table against the installed Unicode Character Database.
check-tables: deps
	@tools/check-tables

# The engine's tests, on the plain and on the sanitized engine, and the replays of the fuzz
# corpora, with only what they need built.
ENGINE_TARGETS := engine_tests engine_tests_sanitized replay_move_tile replay_move_sequence
test-engine: build-deps
	$(call tree,cpython,$(CPYTHON),-DVEXILO_ENGINE_TESTS=ON,--target $(ENGINE_TARGETS))
	$(CTEST) --test-dir build/cpython --output-on-failure -j $(JOBS) -L engine

# Every native test: the engine's, the solver's and the corpus replays.
test-native: build deps
	$(CTEST) --test-dir build/cpython --output-on-failure -j $(JOBS)

test-python: test-pypy test-cpython

test-pypy: build deps .venv/pypy/installed
	$(call suite,pypy,pypy,tests/python tests/solver tests/game)

test-cpython: build deps .venv/cpython/installed
	$(call suite,cpython,cpython,tests/python tests/solver tests/game)

# The type stubs against the built modules, vexilo and the solver's (stubtest, installed for
# CPython only).
test-stub: build .venv/cpython/installed
	PYTHONPATH=build/cpython MYPYPATH=build/cpython .venv/cpython/bin/python -m mypy.stubtest \
		vexilo vexilo_solver._solver

# What pip builds for PYTHON (any CPython from 3.9, or PyPy), installed with the test dependencies
# into a fresh virtual environment, and the pytest suite on the installed module.
PYTHON ?= python3
test-installed:
	rm -rf build/installed && $(PYTHON) -m venv build/installed
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) build/installed/bin/python -m pip install -q \
		--disable-pip-version-check . -r requirements-test.txt
	build/installed/bin/python -m pytest -q -rs -p no:cacheprovider tests/python tests/solver tests/game

# make test as root in a Debian 12 root file system made afresh, after a scripted make play there.
test-fresh:
	JOBS=$(JOBS) tools/test-fresh

# vexilo against plain Python and the C-API floor, one Release tree per interpreter, the solver
# and the set-up from a fresh clone; reports the targets it misses but fails only when something
# crashes. The docs' tables of the run are kept in FIGURES; `make figures` runs the bench and puts
# them in place in README.md and docs/. The batches' rows run the command on CPython with the
# test requirements, Dask's distributed among them. The solver's rows that compare before with
# after take the revision BENCH_BEFORE of this repository, built for PyPy in a tree of its own (by
# git archive, so the checkout is left as it is); they are left out outside a git checkout or
# with BENCH_BEFORE empty.
FIGURES = build/bench/figures.json
BENCH_BEFORE ?= 05d6cc1341ce11994c81226da3e057936aaf50bb
BEFORE_TREE := $(if $(BENCH_BEFORE),$(shell git rev-parse -q --verify '$(BENCH_BEFORE)^{commit}' >/dev/null 2>&1 && echo build/bench-before))
bench: deps .venv/cpython/installed
	$(call tree,bench-pypy,$(PYPY),-DCMAKE_BUILD_TYPE=Release -DVEXILO_BENCH=ON)
	$(call tree,bench-cpython,$(CPYTHON),-DCMAKE_BUILD_TYPE=Release -DVEXILO_BENCH=ON)
	$(if $(BEFORE_TREE),rm -rf build/bench-before-source && mkdir -p build/bench-before-source && \
		git archive '$(BENCH_BEFORE)' | tar -x -C build/bench-before-source && \
		cmake -S build/bench-before-source -B build/bench-before \
			-DPython_EXECUTABLE="$$(command -v $(PYPY))" -DCMAKE_BUILD_TYPE=Release && \
		cmake --build build/bench-before -j $(JOBS))
	mkdir -p $(dir $(FIGURES))
	$(CPYTHON) bench/run.py --scan build/bench-pypy/bench_scan --blocks $(FIGURES) \
		$(if $(BEFORE_TREE),--solver-before build/bench-before) \
		"$$(command -v $(PYPY))=build/bench-pypy" "$$(command -v $(CPYTHON))=build/bench-cpython"
	.venv/cpython/bin/python bench/batches.py build/bench-cpython

figures: bench
	$(CPYTHON) bench/figures.py $(FIGURES) README.md docs/*.md

# Reliability: long runs, sanitizers and fuzzing, each in build trees of its own. Clang 14 cannot
# build the engine (its std::source_location needs a builtin that came with clang 15), hence 16.
CPYTHON_DBG ?= python3.11-dbg
CLANGXX ?= clang++-16
LONG_EXAMPLES ?= 500
FUZZ_SECONDS ?= 30
# The counted runs count the puzzles of pytest's own process, so the tests whose code runs in a
# program they start (marked own_process) add nothing to them and are left out. What PyPy itself
# keeps for good, with the puzzles it refers to, is left out of its count too: every class whose
# instances reached C code (the tests marked pypy_keeps_alive). The same paths are counted on
# CPython, and their references on debug CPython.
COUNTED_SUITE = tests/python tests/solver tests/game -m "not own_process"
PYPY_COUNTED_SUITE = tests/python tests/solver tests/game -m "not own_process and not pypy_keeps_alive"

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
	$(call tree,reliability-pypy,$(PYPY),-DVEXILO_COUNT_LIVE=ON)
	$(call tree,reliability-cpython,$(CPYTHON),-DVEXILO_COUNT_LIVE=ON)
	$(call tree,reliability-dbg,$(CPYTHON_DBG),-DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON)

# The stateful test at LONG_EXAMPLES programs, the threads at length, and the suite with its
# objects counted, on both interpreters; references per call on the debug CPython; resident memory
# over batches of calls.
test-long: build-long .venv/pypy/installed .venv/cpython/installed .venv/cpython-dbg/installed fuzz
	VEXILO_STATEFUL_EXAMPLES=$(LONG_EXAMPLES) $(call suite,reliability-pypy,pypy,tests/python/test_stateful.py)
	VEXILO_STATEFUL_EXAMPLES=$(LONG_EXAMPLES) $(call suite,reliability-cpython,cpython,tests/python/test_stateful.py)
	VEXILO_THREAD_ROUNDS=50 $(call suite,reliability-pypy,pypy,tests/python/test_thread_stress.py)
	VEXILO_THREAD_ROUNDS=50 $(call suite,reliability-cpython,cpython,tests/python/test_thread_stress.py)
	$(call suite,reliability-pypy,pypy,$(PYPY_COUNTED_SUITE),tests/reliability/run_counted.py)
	$(call suite,reliability-cpython,cpython,$(COUNTED_SUITE),tests/reliability/run_counted.py)
	$(call suite,reliability-dbg,cpython-dbg,tests/reliability)
	$(call suite,reliability-pypy,pypy,tests/reliability)
	$(call suite,reliability-cpython,cpython,tests/reliability)
	VEXILO_RSS=1 $(call suite,reliability-pypy,pypy,-s tests/reliability -k resident)
	VEXILO_RSS=1 $(call suite,reliability-cpython,cpython,-s tests/reliability -k resident)

# Each fuzz target for FUZZ_SECONDS from the committed corpus; new inputs and crashes stay in
# build/reliability-fuzz.
FUZZ_OPTIONS = -DCMAKE_CXX_COMPILER=$(CLANGXX) -DVEXILO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fuzz: reliability-deps
	$(call tree,reliability-fuzz,$(CPYTHON),$(FUZZ_OPTIONS),--target fuzz_move_tile fuzz_move_sequence)
	@for target in move_tile move_sequence; do \
		out=build/reliability-fuzz/$$target; mkdir -p $$out/corpus; \
		echo "fuzz_$$target for $(FUZZ_SECONDS) s"; \
		build/reliability-fuzz/tests/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -max_len=1024 \
			-print_final_stats=1 -artifact_prefix=$$out/ $$out/corpus tests/fuzz/corpus/$$target \
			> $$out/fuzz.log 2>&1 || { tail -n 60 $$out/fuzz.log; exit 1; }; \
		grep -E '^Done|number_of_executed_units' $$out/fuzz.log; \
	done

# The sanitizers and valgrind make every test several times slower, so each may take longer
# before it fails as hung.
SLOW_TIMEOUT = --timeout=1800

# The solver's tests, the corpus replays and the Python suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (the engine's tests run on the sanitized engine in make test), in
# test-asan, then test-memcheck. The interpreter is not instrumented: the runtime is preloaded (with libstdc++,
# whose throw it wraps), Python's allocator is switched off, and leaks are left to valgrind.
# Children that preload faketime load the runtime late. Reports go to files, which pytest's
# capture cannot swallow. The tests that build a module of their own (marked own_build) and those
# that need the C library's allocator (real_allocator) are left to the plain suite.
SANITIZE_OPTIONS = -DVEXILO_SANITIZE=ON -DVEXILO_COUNT_LIVE=ON -DVEXILO_ENGINE_TESTS=ON \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo
SANITIZER_REPORTS = build/reliability-sanitize/reports
ASAN_LOG = log_path=$(CURDIR)/$(SANITIZER_REPORTS)/asan
UBSAN_SETTINGS = UBSAN_OPTIONS=print_stacktrace=1:log_path=$(CURDIR)/$(SANITIZER_REPORTS)/ubsan
test-sanitize: test-asan
	@$(MAKE) --no-print-directory test-memcheck

test-asan: reliability-deps .venv/cpython/installed
	$(call tree,reliability-sanitize,$(CPYTHON),$(SANITIZE_OPTIONS))
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	ASAN_OPTIONS=$(ASAN_LOG) $(UBSAN_SETTINGS) \
		$(CTEST) --test-dir build/reliability-sanitize --output-on-failure -j $(JOBS)
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" PYTHONMALLOC=malloc \
		ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:$(ASAN_LOG) $(UBSAN_SETTINGS) \
		$(call suite,reliability-sanitize,cpython,-p no:cacheprovider $(SLOW_TIMEOUT) \
		-m "not own_build and not real_allocator" tests/python tests/solver tests/game tests/reliability)
	@if ls $(SANITIZER_REPORTS)/* >/dev/null 2>&1; then cat $(SANITIZER_REPORTS)/*; exit 1; fi
	@echo "sanitizers: 0 reports"

# The CPython suite under valgrind memcheck, in JOBS processes side by side, the test files dealt
# among them in turn: under valgrind a process takes more than a minute to start, so one per file
# would cost that minute twenty times over. Valgrind follows no child that runs a program, so the
# tests that check one (marked own_process) are left out, as are those that build a module of
# their own; the files are those that keep a test. What the interpreter does to itself is
# suppressed (tests/reliability/interpreter.supp). Each process has MEMCHECK_SECONDS for its tests,
# by default a minute a job (.ci/run gives it the time left in its run), and skips those that
# would start later, so that a run on few cores ends in time; the module's own tests come first.
# Each process's output is shown whole once all have ended, not mixed with the others'.
# Valgrind runs one thread at a time and by default lets a busy thread keep the turn, so a thread
# that should interrupt a long call (a timer sending Ctrl-C) would wait for the call's end.
MEMCHECK_SELECTION = -p no:cacheprovider -m "not own_process and not own_build"
MEMCHECK_DIR = build/reliability-memcheck
MEMCHECK_SECONDS ?= $(shell echo $$(( 60 * $(JOBS) )))
test-memcheck: reliability-deps .venv/cpython/installed
	$(call tree,reliability-memcheck,$(CPYTHON),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	rm -f $(MEMCHECK_DIR)/*.memcheck $(MEMCHECK_DIR)/share.*
	$(call suite,reliability-memcheck,cpython,--collect-only $(MEMCHECK_SELECTION) tests/python tests/solver tests/game) \
		> $(MEMCHECK_DIR)/selected
	sed -n 's/::.*//p' $(MEMCHECK_DIR)/selected | sort -u > $(MEMCHECK_DIR)/found
	{ grep '^tests/python/' $(MEMCHECK_DIR)/found; grep -v '^tests/python/' $(MEMCHECK_DIR)/found; } \
		> $(MEMCHECK_DIR)/files
	split -n r/$$(( $(JOBS) < $$(wc -l < $(MEMCHECK_DIR)/files) ? $(JOBS) : $$(wc -l < $(MEMCHECK_DIR)/files) )) \
		$(MEMCHECK_DIR)/files $(MEMCHECK_DIR)/share.
	ls $(MEMCHECK_DIR)/share.* | VEXILO_STATEFUL_EXAMPLES=5 VEXILO_TIME_BUDGET=$(MEMCHECK_SECONDS) \
		PYTHONMALLOC=malloc \
		PYTHONPATH=$(MEMCHECK_DIR) xargs -P $(JOBS) -I{} sh -c 'valgrind --tool=memcheck --fair-sched=yes \
		--leak-check=full --show-leak-kinds=definite --num-callers=40 \
		--suppressions=tests/reliability/interpreter.supp --log-file={}.memcheck \
		.venv/cpython/bin/python -m pytest -q -rs $(SLOW_TIMEOUT) $(MEMCHECK_SELECTION) $$(cat {}) \
		> {}.out 2>&1'; status=$$?; cat $(MEMCHECK_DIR)/share.*.out; exit $$status
	$(CPYTHON) tests/reliability/memcheck_report.py $(MEMCHECK_DIR)/*.memcheck

clean:
	rm -rf build .venv
