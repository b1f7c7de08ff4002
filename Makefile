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

clean:
	rm -rf build .venv
