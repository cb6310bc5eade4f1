#!/usr/bin/env bash
# The test command: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, starts throw-away PostgreSQL and MariaDB servers,
# runs every test with ctest against SQLite, PostgreSQL and MariaDB, and stops
# the servers again on every way out (success, failure, Ctrl-C, kill).
#
#   bash scripts/run-tests.sh [ctest arguments...]   e.g. -R infrastructure_tests
#
# The PostgreSQL connection string carries "Protocol=7.4-1;" (psqlODBC rolls
# back the whole transaction on an error, as the example configuration does).
# A full run (no ctest arguments) then runs the database, back-end and plug-in
# tests on PostgreSQL a second time with psqlODBC's default, which rolls back
# the failed statement alone.
#
# ODBC_INDEX_BUILD_DIR  build folder (default: build-tests in the repository)
# ODBC_INDEX_TEST_JOBS  tests run at once (default: number of cores)
# ODBC_INDEX_TEST_TIMEOUT  seconds one test may take (default: 300)
# ODBC_INDEX_TEST_POSTGRESQL_OPTIONS  what the PostgreSQL connection string of
#                       the main run gets (default: "Protocol=7.4-1;"; empty:
#                       the driver's default, and no second pass)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
readonly BUILD_DIR="${ODBC_INDEX_BUILD_DIR:-$ROOT/build-tests}"
readonly JOBS="${ODBC_INDEX_TEST_JOBS:-$(nproc)}"
readonly TEST_TIMEOUT="${ODBC_INDEX_TEST_TIMEOUT:-300}"
readonly CONTROL="$ROOT/scripts/test-servers.sh"
readonly STARTED=$SECONDS
# Read by test-servers.sh, here and in the servers that the tests start.
export ODBC_INDEX_TEST_POSTGRESQL_OPTIONS="${ODBC_INDEX_TEST_POSTGRESQL_OPTIONS-Protocol=7.4-1;}"
# The second pass: every test of these executables that uses PostgreSQL.
readonly DEFAULT_PROTOCOL_TESTS='^(database_tests|backend_tests|plugin_tests)\..*(PostgreSQL|ServerRestart|NoticeTest)'

say() { echo "run-tests: $*"; }

folder=""
child=""
watchdog=""
# What a green run did, for its last line; each step adds its part.
summary=()

# Stops what this run started: the running step's process group, the
# servers, their folder and the watchdog. Runs once, on any exit.
cleanup() {
  local status=$?
  # Nothing may cut the cleanup short: not a second signal, not a failing
  # command, not a closed pipe (Ctrl-C also ends a "| tee" reading our output).
  trap '' INT TERM HUP PIPE
  set +e
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -TERM -- "-$child" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 -- "-$child" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$child" 2>/dev/null || true
  fi
  if [ -n "$folder" ]; then
    bash "$CONTROL" stop "$folder" || status=1
    rm -rf "$folder"
  fi
  if [ -n "$watchdog" ]; then
    kill "$watchdog" 2>/dev/null || true
  fi
  if [ "$status" -eq 0 ] && [ ${#summary[@]} -gt 0 ]; then
    local IFS=";"
    say "all green in $((SECONDS - STARTED)) s:${summary[*]}"
  else
    say "finished in $((SECONDS - STARTED)) s with status $status"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# "N passed, M skipped as not applicable" from the log of a ctest run that
# passed: ctest counts a skipped test (GTEST_SKIP, a fuzz target that could
# not be built) among the passed ones and lists it as "did not run".
count_tests() {
  local total skipped
  total="$(sed -n 's/.* tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$1" | tail -1)"
  skipped="$(grep -c '(Skipped)$' "$1" || true)"
  echo "$((${total:-0} - skipped)) passed, $skipped skipped as not applicable"
}

# Runs one step in a process group of its own and waits for it; waiting in
# the background lets a signal to this script interrupt the step at once.
run_step() {
  setsid "$@" &
  child=$!
  [ -z "$folder" ] || echo "$child" >"$folder/step.pgid"
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}

# Sanitizers: stop at the first error, with a stack trace. Leaks that start in
# a third-party ODBC driver are suppressed in lsan.supp; ours never are.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"

bash "$ROOT/scripts/install-dependencies.sh"

say "building in $BUILD_DIR (Debug, sanitizers on)"
run_step cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DODBC_INDEX_SANITIZE=ON \
  -DODBC_INDEX_BUILD_TESTS=ON -DODBC_INDEX_WARNINGS_AS_ERRORS=ON
run_step cmake --build "$BUILD_DIR" -j "$(nproc)"

folder="$(mktemp -d "${TMPDIR:-/tmp}/odbc-index-servers-XXXXXX")"
# Should this script die without running cleanup (SIGKILL), the watchdog
# ends the tests and stops the servers once it is gone.
setsid bash -c '
  while kill -0 "$1" 2>/dev/null; do sleep 1; done
  [ -s "$3/step.pgid" ] && kill -KILL -- "-$(cat "$3/step.pgid")" 2>/dev/null
  bash "$2" stop "$3"; rm -rf "$3"' watchdog "$$" "$CONTROL" "$folder" </dev/null >/dev/null 2>&1 &
watchdog=$!

bash "$CONTROL" start "$folder"
# shellcheck disable=SC1091
source "$folder/env.sh"
export ODBC_INDEX_REQUIRE_DATABASES=1
# Test files land in the servers' folder, removed with it even after a crash.
export TMPDIR="$folder/tmp"
mkdir -p "$TMPDIR"

say "running tests: ${JOBS} at once, at most ${TEST_TIMEOUT} s each"
run_step ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error \
  -j "$JOBS" --timeout "$TEST_TIMEOUT" --output-log "$folder/main-run.out" "$@"
summary+=(" tests $(count_tests "$folder/main-run.out")")

if [ $# -eq 0 ] && [ -n "$ODBC_INDEX_TEST_POSTGRESQL_OPTIONS" ]; then
  # env.sh ends the PostgreSQL connection string with the options.
  default_protocol="${ODBC_INDEX_TEST_POSTGRESQL%"$ODBC_INDEX_TEST_POSTGRESQL_OPTIONS"}"
  [ "$default_protocol" != "$ODBC_INDEX_TEST_POSTGRESQL" ] || { say "no options to take off the PostgreSQL connection string"; exit 1; }
  say "running the database, back-end and plug-in tests on PostgreSQL again, with psqlODBC's default protocol"
  # LastTest.log keeps the main run (its [figures] lines); this pass's log
  # goes beside it.
  logs="$BUILD_DIR/Testing/Temporary"
  cp "$logs/LastTest.log" "$folder/main-run.log"
  pass=0
  run_step env ODBC_INDEX_TEST_POSTGRESQL="$default_protocol" ODBC_INDEX_TEST_POSTGRESQL_OPTIONS= \
    ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error \
    -j "$JOBS" --timeout "$TEST_TIMEOUT" -R "$DEFAULT_PROTOCOL_TESTS" \
    --output-log "$folder/default-protocol.out" || pass=$?
  mv "$logs/LastTest.log" "$logs/DefaultProtocolTest.log"
  cp "$folder/main-run.log" "$logs/LastTest.log"
  [ "$pass" -eq 0 ] || exit "$pass"
  summary+=(" PostgreSQL again with psqlODBC's default protocol $(count_tests "$folder/default-protocol.out")")
fi

# The benchmarks at tiny sizes, against the same servers: they must build,
# run and give the answers they expect; no figure is judged.
say "running the benchmarks in quick mode"
run_step bash "$ROOT/scripts/run-benchmarks.sh" --quick --build-dir "$BUILD_DIR"
summary+=(" benchmarks run at tiny sizes, their answers checked (no figure is judged)")
