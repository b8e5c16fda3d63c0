#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in the normal build
# and once under AddressSanitizer + UndefinedBehaviorSanitizer.
source "$(dirname "$0")/common.sh"
stage "install" install_packages "${PACKAGES[@]}"

# Line tables (-g1) give every report and backtrace its files and lines at a fraction of
# the compile time of full debug information; the code is the same.
stage "build normal" build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
# -O1 runs the sanitized tests several times faster than -O0; frame pointers keep the
# reports' stacks whole. clang compiles this tree in two thirds of GCC's time, and the
# same tree builds the fuzz targets, so that the libraries are instrumented once.
stage "build asan" build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DOSTRADA_SANITIZE=ON -DOSTRADA_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DOSTRADA_FUZZ=ON
# Threads, the allocator and the signals once more under ThreadSanitizer (OpenMP's
# runtime is not instrumented, so only tests that use no OpenMP loop run here), and the
# volume renderer's preparation thread with OpenMP kept to one thread.
build_tsan() {
  cmake -S "$ROOT" -B "$ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRADA_TSAN=ON -DOSTRADA_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build "$ROOT/build-tsan" -j "$JOBS" --target test_tvk_core test_tvk_mod test_vr_core
}
stage "build tsan" build_tsan

# The GUI tests read the head CT series; a fresh machine makes it once, whole or not at all.
# The default folder is made again when the generator changed since (its hash is kept
# beside the folder); a folder named by OSTRADA_HEAD_DIR is only made when missing.
HEAD_STAMP=""
if [ -z "${OSTRADA_HEAD_DIR:-}" ]; then
  OSTRADA_HEAD_DIR="$ROOT/build/data/head"
  HEAD_STAMP=$(sha256sum "$ROOT/tools/make_head_series.py" | cut -d' ' -f1)
fi
export OSTRADA_HEAD_DIR
make_head() {
  if [ -n "$HEAD_STAMP" ] && [ "$(cat "$OSTRADA_HEAD_DIR.stamp" 2>/dev/null)" != "$HEAD_STAMP" ]; then
    rm -rf "$OSTRADA_HEAD_DIR" "$OSTRADA_HEAD_DIR.stamp"
  fi
  if [ ! -d "$OSTRADA_HEAD_DIR" ]; then
    rm -rf "$OSTRADA_HEAD_DIR.part"
    /usr/bin/python3 "$ROOT/tools/make_head_series.py" "$OSTRADA_HEAD_DIR.part"
    mv "$OSTRADA_HEAD_DIR.part" "$OSTRADA_HEAD_DIR"
    if [ -n "$HEAD_STAMP" ]; then echo "$HEAD_STAMP" >"$OSTRADA_HEAD_DIR.stamp"; fi
  fi
}
stage "head series" make_head

# Freed memory stays with the allocator: handing it back every few seconds costs the GUI
# tests some 7 % of their time in page faults and TLB flushes, and finds nothing more.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_release_to_os_interval_ms=-1
# OpenMP's idle threads sleep instead of spinning: the tests' short parallel loops
# otherwise burn a third of their CPU time waiting for the next one.
export OMP_WAIT_POLICY=passive
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
run_tsan() {
  local rc=0
  TSAN_OPTIONS=halt_on_error=1 "$ROOT/build-tsan/tests/test_tvk_core" \
    --gtest_filter='SmallObject*:Event*:Mutex*:Condition*:Thread*:Timer*:Sleep*:Signal*:Singleton*:Lock*:Log*' \
    --gtest_brief=1 || rc=1
  TSAN_OPTIONS=halt_on_error=1 "$ROOT/build-tsan/tests/test_tvk_mod" \
    --gtest_filter='Functor*:Signal*:GlobalSignal*:Progress*' --gtest_brief=1 || rc=1
  # Storage signals and entry locks meet only on the GUI thread, where their order
  # cannot deadlock; the preparation thread takes neither.
  OMP_NUM_THREADS=1 TSAN_OPTIONS=halt_on_error=1:detect_deadlocks=0 \
    "$ROOT/build-tsan/tests/test_vr_core" --gtest_brief=1 || rc=1
  return $rc
}
echo "== thread sanitizer run"
stage "tsan tests" run_tsan || status=1
echo "== sanitizer run"
# The tier probes and the catalogue check read only the sources: the normal run has them.
# Two OpenMP and two software-GL threads a test: the tests already run side by side, and
# a thread a core in each costs a sixth more CPU time for no shorter run. Two still run
# every parallel path.
stage "asan tests" env OMP_NUM_THREADS=2 LP_NUM_THREADS=2 \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$JOBS" -LE tiers -E '^app_catalogue$' || status=1
if [ -x "$ROOT/scripts/fuzz.sh" ]; then
  echo "== fuzz run"
  stage "fuzz" env OSTRADA_FUZZ_BUILD="$ROOT/build-asan" "$ROOT/scripts/fuzz.sh" || status=1
fi
echo "== normal run"
stage "normal tests" ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS" || status=1
# The data model's tests must not depend on their order.
echo "== data tests shuffled"
for t in test_dicom test_data; do
  stage "$t shuffled" env OSTRADA_SOURCE_DIR="$ROOT" OSTRADA_PYTHON=/usr/bin/python3 \
    "$ROOT/build/tests/$t" --gtest_shuffle --gtest_brief=1 || status=1
done
stage_summary
exit $status
