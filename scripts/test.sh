#!/bin/bash
# Installs what is missing, checks the format, builds everything with warnings as errors and
# runs every test: the unit, scenario and end-to-end tests; clang-tidy; the program in real
# terminal emulators under Xvfb, judged from screenshots; the same tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer; the audio and tune-player tests under
# ThreadSanitizer; the browser build and its page tests in headless chromium; and each fuzz
# target for a bounded time.
# A test whose packages are missing stops the configuration (ZAROX_REQUIRE_TESTS) instead of
# being left out.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every stage's packages in one installation, before any stage's time limit starts (on a fresh
# machine the web set alone is about 380 packages).
scripts/install-deps.sh test sound package terminals web
jobs="$(nproc)"
fuzz_seconds="${ZAROX_FUZZ_SECONDS:-60}"

# ---- format: every C++ file as .clang-format has it -------------------------------------------
echo "== format (clang-format)"
find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run -Werror
# ---- end of format ------------------------------------------------------------------------------

echo "== build and test (warnings as errors)"
cmake -S . -B build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAROX_WERROR=ON \
  -DZAROX_REQUIRE_TESTS=ON >/dev/null
cmake --build build-ci -j"$jobs"
ctest --test-dir build-ci --output-on-failure -j"$jobs" --timeout 300

# ---- clang-tidy: .clang-tidy's checks over src/ and tools/, from build-ci's compile commands ----
echo "== clang-tidy (src, tools)"
if ! run-clang-tidy -quiet -p build-ci -j"$jobs" "$PWD/src/" "$PWD/tools/" \
  >build-ci/clang-tidy.log 2>&1; then
  grep -v -e 'warnings* generated' -e '^Suppressed' -e 'Use -header-filter' -e '^clang-tidy-[0-9]* ' \
    build-ci/clang-tidy.log
  echo "clang-tidy found the faults above"
  exit 1
fi
# ---- end of clang-tidy --------------------------------------------------------------------------

echo "== real terminals under Xvfb (xterm, rxvt-unicode, kitty, VTE, tmux, GNU screen, Konsole; screenshots)"
# Eleven set-ups, about 105 s on 15 cores; Konsole starts slowest on few cores.
timeout 420 python3 tests/real_terminals/real_terminals.py run --build build-ci

echo "== browser build and page tests (headless chromium)"
# The first run compiles libbinio and AdPlug for WebAssembly (build-web/deps, kept).
timeout 900 scripts/build-web.sh
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
ZAROX_WEB_SITE="$PWD/build-web/site-test" ZAROX_NATIVE_BINARY="$PWD/build-ci/zarox" \
  timeout 300 node --test tests/web/page_test.mjs

echo "== sanitizers (address, undefined)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZAROX_WERROR=ON -DZAROX_SANITIZE=ON \
  -DZAROX_BENCH=OFF -DZAROX_REQUIRE_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600

# ---- ThreadSanitizer: the audio output and the tune player, whose callback runs on its own thread
echo "== thread sanitizer (audio output, tune player)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAROX_WERROR=ON -DZAROX_TSAN=ON \
  -DZAROX_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target audio_output_test tune_player_test
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan -R '^(AudioOutput|TunePlayer)\.' --output-on-failure -j"$jobs" \
  --timeout 300
# ---- end of ThreadSanitizer ---------------------------------------------------------------------

echo "== fuzz targets (${fuzz_seconds} s each)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZAROX_FUZZ=ON -DZAROX_SANITIZE=ON -DZAROX_WERROR=ON \
  -DZAROX_BENCH=OFF >/dev/null
fuzz_targets=""
for src in tests/fuzz/*_fuzz.cpp; do
  [ -e "$src" ] && fuzz_targets="$fuzz_targets $(basename "$src" .cpp)"
done
[ -n "$fuzz_targets" ] && cmake --build build-fuzz -j"$jobs" --target $fuzz_targets tune_load_seeds
for name in $fuzz_targets; do
  target="build-fuzz/$name"
  echo "-- $target"
  corpus="build-fuzz/corpus-$(basename "$target")"
  mkdir -p "$corpus"
  # Keys are short. Tune files load up to 65,535 bytes and play as modules up to 59,188: the
  # seeds sit at both limits, and every length up to past the first is tried from the start.
  max_len=4096
  lengths=""
  case "$name" in
    tune_*) max_len=65540 lengths="-len_control=0" && build-fuzz/tune_load_seeds "$corpus" ;;
  esac
  "$target" -max_total_time="$fuzz_seconds" -max_len="$max_len" $lengths -timeout=10 \
    -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 3
done
echo "== all tests passed"
