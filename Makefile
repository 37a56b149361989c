# Two commands for users of the repository: `make demo` and `make test`. The rest are their steps.
.PHONY: all deps demo test test-native test-asan test-tsan test-windows build-native build-asan build-tsan \
        build-windows clean dist screenshots architecture build-fuzz fuzz test-fuzz soak bench mutants \
        mutants-equivalents

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all: build-native build-windows

deps:
	@sh tools/ensure-deps.sh

build/%/CMakeCache.txt: | deps
	cmake --preset $* >/dev/null

build-native: deps build/native/CMakeCache.txt
	cmake --build --preset native -j $(JOBS)
build-asan: deps build/native-asan/CMakeCache.txt
	cmake --build --preset native-asan -j $(JOBS)
build-tsan: deps build/native-tsan/CMakeCache.txt
	cmake --build --preset native-tsan -j $(JOBS)
build-windows: deps build/windows/CMakeCache.txt
	cmake --build --preset windows -j $(JOBS)

test-native: build-native
	ctest --preset native -j $(JOBS) --no-tests=error
test-asan: build-asan
	ctest --preset native-asan -j $(JOBS) --no-tests=error
test-tsan: build-tsan
	ctest --preset native-tsan -j $(JOBS) --no-tests=error
test-windows: build-windows
	JOBS=$(JOBS) sh tools/run-windows-tests.sh

# libFuzzer targets (clang, ASan + UBSan): `make fuzz` runs each for FUZZ_SECONDS, `make test` briefly.
FUZZ_SECONDS ?= 60
build-fuzz: deps build/fuzz/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) sh tools/run-fuzzers.sh build/fuzz/bin
test-fuzz: build-fuzz
	FUZZ_SECONDS=8 sh tools/run-fuzzers.sh build/fuzz/bin

# The long concurrent run, natively under ThreadSanitizer and on the Windows build (make test runs it short).
SOAK_RUNS ?= 2000
soak: build-tsan build-windows
	WW_SOAK_RUNS=$(SOAK_RUNS) ctest --preset native-tsan -L soak --no-tests=error
	WW_SOAK_RUNS=$(SOAK_RUNS) sh tools/run-windows-tests.sh -L soak

# Recording speed, idle cost, pick-up latency and many streams, natively and under wine; writes
# bench/results/ (a table and a chart). Benchmarks, not tests: `make test` does not run them.
bench: deps
	@sh tools/ensure-deps.sh bench
	python3 bench/run.py

# Every suite: native, AddressSanitizer + UBSan, ThreadSanitizer, the Windows build under wine, and a short
# run of every fuzz target.
test: test-native test-asan test-tsan test-windows test-fuzz
	@echo "All suites passed."

# A mutation run: small faults made in src/engine, src/host, src/plugin and src/settings_ui, each built and run
# against the native suites; writes tools/mutants/results.md (the score per file and the survivors). Bounded
# by MUTANTS_LIMIT (a seeded sample, each file its share), MUTANTS_FILES (a glob from src/, e.g. 'engine/*'),
# MUTANTS_KINDS (operators, e.g. 'delete break') and MUTANTS_MINUTES; uses at most half the cores (MUTANTS_JOBS
# fewer). Not part of `make test`.
mutants: deps
	python3 tools/mutants/mutants.py
# Every mutant tools/mutants/equivalent.md judges, built and run whatever the sample: fails on one a test kills.
mutants-equivalents: deps
	python3 tools/mutants/mutants.py --check-equivalents

# Builds only the two programs it runs (in the Windows tree), quietly.
demo: deps
	@JOBS=$(JOBS) sh tools/demo.sh

# The package a player's user installs, built and checked: build/dist/WaveWriter-<version>-win32.zip
dist: deps
	@sh tools/ensure-deps.sh package
	JOBS=$(JOBS) sh tools/dist.sh

# The pictures of docs/user-guide.md, taken from the real windows under Xvfb.
screenshots: build-windows
	@sh tools/ensure-deps.sh pictures
	JOBS=$(JOBS) sh tools/screenshots.sh

# The picture of docs/architecture.md, drawn from its text source.
architecture:
	@sh tools/ensure-deps.sh diagrams
	dot -Tsvg docs/architecture/layers.dot -o docs/architecture/layers.svg

clean:
	rm -rf build
