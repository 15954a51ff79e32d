# Thin wrapper over CMake presets. `make test` and `make demo` work from a fresh machine.
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan build-tsan test test-unit-asan demo bench clean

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
# browsers there and nowhere else), and pilotd's and peerwire's end-to-end suites, which
# drive the request loop's queues, the pool, the preview streams and the sidecar's threads
# through the real programs.
TSAN_E2E_TESTS := serve_e2e_test stdio_e2e_test pilotd_dispatcher_e2e_test \
	pilotd_service_load_e2e_test pilotd_blocked_actors_e2e_test pilotd_probe_e2e_test \
	pilotd_self_tests_e2e_test pilotd_ax_snapshot_e2e_test pilotd_ax_press_e2e_test \
	pilotd_click_ref_e2e_test pilotd_ax_fill_e2e_test pilotd_app_ops_e2e_test \
	pilotd_keyboard_e2e_test pilotd_activation_tripwire_e2e_test pilotd_takeover_e2e_test \
	pilotd_confinement_sessions_e2e_test pilotd_browser_checks_e2e_test \
	pilotd_screenshot_e2e_test pilotd_perm_guide_verdict_e2e_test pilotd_perm_guide_e2e_test \
	pilotd_preview_e2e_test peerwire_e2e_test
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

demo: build
	@scripts/demo

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-tsan
