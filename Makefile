# Kimo: the README's commands.
#   make          release binary at build/release/kimo
#   make run      build and start Kimo in a scratch copy of examples/
#   make test     sanitizer build, every test through ctest
#   make install  install the binary, the manual page and the shell completions
#                 (PREFIX, default /usr/local)
#   make pictures the README's pictures of the screens, docs/pictures/*.svg

PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
TESTDIR := build/test
DEMO := build/demo

.PHONY: all release run test install deps clean bench pictures

all: release

# Build tools and libraries: installed with apt-get when run as root,
# otherwise named for the user to install.
# python3 and sqlite3 are the outside programs of the CSV round-trip tests
# (and, with python3-vobject and jq, of the exchange formats' tests), man
# renders the manual page in its test, zsh parses its completion script.
DEPS_CMDS := cmake:cmake g++:g++ pkg-config:pkg-config tmux:tmux python3:python3 sqlite3:sqlite3 man:man-db jq:jq zsh:zsh
deps:
	@missing=""; \
	for pair in $(DEPS_CMDS); do \
	  cmd=$${pair%%:*}; pkg=$${pair##*:}; \
	  command -v $$cmd >/dev/null 2>&1 || missing="$$missing $$pkg"; \
	done; \
	[ -f /usr/include/ncursesw/ncurses.h ] || [ -f /usr/include/ncurses.h ] || missing="$$missing libncurses-dev"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	/usr/bin/python3 -c 'import vobject' 2>/dev/null || missing="$$missing python3-vobject"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Please install these packages first:$$missing"; \
	    echo "  sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

release: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target kimo

run: release
	@rm -rf $(DEMO) && mkdir -p $(DEMO) && cp -r examples/. $(DEMO)/
	@cd $(DEMO) && ../release/kimo

# The benchmark program is built too, so that it cannot rot; ctest does not run it.
test: deps release
	@cmake -S . -B $(TESTDIR) -DCMAKE_BUILD_TYPE=Debug -DKIMO_TESTS=ON -DKIMO_SANITIZE=ON \
	  -DKIMO_BENCH=ON >/dev/null
	@cmake --build $(TESTDIR) -j $(JOBS)
	@cd $(TESTDIR) && ctest --output-on-failure -j $(JOBS)

# Benchmarks (bench/RESULTS.md): release build at -O2 without sanitizers,
# run against the sqlite3 shell, which is installed with apt-get when run as
# root, otherwise named for the user to install. BENCHFLAGS go to the
# program (for instance --repeats 21).
BENCHDIR := build/benchrel
BENCHFLAGS ?=
bench: deps
	@command -v sqlite3 >/dev/null 2>&1 || { \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    echo "Installing: sqlite3"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sqlite3; \
	  else \
	    echo "Please install sqlite3 first:"; echo "  sudo apt-get install sqlite3"; exit 1; \
	  fi; }
	@cmake -S . -B $(BENCHDIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DKIMO_BENCH=ON >/dev/null
	@cmake --build $(BENCHDIR) -j $(JOBS) --target kimo kimo_bench >/dev/null
	@$(BENCHDIR)/bench/kimo_bench $(BENCHFLAGS)

install: release
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1 \
	  $(DESTDIR)$(PREFIX)/share/bash-completion/completions $(DESTDIR)$(PREFIX)/share/zsh/site-functions
	install -m 755 $(RELEASE)/kimo $(DESTDIR)$(PREFIX)/bin/kimo
	install -m 644 kimo.1 $(DESTDIR)$(PREFIX)/share/man/man1/kimo.1
	install -m 644 completion/kimo.bash $(DESTDIR)$(PREFIX)/share/bash-completion/completions/kimo
	install -m 644 completion/_kimo $(DESTDIR)$(PREFIX)/share/zsh/site-functions/_kimo

# The README's pictures: the real screens on the in-memory test screen,
# driven by key scripts in a copy of examples/, written as SVG.
PICTURESDIR := build/pictures
pictures: deps
	@cmake -S . -B $(PICTURESDIR) -DCMAKE_BUILD_TYPE=Release -DKIMO_PICTURES=ON >/dev/null
	@cmake --build $(PICTURESDIR) -j $(JOBS) --target kimo_pictures
	@$(PICTURESDIR)/kimo_pictures examples docs/pictures

clean:
	rm -rf build

# Fuzzing with libFuzzer (clang): every target for FUZZTIME seconds, from
# its seed corpus; new inputs land in build/fuzz/corpus/<target>, inputs
# that break something in build/fuzz/artifacts.
FUZZTIME ?= 60
FUZZDIR := build/fuzz
.PHONY: fuzz
fuzz: deps
	@command -v clang++ >/dev/null 2>&1 || { echo "Please install clang (apt-get install clang libclang-rt-dev)"; exit 1; }
	@CXX=clang++ cmake -S . -B $(FUZZDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIMO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZDIR) -j $(JOBS)
	@for t in $(FUZZDIR)/tests/fuzz/fuzz_*; do \
	  [ -x $$t ] || continue; n=$$(basename $$t); \
	  mkdir -p $(FUZZDIR)/corpus/$$n $(FUZZDIR)/artifacts; \
	  echo "== $$n for $(FUZZTIME)s"; \
	  $$t -max_total_time=$(FUZZTIME) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	    -artifact_prefix=$(CURDIR)/$(FUZZDIR)/artifacts/ \
	    $(CURDIR)/$(FUZZDIR)/corpus/$$n $(CURDIR)/tests/fuzz/corpus/$$n || exit 1; \
	done

# The long soak: SOAKKEYS random keys (default 100000) from seed SOAKSEED.
SOAKKEYS ?= 100000
SOAKSEED ?= 1
.PHONY: soak
soak: deps
	@cmake -S . -B $(TESTDIR) -DCMAKE_BUILD_TYPE=Debug -DKIMO_TESTS=ON -DKIMO_SANITIZE=ON >/dev/null
	@cmake --build $(TESTDIR) -j $(JOBS) --target scenario_tests
	@KIMO_SOAK_KEYS=$(SOAKKEYS) KIMO_SOAK_SEED=$(SOAKSEED) $(TESTDIR)/tests/scenario_tests --gtest_filter='Soak.*'
