# Thin wrapper over CMake presets. `make test` and `make demo` work from a fresh machine.
JOBS ?= $(shell nproc)

# Seconds each fuzz target runs for in `make fuzz`; `make test` gives each 10.
FUZZ_SECONDS ?= 60

.PHONY: all deps build build-asan build-tsan-interop test test-unit-asan fuzz demo bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# The programs the interop tests drive, under TSan: the WebRTC stack's threads meet real
# browsers there and nowhere else.
build-tsan-interop: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target webrtc_interop_peer peerwire peerwire_frame_feeder

test: build build-asan build-tsan-interop
	ctest --preset default -j $(JOBS)
	ctest --preset asan -j $(JOBS) -L "unit|interop"
	ctest --preset tsan -j $(JOBS) -L interop
	JOBS=$(JOBS) fuzz/run 10

# The libFuzzer targets, built with clang in their own tree (build-fuzz), each run for
# FUZZ_SECONDS on its corpus.
fuzz: deps
	JOBS=$(JOBS) fuzz/run $(FUZZ_SECONDS)

demo: build
	@scripts/demo

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-tsan build-fuzz
