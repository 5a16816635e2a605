# The two commands a new machine needs: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
WEB_BUILD ?= build-web
DEB_BUILD ?= build-deb
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: run test build deps asan clean bench web web-icons serve deb install uninstall rebaseline fuzz fuzz-build soak

deps:
	@bash scripts/deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The game alone: the tests are for `make test`.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target budkeep
	./$(BUILD)/budkeep

$(ASAN_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUDKEEP_SANITIZE=ON

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The browser and package tests must run, not skip, here: a missing browser
# or package is a failure.
test: build asan web deb fuzz-build
	@bash scripts/web-test-deps
	cd $(BUILD) && BUDKEEP_WEB_TEST_REQUIRED=1 BUDKEEP_PACKAGE_TEST_REQUIRED=1 ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E '^(window|web)_'
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets (tests/fuzz): clang's libFuzzer, in a build folder of
# their own. `make fuzz` runs each for FUZZ_SECONDS and merges what it
# found into tests/fuzz/corpus/; `make test` runs each over that corpus and
# a few seconds beyond.
$(FUZZ_BUILD)/build.ninja: CMakeLists.txt cmake/fuzz.cmake | deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUDKEEP_FUZZ=ON -DBUDKEEP_TESTS=OFF

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	bash tests/fuzz/run.sh fuzz $(FUZZ_SECONDS) $(FUZZ_BUILD)

# Random whole games under ASan + UBSan until SOAK_SECONDS are up (make
# test plays a short round of them as the ASan build's soak test).
SOAK_SECONDS ?= 600
soak: asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ./budkeep_soak --runs 3000 --seconds $(SOAK_SECONDS) --jobs $(JOBS)

# After a change meant to alter the game: the recorded games' expected
# outputs taken again from their replays (tests/recordings/README.md). The
# commit that carries them says why they changed.
rebaseline: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target budkeep
	bash scripts/rebaseline ./$(BUILD)/budkeep

# The cost table of the window and the headless runner against the goals
# (about three minutes); bench/README.md lists every benchmark.
bench: build
	cmake --build $(BUILD) --target vtime_bench battle_bench
	./$(BUILD)/vtime_bench
	./$(BUILD)/battle_bench
	bash bench/headless_runs.sh ./$(BUILD)/budkeep
	bash bench/cost.sh ./$(BUILD)/budkeep

# The web page's CPU in headed Chromium beside the window's, screen by
# screen (about nine minutes; bench/README.md).
.PHONY: bench-page
bench-page: web $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target budkeep
	bash bench/page_cpu.sh $(WEB_BUILD)/site ./$(BUILD)/budkeep

# The game in a browser: a folder of static files, $(WEB_BUILD)/site.
web: deps
	JOBS=$(JOBS) bash scripts/web-build.sh $(WEB_BUILD)

# The page's two icons, kept in web/icons/: made again by the native build's
# mkart from the game's own screen, after a change to its look (the browser
# test compares them with what mkart makes).
web-icons: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target mkart art
	./$(BUILD)/mkart icon $(BUILD)/art/plant.png web/icons 192 512

serve: web
	@echo "Serving the game on http://127.0.0.1:8000/ (Ctrl+C stops)"
	python3 -m http.server --bind 127.0.0.1 8000 -d $(WEB_BUILD)/site

# The Debian package, built from a copy of the tree in $(DEB_BUILD)/; the
# .deb lands here, for `sudo apt install ./budkeep_*.deb`.
deb: deps
	JOBS=$(JOBS) bash dist/make-deb.sh $(DEB_BUILD)

# The game under $(PREFIX) (the executable in $(PREFIX)/games); DESTDIR
# stages it elsewhere. uninstall removes what the last install put there,
# with the folders it made.
install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target budkeep art
	DESTDIR="$(DESTDIR)" bash scripts/install install $(BUILD) "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" bash scripts/install uninstall $(BUILD) "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD) $(DEB_BUILD) $(FUZZ_BUILD)
