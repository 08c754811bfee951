# The front door: `make demo` and `make test` work on a new machine.

BUILD_DIR   := build
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 20
# Extra ctest arguments, e.g. CTEST_ARGS="-L unit" for the unit tests alone.
CTEST_ARGS  ?=
# override: CMAKE_FLAGS given on the command line (CI's -DWARNINGS_AS_ERRORS=ON) must
# not drop the sanitizers.
ifeq ($(SANITIZE),1)
  BUILD_DIR := build-sanitize
  override CMAKE_FLAGS += -DSANITIZE=ON
endif

# Where `make install` puts the programs, their manual pages and their documentation;
# DESTDIR, when given, is put in front of it (a staging root).
PREFIX      ?= /usr/local
DESTDIR     ?=

# Each target checks the Debian packages that it needs, and only those, so that `make demo`
# on a new machine costs a compiler and CMake, not the test and packaging tools. Run as
# root with apt-get, what is missing is installed; otherwise the missing ones are named.
PROGRAM_PACKAGES := cmake g++
# The demo scripts write their sample files and reports with Python.
DEMO_PACKAGES    := $(PROGRAM_PACKAGES) python3
# A configure with the tests finds GoogleTest (whose CMake files name gmock's libraries
# too) and Python, which runs the end-to-end and package tests.
BUILD_PACKAGES   := $(PROGRAM_PACKAGES) libgtest-dev libgmock-dev python3
# Running every test: the terminal (tmux, locales for a non-UTF-8 one), the Debian package
# (dpkg-dev: dpkg-shlibdeps; file: CPack's look at the programs) and its checks (lintian;
# groff and mandoc on the manual pages) and the tools of the README's guide to moving an
# installation over (mtools, dosfstools).
TEST_PACKAGES    := $(BUILD_PACKAGES) tmux locales dpkg-dev file lintian groff-base man-db \
                    mandoc mtools dosfstools
PACKAGE_PACKAGES := $(PROGRAM_PACKAGES) dpkg-dev file lintian
BENCH_PACKAGES   := $(BUILD_PACKAGES) libbenchmark-dev time
FUZZ_PACKAGES    := $(BUILD_PACKAGES) clang libclang-rt-14-dev
ALL_PACKAGES     := $(sort $(TEST_PACKAGES) $(BENCH_PACKAGES) $(FUZZ_PACKAGES))
# Each package with a file that shows it is there (a shell pattern where the path names
# a version).
CHECKS := cmake:/usr/bin/cmake g++:/usr/bin/g++ python3:/usr/bin/python3 \
          libgtest-dev:/usr/include/gtest/gtest.h libgmock-dev:/usr/include/gmock/gmock.h \
          tmux:/usr/bin/tmux locales:/usr/share/i18n/charmaps/KOI8-R.gz \
          dpkg-dev:/usr/bin/dpkg-shlibdeps file:/usr/bin/file lintian:/usr/bin/lintian \
          groff-base:/usr/bin/groff man-db:/usr/bin/man mandoc:/usr/bin/mandoc \
          mtools:/usr/bin/mcopy dosfstools:/usr/sbin/mkfs.fat \
          libbenchmark-dev:/usr/include/benchmark/benchmark.h time:/usr/bin/time \
          clang:/usr/bin/clang++ \
          libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a

# The packages of a list that are not there (make's wildcard expands the patterns).
check_file = $(patsubst $(1):%,%,$(filter $(1):%,$(CHECKS)))
missing_packages = $(strip $(foreach package,$(1),$(if $(wildcard $(call check_file,$(package))),,$(package))))

# $(call need,PACKAGES): stop unless every one of PACKAGES is there, or install the
# missing ones as root with apt-get.
define need
	@missing="$(call missing_packages,$(1))"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages: $$missing. Run:"; \
	    echo "  sudo apt-get install $$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

# The programs alone. A build folder configured for the first time leaves the tests out,
# which need packages of their own; one that has them keeps them, so that `make test`
# afterwards finds its build where it left it.
define build_programs
	cmake -S . -B $(BUILD_DIR) $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DBUILD_TESTING=OFF) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target talvenor ELVOR038
endef

.PHONY: all deps build install package test demo demo-upgrade bench fuzz clean

all: build

# Everything that any target needs.
deps:
	$(call need,$(ALL_PACKAGES))

# The programs and every test program; a build folder configured for the programs alone
# gets its tests.
define build_all
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DBUILD_TESTING=ON >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
endef
build:
	$(call need,$(BUILD_PACKAGES))
	$(build_all)

# Stripped, as a packager expects; the debug symbols stay in the build folder's programs.
install:
	$(call need,$(PROGRAM_PACKAGES))
	$(build_programs)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip
	@echo "Installed the programs, stripped:"; \
	grep -E '/(talvenor|ELVOR038)$$' $(BUILD_DIR)/install_manifest.txt | sed 's|^|  $(DESTDIR)|'

# The .deb (and its -dbgsym .ddeb) from a tree of its own under the build folder, which
# stays for the next run; lintian must find nothing to warn about.
package:
	$(call need,$(PACKAGE_PACKAGES))
	./packaging/make_deb.sh $(BUILD_DIR)/package $(JOBS)
	lintian --fail-on error,warning $(BUILD_DIR)/package/*.deb $(BUILD_DIR)/package/*.ddeb

# Every package is checked before the build, so that none is found missing only after
# it; a build folder without tests must not pass for one whose tests all passed.
test:
	$(call need,$(TEST_PACKAGES))
	$(build_all)
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS) $(CTEST_ARGS)

demo:
	$(call need,$(DEMO_PACKAGES))
	$(build_programs)
	./demo/make_demo.sh $(BUILD_DIR)/demo $(BUILD_DIR)/talvenor
	cd $(BUILD_DIR)/demo/work && ../root/talvenor.exe

demo-upgrade:
	$(call need,$(DEMO_PACKAGES))
	$(build_programs)
	./demo/make_upgrade_demo.sh $(BUILD_DIR)/demo-upgrade $(BUILD_DIR)/talvenor $(BUILD_DIR)/ELVOR038
	cd $(BUILD_DIR)/demo-upgrade/work && ./ELVOR038

bench:
	$(call need,$(BENCH_PACKAGES))
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	BENCH_LARGE=$(BENCH_LARGE) ./bench/run_bench.sh build-bench

fuzz:
	$(call need,$(FUZZ_PACKAGES))
	./tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-bench build-fuzz
