# The two commands of the README, plus the developer targets. Each installs what is missing first.
BUILD      ?= build
DEMO_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
JOBS       ?= 2
FUZZ_SECONDS ?= 60

.PHONY: all deps test demo build fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

# The sanitizer build the tests run in.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTSUMUGI_SANITIZE=ON -DTSUMUGI_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

# Packs examples/demo and runs it: in a window when a display is available, headless otherwise.
demo: deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSUMUGI_TESTS=OFF
	cmake --build $(DEMO_BUILD) -j$(JOBS) --target tsumugi tsumugi-pack
	bash examples/demo/build.sh $(DEMO_BUILD)/tsumugi-pack examples/demo/out
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(DEMO_BUILD)/tsumugi examples/demo/out; \
	else \
	  echo "demo: no display, running headless"; \
	  $(DEMO_BUILD)/tsumugi --headless examples/demo/out; \
	fi

# libFuzzer targets (clang), each run for FUZZ_SECONDS.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DTSUMUGI_FUZZ=ON -DTSUMUGI_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTSUMUGI_TESTS=OFF -DTSUMUGI_BENCH=ON
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	bash bench/run.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) examples/demo/out
