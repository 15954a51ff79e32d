# Thin wrapper over CMake presets. `make test` and `make demo` work from a fresh machine.
JOBS ?= $(shell nproc)

# Seconds each fuzz target runs for in `make fuzz`; `make test` gives each 10.
FUZZ_SECONDS ?= 60

.PHONY: all deps build build-asan build-tsan test fuzz demo bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# Under TSan: the programs. The interop tests drive them from the TSan tree (the WebRTC
# stack's threads meet real browsers there and nowhere else); the end-to-end suites of
# pilotd and peerwire are built once, in the default tree, and drive the TSan programs
# (the e2e-on-tsan test preset), so a race in the request loop, the queues, the preview
# streams or peerwire's threads stops the program and fails the suite. Four at a time:
# the randomized sessions take longest anyway, and the slower TSan programs keep the
# timing of the rest closer to what the suites are written for.
build-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target webrtc_interop_peer peerwire \
		peerwire_frame_feeder pilotd

test: build build-asan build-tsan
	ctest --preset default -j $(JOBS)
	ctest --preset asan -j $(JOBS) -L "unit|interop"
	ctest --preset tsan -j $(JOBS) -L interop
	ctest --preset e2e-on-tsan -j 4
	JOBS=$(JOBS) fuzz/run 10

# The libFuzzer targets, built with clang in their own tree (build-fuzz), each run for
# FUZZ_SECONDS on its corpus.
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
	rm -rf build build-asan build-tsan build-fuzz
