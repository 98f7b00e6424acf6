#!/usr/bin/env bash
# Sets up, builds and starts the librarian on a library (default:
# inserts.lib in the current directory).  Arguments go to velk.
#
# Only what the librarian needs is installed (a compiler, cmake) and built
# (the libraries and velk, no tests), in a build directory of its own
# (build-librarian, or VELK_START_BUILD), so that it never shares a cache
# with the test build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" build
build=${VELK_START_BUILD:-$here/build-librarian}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target velk_host >/dev/null
# The librarian runs from an installed copy in the build directory: a
# build tree's run path ends in an empty entry (room that cmake keeps for
# rewriting it at installation), which the dynamic loader reads as the
# current directory, so a library planted where the user works would be
# loaded.  Installed, the run path is only the libraries' own directory.
cmake --install "$build" --prefix "$build/prefix" >/dev/null
exec "$build/prefix/bin/velk" "$@"
