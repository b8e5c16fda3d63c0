#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<name>.cpp -> fuzz_<name>) with clang into
# build-fuzz, or into the clang tree configured with OSTRADA_FUZZ=ON that OSTRADA_FUZZ_BUILD
# names (the test run's sanitizer tree), and runs each for a bounded time on its committed
# seeds fuzz/corpus/<name>/ and the seeds gathered now from Debian packages' real files and
# their mutations (tools/make_fuzz_seeds.py). Exits non-zero when a target fails to build or finds a crash.
# Environment: OSTRADA_FUZZ_TIME (seconds per target, default 30), OSTRADA_FUZZ_SEED (default 1,
# so that a run explores the same inputs each time; set another to explore further), OSTRADA_JOBS.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="${OSTRADA_FUZZ_BUILD:-$ROOT/build-fuzz}"
TIME=${OSTRADA_FUZZ_TIME:-30}
SEED=${OSTRADA_FUZZ_SEED:-1}
JOBS=${OSTRADA_JOBS:-$(nproc)}

shopt -s nullglob
sources=("$ROOT"/fuzz/*.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi

if [ -z "${OSTRADA_FUZZ_BUILD:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DOSTRADA_FUZZ=ON -DOSTRADA_BENCH=OFF >/dev/null
fi
seeds="$BUILD/fuzz-seeds"
rm -rf "$seeds"
if ! /usr/bin/python3 "$ROOT/tools/make_fuzz_seeds.py" "$seeds"; then
  echo "the seed inputs could not be gathered"
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  # One target at a time, so that a target that does not build stops only itself.
  if ! cmake --build "$BUILD" -j "$JOBS" --target "fuzz_$name"; then
    echo "fuzz_$name does not build"
    status=1
    continue
  fi
  work=$(mktemp -d)
  artifacts="$BUILD/fuzz-artifacts/$name"
  mkdir -p "$artifacts"
  for dir in "$ROOT/fuzz/corpus/$name" "$seeds/$name"; do
    if [ -d "$dir" ]; then
      cp -R "$dir/." "$work/"
    fi
  done
  echo "== fuzz_$name for ${TIME}s (seed $SEED)"
  # A unit is a hang only well beyond its usual milliseconds: a short alarm also fires
  # when the machine stalls the process for a few seconds.
  if ! "$BUILD/fuzz/fuzz_$name" -seed="$SEED" -max_total_time="$TIME" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" >"$BUILD/fuzz-$name.log" 2>&1; then
    echo "fuzz_$name found a failure (inputs in $artifacts):"
    tail -n 60 "$BUILD/fuzz-$name.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$BUILD/fuzz-$name.log" | tail -n 2 || true
  fi
  rm -rf "$work"
done
exit $status
