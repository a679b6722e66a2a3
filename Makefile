# Two entry points that do all set-up on a fresh Debian 12 machine:
#   make test   install what is missing, build with sanitizers, run every test
#   make demo   install what is missing, build a release, run the demo
JOBS ?= $(shell nproc)
TEST_BUILD ?= build/test
RELEASE_BUILD ?= build/release

.PHONY: all deps test demo bench build release clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZOVIDA_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

# Every test must pass the first time, except those labelled "process" (they start agents,
# servers, the launch manager or a second copy of the test, whose start-up can stall on a
# heavily loaded machine): only those run once more after a failure.
test: build
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) -LE process
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) -L process --repeat until-pass:2

release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZOVIDA_BUILD_BENCH=ON
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

demo: release
	bash tools/demo.sh $(RELEASE_BUILD)

bench: release
	bash tools/bench.sh $(RELEASE_BUILD)

clean:
	rm -rf build demo-output
