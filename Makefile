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

# Under TSan: the programs the interop tests drive (the WebRTC stack's threads meet real
# browsers there and nowhere else), and the end-to-end suites that drive threads through
# the real programs: the request loop's queues and pool under load and with 600 blocked
# agents, concurrent confinement sessions, the preview streams, peerwire's threads. The
# other pilotd suites run one request at a time and stay in the default tree only: pilotd's
# TSan build dominates the added time, and each more suite adds its own run.
TSAN_E2E_TESTS := serve_e2e_test pilotd_service_load_e2e_test pilotd_blocked_actors_e2e_test \
	pilotd_confinement_sessions_e2e_test pilotd_preview_e2e_test peerwire_e2e_test
empty :=
space := $(empty) $(empty)

build-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target webrtc_interop_peer peerwire \
		peerwire_frame_feeder pilotd $(TSAN_E2E_TESTS)

test: build build-asan build-tsan
	ctest --preset default -j $(JOBS)
	ctest --preset asan -j $(JOBS) -L "unit|interop"
	ctest --preset tsan -j $(JOBS) -L interop
	ctest --preset tsan -j $(JOBS) -R '^($(subst $(space),|,$(TSAN_E2E_TESTS)))$$'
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
