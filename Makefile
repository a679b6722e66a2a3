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

# A test that fails is run once more before the run counts as failed: the process tests start
# real agents, servers and launch managers, whose start-up can stall on a heavily loaded
# machine. A test that fails twice fails the run.
test: build
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2

release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZOVIDA_BUILD_BENCH=ON
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

demo: release
	bash tools/demo.sh $(RELEASE_BUILD)

bench: release
	bash tools/bench.sh $(RELEASE_BUILD)

clean:
	rm -rf build demo-output
