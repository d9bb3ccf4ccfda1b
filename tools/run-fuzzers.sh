#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan + libFuzzer), replays the kept
# regressions, then fuzzes each target for a bounded time from a scratch copy of its corpus.
# Exits non-zero when a kept regression fails or a new crash, leak or undefined behaviour is in
# our code; faults inside HDF5, netCDF or JUCE are listed without failing. Every input that
# caused a fault is kept under $BUILD_DIR/artifacts/<target>/, with its replay's log.
#
#   FUZZ_SECONDS=60        fuzzing time per target
#   FUZZ_TARGETS="sofa sofa-reader state obj"
#
# fuzz-sofa loads through the reader program as the plug-in does: any fault there fails the
# run, the libraries' included. fuzz-sofa-reader runs the reader's code in-process.
#   FUZZ_JOBS=2            build parallelism
#   FUZZ_CMAKE_ARGS=...    extra configure arguments
#   BUILD_DIR=build-fuzz
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"sofa sofa-reader state obj"}
jobs=${FUZZ_JOBS:-2}

# libFuzzer and the sanitizer runtimes come with Debian's clang packages.
sh tools/install-deps.sh
missing=""
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# The shared code is instrumented too (fuzzer-no-link), so the fuzzers see its coverage.
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBUILD_TESTING=OFF -DVORLAN_FUZZ=ON \
  -DVORLAN_SANITIZE=address,undefined,fuzzer-no-link ${FUZZ_CMAKE_ARGS:-}
fuzzers=""
for t in $targets; do fuzzers="$fuzzers fuzz-$t"; done
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target fuzz-sofa-seeds $fuzzers

bin="$root/$build/tests/fuzz"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlan-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

# Leaks count as faults; the suppressions cover netCDF's and HDF5's own leaks only.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=3072:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

status=0
for t in $targets; do
  corpus="$scratch/$t"
  artifacts="$root/$build/artifacts/$t"
  log="$root/$build/logs/fuzz-$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  extra=""
  case $t in
    sofa|sofa-reader)
      "$bin/fuzz-sofa-seeds" "$corpus"
      # The real measurements are the seeds that reach the deepest; libFuzzer must not cut them.
      maxLen=4096
      for f in tests/data/*.sofa; do
        [ -f "$f" ] || continue
        cp "$f" "$corpus/"
        size=$(wc -c < "$f")
        [ "$size" -gt "$maxLen" ] && maxLen=$size
      done
      # Damaged headers make netCDF ask for many gigabytes; a real allocator refuses them too.
      extra="-max_len=$maxLen -rss_limit_mb=4096 -malloc_limit_mb=4096"
      ;;
    state)
      cp tests/fuzz/corpus/state/* "$corpus/"
      extra="-dict=tests/fuzz/state.dict"
      ;;
    obj)
      cp tests/fuzz/corpus/obj/* "$corpus/"
      for f in resources/models/*.obj; do
        [ -f "$f" ] && cp "$f" "$corpus/"
      done
      extra="-max_len=1048576"
      ;;
  esac

  # Every input that once failed must pass before new ones are looked for. The files that
  # crash the libraries in-process must pass through the reader program.
  case $t in
    sofa) regressions=$( (find tests/fuzz/regressions/sofa -type f; find tests/data/damaged -name '*.sofa') 2>/dev/null | sort) ;;
    sofa-reader) regressions=$(find tests/fuzz/regressions/sofa -type f 2>/dev/null | sort) ;;
    *) regressions=$(find "tests/fuzz/regressions/$t" -type f 2>/dev/null | sort) ;;
  esac
  if [ -n "$regressions" ]; then
    # shellcheck disable=SC2086
    if ! "$bin/fuzz-$t" $extra -timeout=60 -artifact_prefix="$artifacts/regression-" $regressions > "$log.regressions" 2>&1; then
      echo "fuzz-$t: a kept regression fails; see $log.regressions"
      status=1
    else
      echo "fuzz-$t: $(echo "$regressions" | wc -l) regression inputs pass"
    fi
  fi

  # HDF5, netCDF and JUCE's XML reader have faults of their own on damaged input. Fork mode
  # keeps fuzzing past them; each kept input is then replayed, and fails the run only when
  # the fault is in our code.
  # shellcheck disable=SC2086
  "$bin/fuzz-$t" "$corpus" $extra -fork=1 -ignore_crashes=1 -max_total_time="$seconds" -timeout=60 \
    -artifact_prefix="$artifacts/" > "$log" 2>&1 || true
  if ! grep -q '^INFO: exiting:' "$log"; then
    echo "fuzz-$t: the fuzzer itself failed; log in $log"
    status=1
    continue
  fi
  runs=$(grep -o '^#[0-9][0-9]*' "$log" | tail -n 1 | tr -d '#')
  time=$(sed -n 's/^INFO: exiting: .* time: \([0-9]*\)s.*/\1/p' "$log" | tail -n 1)
  echo "fuzz-$t: ${runs:-?} executions in ${time:-?} s, corpus $(ls "$corpus" | wc -l) inputs"

  for kept in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/oom-* "$artifacts"/timeout-*; do
    case $kept in *.log) continue ;; esac
    [ -f "$kept" ] || continue
    # shellcheck disable=SC2086
    "$bin/fuzz-$t" $extra -timeout=60 -artifact_prefix="$scratch/" "$kept" > "$kept.log" 2>&1 && continue
    # The innermost frame outside the sanitizer runtime names the culprit.
    culprit=$(grep -E '^ *#[0-9]+ ' "$kept.log" \
      | grep -v -E ' in (__asan|__sanitizer|__interceptor|__lsan|__ubsan|fuzzer::|malloc|calloc|realloc|free|operator new|operator delete)' \
      | grep -m 1 -E 'libhdf5|libnetcdf| juce::|vorlan::|LLVMFuzzerTestOneInput' || true)
    # A library writing past a buffer that our frame passed in is ours to prevent.
    if grep -A 1 'is located in stack' "$kept.log" | grep -q 'vorlan::'; then culprit=ours; fi
    case $culprit in
      *libhdf5*|*libnetcdf*|*" juce::"*) echo "fuzz-$t: fault inside a library, not ours: $kept" ;;
      *) echo "fuzz-$t: FAULT in our code: $kept, log in $kept.log"; status=1 ;;
    esac
  done
done
exit $status
