# Thin wrapper around CMake. `make test` builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-tests/; the program builds optimised in build/.
JOBS ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: all bootstrap build run screenshots test test-release-build bench clean

all: build

bootstrap:
	./scripts/bootstrap

build/CMakeCache.txt:
	$(CMAKE) -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF

build: bootstrap build/CMakeCache.txt
	$(CMAKE) --build build -j $(JOBS)

# Builds, registers the desktop entry for "glimmerfen:" links and the program's icon, and starts
# the program.
APPLICATIONS_DIR ?= $(HOME)/.local/share/applications
ICONS_DIR ?= $(HOME)/.local/share/icons
run: build
	APPLICATIONS_DIR="$(APPLICATIONS_DIR)" ICONS_DIR="$(ICONS_DIR)" \
		./scripts/install-desktop-files build/glimmerfen.desktop resources/symbols/app.svg
	./build/src/glimmerfen

# Draws the named states of the windows and controls into build/screenshots/<state>-<theme>.png.
screenshots: bootstrap build/CMakeCache.txt
	$(CMAKE) --build build -j $(JOBS) --target glimmerfen_screenshots
	./build/src/glimmerfen_screenshots build/screenshots

build-tests/CMakeCache.txt:
	$(CMAKE) -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DGLIMMERFEN_SANITIZE=ON

# AUTOMOC misses files that a glob picked up after the first configure; dropping its stamps
# makes it look again (it still regenerates only what changed).
test: bootstrap build-tests/CMakeCache.txt
	find build-tests -path '*_autogen/timestamp' -delete
	$(CMAKE) --build build-tests -j $(JOBS)
	cd build-tests && ctest --output-on-failure -j $(JOBS)

build-tests-release/CMakeCache.txt:
	$(CMAKE) -S . -B build-tests-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DGLIMMERFEN_SANITIZE=OFF

# The tests also build optimised and without sanitizers (CI does this after `make test`), so
# that code which only the debug build accepts cannot slip in. Built, not run.
test-release-build: bootstrap build-tests-release/CMakeCache.txt
	find build-tests-release -path '*_autogen/timestamp' -delete
	$(CMAKE) --build build-tests-release -j $(JOBS)

build-bench/CMakeCache.txt:
	$(CMAKE) -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DGLIMMERFEN_BENCH=ON

bench: bootstrap build-bench/CMakeCache.txt
	$(CMAKE) --build build-bench -j $(JOBS)
	@echo "Benchmarks are in build-bench/bench/"

clean:
	rm -rf build build-tests build-tests-release build-bench
