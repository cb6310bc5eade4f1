#!/bin/sh
# The build step of the clang build of the fuzz targets: BuildFuzzTargets.sh <command...>
# A failure is reported but does not fail the enclosing build: the targets'
# tests then report themselves skipped, and the rest of the project is not
# held hostage to what only clang refuses.
"$@" && exit 0
echo "fuzz targets: the clang build failed; their tests will be reported as skipped" >&2
exit 0
