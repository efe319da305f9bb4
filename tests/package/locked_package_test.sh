#!/bin/sh
# The locked build's package: a build folder of its own beside this one,
# configured with MODULE_LOCKED_SERVER_PARAMETERS=ON and the same compiler,
# built, and checked as every package is (package_test.sh: its own name
# module-locked among the rest).
#   locked_package_test.sh SOURCE_DIR BUILD_DIR STANDIN_PROGRAM|- [CMAKE_ARG...]
set -eu
src=$1
build=$2
standin=$3
shift 3
locked="$build/package-locked"
cmake -S "$src" -B "$locked" -DMODULE_LOCKED_SERVER_PARAMETERS=ON -DMODULE_BUILD_TESTS=OFF "$@" \
  >"$build/package-locked.log" 2>&1 || { cat "$build/package-locked.log"; echo "FAIL: configure"; exit 1; }
cmake --build "$locked" -j2 >>"$build/package-locked.log" 2>&1 ||
  { tail -40 "$build/package-locked.log"; echo "FAIL: build"; exit 1; }
exec sh "$(dirname "$0")/package_test.sh" "$locked" "$standin"
