# Thin wrapper over CMake presets. `make test` and `make demo` work from a fresh machine.
JOBS ?= $(shell nproc)

# Seconds each fuzz target runs for in `make fuzz`; `make test` gives each 10.
FUZZ_SECONDS ?= 60

# The end-to-end suites against the TSan programs, at most four at a time: the
# randomized sessions take longest anyway, and the slower TSan programs keep the timing
# of the rest closer to what the suites are written for.
E2E_TSAN_JOBS := $(shell j=$(JOBS); [ $$j -lt 4 ] && echo $$j || echo 4)

.PHONY: all deps build build-asan build-tsan test fuzz demo bench clean

all: build

deps:
	@scripts/install-deps

# The plain tree (g++, RelWithDebInfo): every program, test and benchmark.
build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

# The ASan+UBSan tree (clang, with libFuzzer's coverage): the unit tests, the programs
# of the interop tests and the fuzz targets, which share its objects.
build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS) --target tests_unit tests_interop fuzz_targets

# The TSan tree (clang): the programs. The interop tests drive them from this tree (the
# WebRTC stack's threads meet real browsers there and nowhere else); the end-to-end
# suites of pilotd and peerwire are built once, in the plain tree, and drive pilotd and
# peerwire from here (the e2e-on-tsan test preset), so a race in the request loop, the
# queues, the preview streams or peerwire's threads stops the program and fails the suite.
build-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target tests_interop pilotd peerwire

# Each stage prints its wall and CPU time as it ends, and all of them at the end. The
# clang trees check the thread rules as they build (-Wthread-safety); clang-tidy checks
# the C++ files changed against main (scripts/tidy), with the ASan tree's compile commands.
test: deps
	@scripts/stage --reset
	@scripts/stage "plain: build" "$(MAKE) --no-print-directory build"
	@scripts/stage "plain: all tests" "ctest --preset default -j $(JOBS)"
	@scripts/stage "asan: build" "$(MAKE) --no-print-directory build-asan"
	@scripts/stage "asan: tidy, changed" "JOBS=$(JOBS) scripts/tidy build-asan"
	@scripts/stage "asan: unit, interop" 'ctest --preset asan -j $(JOBS) -L "unit|interop"'
	@scripts/stage "asan: fuzz 10 s each" "JOBS=$(JOBS) fuzz/run 10"
	@scripts/stage "tsan: build" "$(MAKE) --no-print-directory build-tsan"
	@scripts/stage "tsan: interop" "ctest --preset tsan -j $(JOBS) -L interop"
	@scripts/stage "tsan: e2e suites" "ctest --preset e2e-on-tsan -j $(E2E_TSAN_JOBS)"
	@scripts/stage --summary

# The libFuzzer targets, built in the ASan tree, each run for FUZZ_SECONDS on its corpus.
fuzz: deps
	JOBS=$(JOBS) fuzz/run $(FUZZ_SECONDS)

# Only the three programs the demo runs.
demo: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target pilotd peerwire scriptlet
	@scripts/demo

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-tsan
