#!/usr/bin/env bash
# The benchmark suite: ingest through the stand-in host against its bare-ODBC
# floor (1 to 16 host threads, resident memory), lookups, change-log pages and
# deletions on archives of 10^4 to 10^6 instances, and a prepared lookup
# through the database manager against bare ODBC. Writes BENCHMARKS.md.
#
#   bash scripts/run-benchmarks.sh [--quick] [--build-dir DIR] [--output FILE]
#                                  [--keep DIR | --report-only DIR]
#
# --quick        tiny sizes: every benchmark runs and checks its answers, none
#                is judged by time; for CI (well under 2 minutes). The report
#                goes to a temporary file unless --output is given.
# --build-dir    build there instead of build-benchmarks (RelWithDebInfo, no
#                sanitizers); the test command passes its own build.
# --output       where the report goes (default: BENCHMARKS.md at the root in
#                full mode).
# --keep         also keeps the programs' own outputs in DIR;
# --report-only  writes the report again from such a DIR, running nothing
#                (after an edit of Bench/Findings.md, the report's last part).
#
# When valgrind is installed and the build has no sanitizers, callgrind also
# counts the instructions and heap allocations of one stored instance on
# SQLite, ours and the floor's (the stored instances only: the toggle is the
# store function of each side).
#
# The servers: ODBC_INDEX_TEST_POSTGRESQL and ODBC_INDEX_TEST_MARIADB when set
# (the test command exports them); otherwise private servers are started with
# scripts/test-servers.sh and stopped on every way out. In full mode the SQLite
# files live on /dev/shm when it exists, as the servers run without fsync: the
# figures compare the work of the layers, not the disk's.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
readonly CONTROL="$ROOT/scripts/test-servers.sh"
readonly STARTED=$SECONDS

say() { echo "run-benchmarks: $*"; }

quick=0
build_dir="$ROOT/build-benchmarks"
build_type_given=0
output=""
keep=""
report_only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --build-dir) build_dir="$2"; build_type_given=1; shift ;;
    --output) output="$2"; shift ;;
    --keep) keep="$2"; shift ;;
    --report-only) report_only="$2"; shift ;;
    *) echo "usage: $0 [--quick] [--build-dir DIR] [--output FILE] [--keep DIR | --report-only DIR]" >&2
       exit 2 ;;
  esac
  shift
done

work="$(mktemp -d "${TMPDIR:-/tmp}/odbc-index-bench-XXXXXX")"
servers=""
shm=""

cleanup() {
  local status=$?
  trap '' INT TERM HUP PIPE
  set +e
  if [ -n "$servers" ]; then
    bash "$CONTROL" stop "$servers" || status=1
    rm -rf "$servers"
  fi
  [ -z "$shm" ] || rm -rf "$shm"
  rm -rf "$work"
  say "finished in $((SECONDS - STARTED)) s with status $status"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Sums the calls into malloc, calloc and realloc recorded in a callgrind
# output file (a function's name is written once, after "fn=" or "cfn=", then
# referred to by its number).
count_allocations() {
  awk '
    function name_of(reference,    id, rest) {
      if (!match(reference, /^\([0-9]+\)/)) { return reference }
      id = substr(reference, RSTART, RLENGTH)
      rest = substr(reference, RLENGTH + 2)
      if (rest != "") { names[id] = rest }
      return names[id]
    }
    /^fn=/ { name_of(substr($0, 4)); next }
    /^cfn=/ { callee = name_of(substr($0, 5)); next }
    /^calls=/ {
      if (callee == "malloc" || callee == "calloc" || callee == "realloc") {
        split(substr($0, 7), parts, " ")
        total += parts[1]
      }
    }
    END { print total + 0 }' "$1"
}

# The table of instructions and allocations per stored instance on SQLite:
# callgrind over a one-thread ingest of N instances by each side.
callgrind_counts() {
  local build="$1" instances="$2"
  if ! command -v valgrind >/dev/null 2>&1; then
    echo "(valgrind is not installed: no instruction counts)"
    return 0
  fi
  if grep -q '^ODBC_INDEX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "(a build with sanitizers: no instruction counts)"
    return 0
  fi

  local side store out log
  local -A instructions allocations
  for side in ours floor; do
    if [ "$side" = ours ]; then
      store='OdbcIndexBench::PluginSession::StoreInstance(*'
    else
      store='OdbcIndexBench::FloorWriter::StoreInstance(*'
    fi
    out="$work/callgrind.$side.out"
    log="$work/callgrind.$side.log"
    if ! valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$store" \
         "$build/Bench/ingest_benchmark" --databases=sqlite --only="$side" --rounds=1 \
         --instances="$instances" >"$log" 2>&1; then
      echo "callgrind of the $side side failed:" >&2
      tail -20 "$log" >&2
      return 1
    fi
    instructions[$side]=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$log" | tail -1)
    allocations[$side]=$(count_allocations "$out")
  done

  echo "### Instructions and heap allocations per stored instance (SQLite, callgrind)"
  echo
  echo "One thread, $instances instances per side on a new database, counted by \`valgrind --tool=callgrind\` from"
  echo "entering to leaving the function that stores one instance (ours: the stand-in host's transaction through"
  echo "the plug-in; the floor: its bare ODBC calls), the driver and the SQLite engine included; allocations are"
  echo "the calls to malloc, calloc and realloc. Ours prepares its fixed texts in its first transaction, the floor"
  echo "before it: about 450,000 instructions in all, 4,500 per instance in a run of 100 instances."
  echo
  echo "| | Instructions per instance | Heap allocations per instance |"
  echo "|---|---:|---:|"
  for side in ours floor; do
    # Thousands grouped: 835,797.
    echo "| $([ "$side" = ours ] && echo Ours || echo Floor) | $(awk -v n="${instructions[$side]}" -v d="$instances" '
      BEGIN {
        text = sprintf("%.0f", n / d); grouped = ""
        while (length(text) > 3) { grouped = "," substr(text, length(text) - 2) grouped; text = substr(text, 1, length(text) - 3) }
        print text grouped
      }') | $(awk -v n="${allocations[$side]}" -v d="$instances" 'BEGIN { printf "%.1f", n / d }') |"
  done
  echo "| Ours / floor | $(awk -v a="${instructions[ours]}" -v b="${instructions[floor]}" 'BEGIN { printf "%.3f", a / b }') | $(awk -v a="${allocations[ours]}" -v b="${allocations[floor]}" 'BEGIN { printf "%.2f", a / b }') |"
}

if [ -z "$report_only" ]; then
  # ---- Build
  targets=(odbc-index ingest_benchmark index_lookup_benchmark database_lookup_benchmark)
  if [ "$build_type_given" -eq 0 ] || [ ! -f "$build_dir/CMakeCache.txt" ]; then
    say "configuring $build_dir"
    cmake -S "$ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODBC_INDEX_BUILD_TESTS=ON >/dev/null
  fi
  say "building ${targets[*]} in $build_dir"
  cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}" >/dev/null

  # ---- Servers
  if [ -z "${ODBC_INDEX_TEST_POSTGRESQL:-}" ] && [ -z "${ODBC_INDEX_TEST_MARIADB:-}" ]; then
    servers="$(mktemp -d /tmp/odbc-index-bench-servers-XXXXXX)"
    bash "$CONTROL" start "$servers"
    # shellcheck disable=SC1091
    source "$servers/env.sh"
  fi
  export ODBC_INDEX_TEST_POSTGRESQL ODBC_INDEX_TEST_MARIADB

  if [ "$quick" -eq 0 ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    shm="$(mktemp -d /dev/shm/odbc-index-bench-XXXXXX)"
    export TMPDIR="$shm"
  else
    mkdir -p "$work/tmp"
    export TMPDIR="$work/tmp"
  fi

  # ---- Run
  # The share of CPU time the hypervisor gave to other guests, over the run:
  # on a shared virtual machine it explains most of the drift between runs.
  cpu_times() { awk '/^cpu / { print $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9, $9 }' /proc/stat; }
  read -r total_before steal_before < <(cpu_times)
  mode=()
  [ "$quick" -eq 0 ] || mode=(--quick)
  failed=0

  # Under the sanitizer build of the test command: the tests check leaks; here
  # LeakSanitizer's tracer now and then crashes at the exit of these processes
  # (many threads, three drivers), which would make CI flaky.
  if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
  fi

  say "ingest"
  "$build_dir/Bench/ingest_benchmark" "${mode[@]}" --markdown="$work/ingest.md" || failed=1

  say "instructions and allocations per stored instance (callgrind, SQLite)"
  callgrind_counts "$build_dir" "$([ "$quick" -eq 1 ] && echo 50 || echo 500)" >"$work/callgrind.md" || failed=1
  cat "$work/callgrind.md"

  say "lookups, change log, deletion"
  "$build_dir/Bench/index_lookup_benchmark" "${mode[@]}" --markdown="$work/archive.md" || failed=1

  say "prepared lookup through the database manager"
  if [ "$quick" -eq 1 ]; then
    manager_args=(--quick --benchmark_min_time=0.01 --benchmark_color=false)
  else
    manager_args=(--benchmark_repetitions=5 --benchmark_min_time=1 --benchmark_color=false)
  fi
  "$build_dir/Bench/database_lookup_benchmark" "${manager_args[@]}" >"$work/manager.txt" 2>&1 || failed=1
  cat "$work/manager.txt"


  {
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')"
    echo "quick=$quick"
    echo "build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build_dir/CMakeCache.txt")"
    echo "sqlite_files=$( [ -n "$shm" ] && echo tmpfs || echo "the temporary folder")"
    read -r total_after steal_after < <(cpu_times)
    echo "steal=$(awk -v t=$((total_after - total_before)) -v s=$((steal_after - steal_before)) \
                    'BEGIN { if (t > 0) printf "%.0f %%", 100 * s / t; else print "?" }') of the CPU time, over the run"
  } >"$work/run-info"
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp "$work/ingest.md" "$work/callgrind.md" "$work/archive.md" "$work/manager.txt" "$work/run-info" "$keep/"
  fi
else
  cp "$report_only/ingest.md" "$report_only/archive.md" "$report_only/manager.txt" "$report_only/run-info" "$work/"
  # Kept by runs that had this step.
  cp "$report_only/callgrind.md" "$work/" 2>/dev/null || : >"$work/callgrind.md"
  failed=0
fi

info() { sed -n "s/^$1=//p" "$work/run-info"; }
quick="$(info quick)"

# ---- Report
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "?"; }
{
  echo "# Benchmarks"
  echo
  if [ "$quick" -eq 1 ]; then
    echo "**Quick run (CI): tiny sizes, the figures mean nothing.**"
    echo
  fi
  echo "Generated by \`scripts/run-benchmarks.sh\` on $(info date), commit \`$(info commit)\`."
  echo
  echo "## Machine"
  echo
  echo "| | |"
  echo "|---|---|"
  echo "| CPU | $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores ($(lscpu | sed -n 's/^Hypervisor vendor: *//p' | head -1) guest) |"
  [ -z "$(info steal)" ] || echo "| Stolen by the hypervisor | $(info steal) |"
  echo "| Memory | $(free -g | awk '/^Mem:/ {print $2 " GiB"}') |"
  echo "| System | $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r) |"
  echo "| Compiler | $(c++ --version | head -1), build type $(info build_type) |"
  echo "| unixODBC | $(version_of unixodbc) |"
  echo "| SQLite | libsqlite3 $(version_of libsqlite3-0), driver libsqliteodbc $(version_of libsqliteodbc); files on $(info sqlite_files) |"
  echo "| PostgreSQL | server $(version_of postgresql-15), psqlODBC $(version_of odbc-postgresql); fsync=off, synchronous_commit=off, other settings default |"
  echo "| MariaDB | server $(version_of mariadb-server), Connector/ODBC $(version_of odbc-mariadb); innodb_buffer_pool_size=128M, innodb_flush_log_at_trx_commit=2 |"
  echo
  echo "Every server runs on this machine and is reached over TCP on 127.0.0.1; all isolation is"
  echo "the library's (serializable). The machine is a shared virtual machine: figures vary from one"
  echo "run to the next (the round trip to PostgreSQL alone ranged from about 50 to 300 µs over a day);"
  echo "each comparison alternates its two sides within one run."
  echo
  cat "$work/ingest.md"
  echo
  if [ -s "$work/callgrind.md" ]; then
    cat "$work/callgrind.md"
    echo
  fi
  cat "$work/archive.md"
  echo
  echo "## A prepared lookup by key through the database manager"
  echo
  echo "\`database_lookup_benchmark\` (Google Benchmark): one cached statement through the manager against"
  echo "the same statement through bare ODBC, on a table of 100,000 rows."
  echo
  echo '```'
  # With repetitions only the medians, otherwise the one run of each.
  plain="$(sed 's/\x1b\[[0-9;]*m//g' "$work/manager.txt" | grep -E "^(Lookup|[A-Za-z]+: manager)" || true)"
  if grep -q "_median" <<<"$plain"; then
    grep -E "_median|manager /" <<<"$plain"
  else
    echo "$plain"
  fi
  echo '```'
  echo
  cat "$ROOT/Bench/Findings.md"
} >"$work/BENCHMARKS.md"

if [ -z "$output" ] && [ "$quick" -eq 0 ]; then
  output="$ROOT/BENCHMARKS.md"
fi
if [ -n "$output" ]; then
  cp "$work/BENCHMARKS.md" "$output"
  say "report written to $output"
fi

[ "$failed" -eq 0 ] || say "a benchmark failed"
exit "$failed"
