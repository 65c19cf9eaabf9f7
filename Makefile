# The two commands of the README are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# A document for `make run` to open (make run FILE=path/to/plan.ostrel).
FILE ?=

.PHONY: deps configure build run test bench clean

deps:
	scripts/install-deps

# The project's own builds make warnings errors; a plain cmake build does not.
configure: deps
	cmake -S . -B $(BUILD) -DOSTREL_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Starts Ostrel Sendral with its welcome window, or with FILE open. Builds the
# program and its resources only, none of the tests, fuzz targets or benchmarks.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target ostrel-sendral
	scripts/run-program $(BUILD)/ostrel-sendral $(FILE)

# Tests of the desktop backend need a display: the whole run gets a private Xvfb.
test: build
	scripts/with-test-display ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Benchmarks are measured in an optimised build of their own. The desktop
# benchmarks need a display: where none is set they get the test display.
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target ostrel_bench
	if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then build-bench/ostrel_bench; \
	else scripts/with-test-display build-bench/ostrel_bench; fi

clean:
	rm -rf $(BUILD)
