# Front door for people and CI. Each target installs what is missing first, so
# these work on a fresh Debian 12 machine.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run demo test bench clean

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

test: build
	QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET) -j $(JOBS)

clean:
	rm -rf build
