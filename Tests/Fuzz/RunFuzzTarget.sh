#!/bin/sh
# Runs one fuzz target for ctest: RunFuzzTarget.sh <target> <libFuzzer options...>
# A target that could not be built (no clang build here) is reported as
# skipped (77), with the reason; the bounded random tests of its properties
# run in every build anyway.
target="$1"
shift
if [ ! -x "$target" ]; then
  echo "fuzz target $target was not built (the clang build of the fuzz targets failed or did not run)"
  exit 77
fi
exec "$target" "$@"
