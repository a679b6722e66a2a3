# Two entry points that do all set-up on a fresh Debian 12 machine:
#   make test   install what is missing, build with sanitizers, run every test (and the
#               thread-heavy ones again under ThreadSanitizer)
#   make demo   install what is missing, build a release, run the demo
JOBS ?= $(shell nproc)
TEST_BUILD ?= build/test
RELEASE_BUILD ?= build/release
TSAN_BUILD ?= build/tsan
TSAN_COMPONENTS = platform/queues;platform/corvanta;platform/toolkit;platform/services;platform/rqx;platform/launch;app/export;auth-agent
# The components those build on, in build order (the export: the health-UI framework and the
# demo profile writer under tools/).
TSAN_NEEDS = platform/base;platform/queues;platform/preferences;platform/lirendo;platform/corvanta;platform/toolkit;platform/sendara;platform/services;platform/rqx;platform/launch;platform/keychain;platform/xmlrpc;platform/trennet;tools;app/export;auth-agent

.PHONY: all deps test tsan demo bench build release clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZOVIDA_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

# Every test must pass the first time, except those labelled "process" (they start agents,
# servers, the launch manager or a second copy of the test, whose start-up can stall on a
# heavily loaded machine): only those run once more after a failure. Then the thread-heavy
# components (queues, store, toolkit, services, message service, launch manager, export,
# agent) are built with ThreadSanitizer and their tests run there too.
test: build tsan
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) -LE process
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) -L process --repeat until-pass:2
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -LE process
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L process --repeat until-pass:2

# The thread-checking build: what the tests of TSAN_COMPONENTS need, and only their tests.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZOVIDA_TSAN=ON \
	  -DZOVIDA_ONLY="$(TSAN_NEEDS)" -DZOVIDA_TEST_COMPONENTS="$(TSAN_COMPONENTS)"
	cmake --build $(TSAN_BUILD) -j $(JOBS)

release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZOVIDA_BUILD_BENCH=ON
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

demo: release
	bash tools/demo.sh $(RELEASE_BUILD)

bench: release
	bash tools/bench.sh $(RELEASE_BUILD)

clean:
	rm -rf build demo-output
