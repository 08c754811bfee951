# The front door. Everything the build and the tests need is checked (and, as root with
# apt-get, installed) by `deps`, so that `make demo` and `make test` work on a new machine.

BUILD_DIR   := build
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 20
# Extra ctest arguments, e.g. CTEST_ARGS="-L unit" for the unit tests alone.
CTEST_ARGS  ?=
ifeq ($(SANITIZE),1)
  BUILD_DIR := build-sanitize
  CMAKE_FLAGS += -DSANITIZE=ON
endif

# Where `make install` puts the programs, their manual pages and their documentation;
# DESTDIR, when given, is put in front of it (a staging root).
PREFIX      ?= /usr/local
DESTDIR     ?=

PACKAGES := cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev tmux python3 clang libclang-rt-14-dev time locales
# The Debian package (dpkg-dev: dpkg-buildflags, dpkg-shlibdeps; file: CPack's look at the
# programs), its checks (lintian; groff and mandoc on the manual pages) and the tools of
# the README's guide to moving an installation over (mtools, dosfstools).
PACKAGES += dpkg-dev file lintian groff-base man-db mandoc mtools dosfstools
# Each package with a file that shows it is there.
CHECKS := cmake:/usr/bin/cmake g++:/usr/bin/g++ libgtest-dev:/usr/include/gtest/gtest.h \
          libbenchmark-dev:/usr/include/benchmark/benchmark.h tmux:/usr/bin/tmux \
          clang:/usr/bin/clang++ time:/usr/bin/time \
          locales:/usr/share/i18n/charmaps/KOI8-R.gz
CHECKS += dpkg-dev:/usr/bin/dpkg-shlibdeps file:/usr/bin/file lintian:/usr/bin/lintian \
          groff-base:/usr/bin/groff man-db:/usr/bin/man mandoc:/usr/bin/mandoc \
          mtools:/usr/bin/mcopy dosfstools:/usr/sbin/mkfs.fat

.PHONY: all deps build install package test demo demo-upgrade bench fuzz clean

all: build

deps:
	@missing=""; \
	for check in $(CHECKS); do \
	  pkg=$${check%%:*}; file=$${check#*:}; \
	  [ -e "$$file" ] || missing="$$missing $$pkg"; \
	done; \
	command -v python3 >/dev/null 2>&1 || missing="$$missing python3"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(PACKAGES); \
	  else \
	    echo "Missing packages. Run:"; \
	    echo "  sudo apt-get install $(PACKAGES)"; \
	    exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The .deb (and its -dbgsym .ddeb) from a tree of its own under the build folder, which
# stays for the next run; lintian must find nothing to warn about.
package: deps
	./packaging/make_deb.sh $(BUILD_DIR)/package $(JOBS)
	lintian --fail-on error,warning $(BUILD_DIR)/package/*.deb $(BUILD_DIR)/package/*.ddeb

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

demo: build
	./demo/make_demo.sh $(BUILD_DIR)/demo $(BUILD_DIR)/talvenor
	cd $(BUILD_DIR)/demo/work && ../root/talvenor.exe

demo-upgrade: build
	./demo/make_upgrade_demo.sh $(BUILD_DIR)/demo-upgrade $(BUILD_DIR)/talvenor $(BUILD_DIR)/ELVOR038
	cd $(BUILD_DIR)/demo-upgrade/work && ./ELVOR038

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	./bench/run_bench.sh build-bench

fuzz: deps
	./tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-bench build-fuzz
