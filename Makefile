# make run   installs what is missing, builds the demo preset and starts the application
# make test  installs what is missing, builds and runs every test
# make test-windows runs the Windows parts under Wine (installs Wine and MinGW-w64 when missing)
# make stress-test runs every test three times in a row while stress-ng keeps two cores busy
#   (STRESS_RUNS=10 STRESS_LABELS="unit|integration|gui" for the fast tests ten times)
# make test-asan builds with AddressSanitizer and runs the unit and integration tests
# make bench builds in Release mode and runs the benchmarks into BENCHMARKS.md
# make package builds the release preset and writes its ZIP and digest into dist/, and the Windows
#   release's ZIP beside it once the Windows libraries are built (make test-windows or
#   scripts/build-windows-deps); with SIGNING_KEY=<private key file> also each ZIP's signature (.sig)
# make fuzz  builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 60)
.PHONY: deps configure build display-check run test test-windows stress-test test-asan bench package fuzz clean

BUILD_DIR := build/demo
JOBS ?= 2
FUZZ_SECONDS ?= 60
STRESS_RUNS ?= 3
STRESS_LABELS ?=

deps:
	@bash scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset demo >/dev/null

build: configure
	@cmake -S . -B $(BUILD_DIR) >/dev/null
	@bash scripts/refresh-autogen $(BUILD_DIR)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

display-check:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run needs a display and none was found (DISPLAY is not set): run it as 'xvfb-run make run'"; \
	  exit 1; \
	fi

# The demo world (local GitLab, ticket site) starts first and prints the demo user and token; the
# demo's test-data profiles go into the program's folder unless they are there already.
run: display-check build
	@bash demo/servers/start.sh
	@bash demo/install-profiles.sh $(BUILD_DIR)
	@bash scripts/start-app $(BUILD_DIR)/sendaluz-bot

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j 2

# The Windows command lines and updater batch file under Wine, in build/windows-test; not part of `make test`.
test-windows:
	@JOBS=$(JOBS) bash scripts/test-windows

# A test that passes only on an idle machine fails here.
stress-test: build
	@bash scripts/install-deps stress-ng
	@bash scripts/stress-test $(BUILD_DIR) $(STRESS_RUNS) "$(STRESS_LABELS)"

# Memory errors (a coroutine resumed on an object that has gone) fail the tests here.
test-asan: deps
	@test -f build/asan/build.ninja || cmake --preset asan >/dev/null
	@bash scripts/refresh-autogen build/asan
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ctest --output-on-failure -j 2 -L "unit|integration"

# Release-mode benchmarks against baselines measured in the same run; never part of the tests.
bench: deps
	@test -f build/bench/build.ninja || cmake --preset bench >/dev/null
	@bash scripts/refresh-autogen build/bench
	@cmake --build build/bench -j $(JOBS) --target benchmarks
	@bash scripts/run-benchmarks build/bench

# The release packages that the self-update installs: dist/sendaluz-bot-<version>-<platform>.zip,
# for Linux and, when its libraries are built, for Windows (cross-compiled and checked under Wine).
package: deps
	@bash scripts/package $(if $(SIGNING_KEY),--signing-key "$(SIGNING_KEY)")
	@JOBS=$(JOBS) bash scripts/package --windows --if-libraries-built $(if $(SIGNING_KEY),--signing-key "$(SIGNING_KEY)")

# The readers of outside input under libFuzzer with sanitizers; never part of make test.
fuzz:
	@JOBS=$(JOBS) bash scripts/run-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	@rm -rf build
