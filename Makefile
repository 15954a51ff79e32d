# Thin wrapper over CMake presets. `make test` and `make demo` work from a fresh machine.
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan test test-unit-asan demo bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

test: build build-asan
	ctest --preset default -j $(JOBS)
	ctest --preset asan -j $(JOBS) -L unit

demo: build
	@scripts/demo

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-tsan
