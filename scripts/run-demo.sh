#!/usr/bin/env bash
# The demonstration: installs what is missing, builds the library (release, no
# sanitizers) and runs the stand-in host on the embedded default, an SQLite
# index file reached through the SQLite ODBC driver, with no server.
#
#   bash scripts/run-demo.sh
#
# ODBC_INDEX_DEMO_BUILD_DIR  build folder (default: build in the repository)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly ROOT
readonly BUILD_DIR="${ODBC_INDEX_DEMO_BUILD_DIR:-$ROOT/build}"
# The stand-in host that loads the plug-in; its name is a guess until that
# program exists (Tests/Host).
readonly DEMO_BINARY="$BUILD_DIR/Tests/Host/velmora-standin-host"

say() { echo "run-demo: $*"; }

bash "$ROOT/scripts/install-dependencies.sh"

say "building in $BUILD_DIR (Release)"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DODBC_INDEX_SANITIZE=OFF \
  -DODBC_INDEX_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"

work="$(mktemp -d "${TMPDIR:-/tmp}/odbc-index-demo-XXXXXX")"
trap 'rm -rf "$work"' EXIT
readonly CONNECTION_STRING="Driver={SQLite3};Database=$work/index.db;"
readonly DEMO_COMMAND=("$DEMO_BINARY")

say "demonstration: ${DEMO_COMMAND[*]}"
say "  in $work, index: $CONNECTION_STRING"
if [ ! -x "$DEMO_BINARY" ]; then
  say "the stand-in host is not built yet ($DEMO_BINARY): nothing to run"
  exit 0
fi
cd "$work"
ODBC_INDEX_DEMO_CONNECTION_STRING="$CONNECTION_STRING" "${DEMO_COMMAND[@]}"
