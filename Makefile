# Front door for people and CI. Each target installs what is missing first, so
# these work on a fresh Debian 12 machine.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run demo checks test test-quick bench clean translations

all: build

deps:
	@scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/app/rescue-client ]; then \
	  $(BUILD_DIR)/app/rescue-client; \
	else \
	  $(BUILD_DIR)/tools/rescue-peer/rescue-peer --listen 127.0.0.1:7777; \
	fi

# The checks that need no build, only what deps installs (clang-format,
# lupdate): the format of every C++ file, the docs against the sources (every
# path, class and function a page names, and every quote of code), every
# text's translations, and rescue-send's help and pages against its reasons
# table. They come first, so a slip there fails in seconds.
checks: deps
	JOBS=$(JOBS) scripts/check-format.sh
	scripts/check-docs.py --self-test
	scripts/check-docs.py
	scripts/check-translations.py --self-test
	scripts/check-translations.py
	scripts/check-reasons.py --self-test
	scripts/check-reasons.py

# The quick checks, then the build and the ordinary test suite.
test-quick: checks
	$(MAKE) --no-print-directory build PRESET=$(PRESET) JOBS=$(JOBS)
	QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET) -j $(JOBS)

# The ordinary suite, then the sanitizer and fuzzing runs (docs/robustness.md).
test: test-quick
	JOBS=$(JOBS) scripts/ci-robustness.sh
	JOBS=$(JOBS) scripts/test-windows.sh

# The Windows suite alone: the programs and tests cross-built with mingw-w64,
# each test program run under wine (docs/windows.md).
.PHONY: test-windows windows windows-build
test-windows:
	JOBS=$(JOBS) scripts/test-windows.sh

# The Windows programs, the portable zip and the NSIS installer, in build/windows.
WINDOWS_PKGS := g++-mingw-w64-x86-64-posix wine wine64 nsis
windows-build:
	@scripts/install-deps.sh $(WINDOWS_PKGS)
	@[ -f build/windows/build.ninja ] || cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

windows: windows-build
	cmake --build --preset windows --target windows-package

clean:
	rm -rf build

# The catalogs brought up to date with the sources' texts, for a translator
# (docs/translations.md); the check in test-quick fails until all are translated.
translations: deps
	scripts/check-translations.py --update

# Line and branch coverage of protocol/ and the client's receive path from the
# fuzz corpora (docs/robustness.md); not part of `make test`.
.PHONY: coverage
coverage:
	@scripts/install-deps.sh
	JOBS=$(JOBS) scripts/coverage.sh

# The Debian package, in $(BUILD_DIR): rescue-client_VERSION_ARCH.deb.
.PHONY: package
package: build
	cmake --build --preset $(PRESET) --target package

# The transfer benchmark (docs/benchmarks.md) in a Release build of its own, so
# figures never come from a debug build; bench-smoke is its quick check on small
# files, which judges no speed.
BENCH_DIR := build/bench
.PHONY: bench-smoke bench-programs soak

# The benchmark's plot needs matplotlib from python3-matplotlib, which serves
# Debian's own interpreter: use it where it exists, even when another python3
# comes first on the PATH (pyenv and the like).
PYTHON ?= $(firstword $(wildcard /usr/bin/python3) python3)

bench-programs:
	@scripts/install-deps.sh
	@[ -f $(BENCH_DIR)/build.ninja ] || cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_DIR) -j $(JOBS) --target bench-programs

# The plot of the fleet figures needs matplotlib, and the emulated links ip and
# tc: installed for the whole benchmark only, so the smoke check stays lean.
bench: bench-programs
	@scripts/install-deps.sh python3-matplotlib iproute2
	QT_QPA_PLATFORM=offscreen $(PYTHON) bench/run-bench.py --build-dir $(BENCH_DIR) \
	  --plot $(BENCH_DIR)/fleet-cpu-per-gib.png

bench-smoke: bench-programs
	QT_QPA_PLATFORM=offscreen $(PYTHON) bench/run-bench.py --smoke --build-dir $(BENCH_DIR)

# A whole rescue without hardware: the simulated MCU on 127.0.0.1:7777 (or, when
# another program holds that, the first free of 127.0.0.2-127.0.0.9) in the
# background, the dialog in front. The dialog keeps its settings and rescue
# history apart from yours, in $(BUILD_DIR)/demo, pointing at the simulated MCU
# and a sample packet file: press Send. The MCU stops when the dialog closes.
demo: build
	@scripts/demo.sh $(BUILD_DIR)

# docs/screenshot.png, drawn under Xvfb.
.PHONY: screenshot
screenshot: build
	scripts/screenshot.sh $(BUILD_DIR)

# The long soak (docs/benchmarks.md): 10 000 transfers with random fault modes,
# checking that nothing grows. Not part of `make test`, which runs a short one.
soak: bench-programs
	$(PYTHON) bench/soak.py --build-dir $(BENCH_DIR) --transfers 10000
