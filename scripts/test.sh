#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; then builds the
# tests that start threads with ThreadSanitizer and runs them again, so a data race fails. What the
# builds do goes to build.log in their folders (warnings and errors show here too); the last line
# gives the counts of both suites and the time taken.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" || { echo "test.sh: the packages the build needs are missing (see above)" >&2; exit 1; }

jobs=$(nproc)
status=0
counts=()

# build FOLDER WHAT CMAKE-ARGS... [-- BUILD-ARGS...]: configures and builds quietly; false when it fails.
build() {
  local folder=$1 what=$2 log="$1/build.log"
  shift 2
  local configure=() more=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift && more=("$@")
  mkdir -p "$folder"
  echo "Building $what in ${folder#"$root/"} (what it does goes to ${log#"$root/"})"
  if ! { cmake -S "$root" -B "$folder" "${configure[@]}" && cmake --build "$folder" -j "$jobs" "${more[@]}"; } >"$log"; then
    echo "test.sh: the build in ${folder#"$root/"} failed (see above; ${log#"$root/"} has all of it)" >&2
    return 1
  fi
}

# suite NAME FOLDER: runs the tests of a build and adds "NAME: P passed, F failed" to the counts.
suite() {
  local name=$1 folder=$2 log="$2/ctest.log"
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
  local code=${PIPESTATUS[0]} line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    counts+=("$name $((BASH_REMATCH[2] - BASH_REMATCH[1])) passed, ${BASH_REMATCH[1]} failed")
  else
    counts+=("$name: no tests ran")
    code=1
  fi
  [ "$code" -eq 0 ] || status=1
}

asan="$root/build/asan"
if build "$asan" "with AddressSanitizer and UndefinedBehaviorSanitizer" \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=address; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  suite "ASan/UBSan suite" "$asan"
else
  counts+=("ASan/UBSan suite not run (its build failed)")
  status=1
fi

# Only the executables that hold concurrency tests, and in them only those tests; -O1 with line
# tables builds faster and still names the lines of a race.
tsan="$root/build/tsan"
if build "$tsan" "the concurrency tests with ThreadSanitizer" \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=thread -DVT_BUILD_BENCH=OFF \
     "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" -- --target vt_concurrency_tests; then
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  suite "ThreadSanitizer suite" "$tsan"
else
  counts+=("ThreadSanitizer suite not run (its build failed)")
  status=1
fi

list=$(printf '%s; ' "${counts[@]}")
echo
echo "test.sh: ${list%; }; $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit $status
