#!/usr/bin/env bash
# The demonstration: installs what is missing, builds the plug-in and the
# stand-in host (release, no sanitizers), and runs the main job: the stand-in
# host loads the plug-in, stores a synthetic set of patients, studies, series
# and instances, runs lookups, pages the change log, deletes a patient and
# prints a summary with timings.
#
#   bash scripts/run-demo.sh [demo options...]
#
# Without options the index is an SQLite file in a fresh work folder, through
# the SQLite ODBC driver (nothing to start). Options go to the demo command:
#   --configuration FILE   a JSON configuration with an "Odbc" section
#                          (Configuration/*.json are examples)
#   --patients N --studies N --series N --instances N   the size of the set
#   --threads N            host threads storing in parallel (default: 1)
#   --page-size N          changes per page of the change log
#   --verbose 1            also the plug-in's INFO lines (every statement)
#
# ODBC_INDEX_DEMO_BUILD_DIR          build folder (default: build in the repository)
# ODBC_INDEX_DEMO_WORK_DIR           work folder, kept afterwards (default: a temporary one,
#                                    which the demo removes at the end and says so)
# ODBC_INDEX_DEMO_CONNECTION_STRING  replaces the configuration's connection string
#
# The demo works in its work folder (a relative SQLite file of a configuration
# lands there) and its summary says where the data is and whether it is kept.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
readonly BUILD_DIR="${ODBC_INDEX_DEMO_BUILD_DIR:-$ROOT/build}"
readonly HOST_PROGRAM="$BUILD_DIR/Tests/Host/Program/velmora-standin-host"
readonly PLUGIN="$BUILD_DIR/Odbc/Plugins/libodbc-index.so"

say() { echo "run-demo: $*"; }

# A configuration path is made absolute: the job runs in its work folder.
arguments=()
while [ $# -gt 0 ]; do
  if [ "$1" = --configuration ] && [ $# -ge 2 ]; then
    [ -r "$2" ] || { say "cannot read the configuration $2"; exit 2; }
    arguments+=("$1" "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")")
    shift 2
  else
    arguments+=("$1")
    shift
  fi
done

bash "$ROOT/scripts/install-dependencies.sh"

say "building in $BUILD_DIR (Release)"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DODBC_INDEX_SANITIZE=OFF \
  -DODBC_INDEX_BUILD_TESTS=OFF -DODBC_INDEX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target odbc-index velmora-standin-host

if [ -n "${ODBC_INDEX_DEMO_WORK_DIR:-}" ]; then
  arguments=(--work-folder "$ODBC_INDEX_DEMO_WORK_DIR" ${arguments[@]+"${arguments[@]}"})
else
  say "the work folder is temporary; ODBC_INDEX_DEMO_WORK_DIR=DIR keeps one"
fi

"$HOST_PROGRAM" demo --plugin "$PLUGIN" ${arguments[@]+"${arguments[@]}"}
