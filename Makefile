# Two commands for users of the repository: `make demo` and `make test`. The rest are their steps.
.PHONY: all deps demo test test-native test-asan test-tsan test-windows build-native build-asan build-tsan \
        build-windows clean dist screenshots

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

# Every suite: native, AddressSanitizer + UBSan, ThreadSanitizer, and the Windows build under wine.
test: test-native test-asan test-tsan test-windows
	@echo "All suites passed."

demo: build-windows build-native
	sh tools/demo.sh

# The package a player's user installs, built and checked: build/dist/WaveWriter-<version>-win32.zip
dist:
	@sh tools/ensure-deps.sh pictures
	JOBS=$(JOBS) sh tools/dist.sh

# The pictures of docs/user-guide.md, taken from the real windows under Xvfb.
screenshots: build-windows
	@sh tools/ensure-deps.sh pictures
	JOBS=$(JOBS) sh tools/screenshots.sh

clean:
	rm -rf build
