# make test   install what is missing, configure, build, run every test (CTest)
# make demo   the same set-up, builds only what the demo needs, then runs it
# make install [DESTDIR=...] [PREFIX=...]   installs the libraries, headers, programs and data
# make package   the Debian packages build/vornik-pos{,-dev,-gui}_<version>_<arch>.deb and
#                build/python3-vornik-opos_<version>_<arch>.deb (CPack)
# make asan | tsan   the same tests in a sanitizer build (build-asan, build-tsan)
# make bench  build and run the benchmarks
# make fuzz   build the libFuzzer targets with clang and run each FUZZ_SECONDS (default 180)

BUILD    ?= build
JOBS     ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Debian packages the build and the tests need.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libudev-dev libcups2-dev libsqlite3-dev umockdev libumockdev-dev libstb-dev \
            qt6-base-dev qt6-svg-dev fonts-wqy-zenhei \
            libzint-dev libzbar-dev libpng-dev libfreetype-dev fonts-dejavu-core fonts-unifont \
            dpkg-dev cups-daemon cups-client cups python3 \
            pybind11-dev python3-dev python3-pytest python3-pil \
            libboost-dev nlohmann-json3-dev libsystemd-dev libssl-dev \
            libharfbuzz-dev libfribidi-dev libfontconfig-dev fonts-noto-core fonts-noto-cjk fonts-symbola \
            tesseract-ocr tesseract-ocr-eng tesseract-ocr-fra tesseract-ocr-deu tesseract-ocr-pol \
            tesseract-ocr-ell tesseract-ocr-rus tesseract-ocr-chi-sim tesseract-ocr-ara tesseract-ocr-heb \
            tesseract-ocr-tha tesseract-ocr-hin \
            nodejs chromium

.PHONY: all deps node-deps configure build test demo install package asan tsan bench fuzz clean

FUZZ_SECONDS ?= 180
FUZZ_PACKAGES := clang libclang-rt-14-dev

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing Debian packages; run as root:"; \
	    echo "  apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The browser tests' npm packages (playwright-core, at the versions of
# tests/browser/package-lock.json) in the build tree; again only when the lock changed.
NODE_TESTS = $(BUILD)/node-tests
node-deps: configure
	@mkdir -p $(NODE_TESTS)
	@if ! cmp -s tests/browser/package-lock.json $(NODE_TESTS)/package-lock.json || \
	    [ ! -f $(NODE_TESTS)/node_modules/playwright-core/package.json ]; then \
	  cp tests/browser/package.json tests/browser/package-lock.json $(NODE_TESTS)/ && \
	  cd $(NODE_TESTS) && npm ci --no-audit --no-fund --silent; \
	fi

test: build node-deps
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo needs the libraries, the virtual printer and the demo program only.
DEMO_TARGETS := vornik-demo vprinter VornikSO

demo: configure
	@echo "building the demo only ($(DEMO_TARGETS)); 'make test' builds everything"
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@echo "running $(BUILD)/bin/vornik-demo"
	@$(BUILD)/bin/vornik-demo

# What is installed (libraries, headers, programs, data, man pages), without the tests.
PREFIX ?=
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vornik_installables
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vornik_installables
	@cd $(BUILD) && cpack -G DEB

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DVORNIK_SANITIZE=address -DVORNIK_BUILD_BENCH=OFF"

tsan:
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" $(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DVORNIK_SANITIZE=thread -DVORNIK_BUILD_BENCH=OFF"

# The Node side of bench_pipeline is installed into the build folder (the
# source tree stays as checked out), again only when its lock file changed.
bench: build
	@cd $(BUILD)/bench-node && { cmp -s package-lock.json node_modules/.installed-lock 2>/dev/null || \
	  { npm ci --no-audit --no-fund --silent && cp package-lock.json node_modules/.installed-lock; } || \
	  echo "npm ci failed: bench_pipeline runs without its Node reference"; }
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; \
	  case $$b in *bench_pipeline|*bench_events|*bench_print|*bench_service) $$b ;; *) $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true ;; esac || exit 1; done

fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIK_SANITIZE=fuzzer \
	  -DVORNIK_FUZZ=ON -DVORNIK_BUILD_TESTS=OFF -DVORNIK_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz --target fuzz_pipeline fuzz_render fuzz_regimport fuzz_status_reply fuzz_config_values fuzz_job -j $(JOBS)
	@mkdir -p build-fuzz/corpus build-fuzz/corpus-render build-fuzz/corpus-regimport build-fuzz/corpus-status build-fuzz/corpus-config build-fuzz/corpus-job
	build-fuzz/bin/fuzz_pipeline -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -max_len=65536 build-fuzz/corpus fuzz/corpus
	build-fuzz/bin/fuzz_render -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -max_len=65536 build-fuzz/corpus-render fuzz/corpus-render
	build-fuzz/bin/fuzz_regimport -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -max_len=4096 build-fuzz/corpus-regimport fuzz/corpus-regimport
	build-fuzz/bin/fuzz_status_reply -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -max_len=4096 build-fuzz/corpus-status fuzz/corpus-status
	build-fuzz/bin/fuzz_config_values -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -max_len=4096 build-fuzz/corpus-config fuzz/corpus-config
	build-fuzz/bin/fuzz_job -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -max_len=65536 build-fuzz/corpus-job fuzz/corpus-job

clean:
	rm -rf build build-asan build-tsan build-fuzz
