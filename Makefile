# The two commands of the README: `make demo` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
# make install: PREFIX/lib/vst3, PREFIX/lib/lv2, PREFIX/bin, PREFIX/share. With USER_INSTALL=1
# the plug-ins go to ~/.vst3 and ~/.lv2 and the rest under ~/.local, no root needed.
ifdef USER_INSTALL
PREFIX ?= $(HOME)/.local
else
PREFIX ?= /usr/local
endif
INSTALL_OPTIONS = -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DVORLAN_INSTALL_FOR_USER=$(if $(USER_INSTALL),ON,OFF)
INSTALLED_TARGETS = Vorlan_VST3 Vorlan_LV2 Vorlan_Standalone vorlan-render vorlan-sofa-reader

.PHONY: deps configure build demo test sanitize asan fuzz bench tables fidelity clean install uninstall package

deps:
	sh tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(INSTALL_OPTIONS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo needs the renderer alone, not the plug-in formats and the tests.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorlan-render
	$(BUILD_DIR)/vorlan-render --demo --output $(BUILD_DIR)/vorlan-demo-binaural.wav

# The window's tests need a display: a virtual one, with Mesa's software OpenGL.
test: build
	cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)

# The concurrency tests again, under ThreadSanitizer, in a build of their own.
sanitize: deps
	cmake -S . -B $(BUILD_DIR)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_SANITIZE=thread
	cmake --build $(BUILD_DIR)-tsan -j $(JOBS) --target vorlan-processor-tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(BUILD_DIR)-tsan/tests/vorlan-processor-tests --gtest_filter='Concurrency*:SofaFlow*:SavedState*'

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of their own.
asan: deps
	cmake -S . -B $(BUILD_DIR)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_SANITIZE=address,undefined
	cmake --build $(BUILD_DIR)-asan -j $(JOBS) --target vorlan-engine-tests vorlan-parametric-tests vorlan-processor-tests vorlan-cli-tests vorlan-render
	for t in engine parametric processor cli; do \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    $(BUILD_DIR)-asan/tests/vorlan-$$t-tests || exit 1; done

# The libFuzzer targets, FUZZ_SECONDS (60) each, in a clang build of their own.
fuzz:
	BUILD_DIR=$(BUILD_DIR)-fuzz FUZZ_JOBS=$(JOBS) sh tools/run-fuzzers.sh

install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(INSTALLED_TARGETS)
	cmake --install $(BUILD_DIR)

# Removes what the last `make install` from this build folder installed.
uninstall:
	sh tools/uninstall.sh $(BUILD_DIR)/install_manifest.txt

# A Debian package for /usr, in the build folder; its dependencies are read from the binaries.
package: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVORLAN_INSTALL_FOR_USER=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(INSTALLED_TARGETS)
	cd $(BUILD_DIR) && cpack -G DEB

bench: build
	$(BUILD_DIR)/bench/vorlan-bench
	$(BUILD_DIR)/bench/vorlan-osc-bench
	$(BUILD_DIR)/bench/vorlan-design-bench

# Designs the built-in HRTF tables from the measurements in data/hrir, as the build does, and
# prints how long each rate takes.
tables: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorlan-builtin-tables
	$(BUILD_DIR)/vorlan-builtin-tables data/hrir $(BUILD_DIR)/generated/BuiltinHrtfTables.cpp

# Renders plane waves and a diffuse field through vorlan-render and compares them with the
# measured heads in data/hrir (DATA_DIR); prints the figures and redraws the plots in docs/.
DATA_DIR ?= data/hrir
fidelity: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorlan-render
	sh -c '/usr/bin/python3 -c "import scipy, netCDF4, matplotlib" 2>/dev/null' || \
	  (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-scipy python3-netcdf4 python3-matplotlib)
	/usr/bin/python3 tools/measure_fidelity.py --renderer $(BUILD_DIR)/vorlan-render --data-dir $(DATA_DIR) --plots docs --rendering linear parametric

clean:
	rm -rf $(BUILD_DIR)
