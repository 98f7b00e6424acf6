#!/usr/bin/env bash
# Sets up, builds and starts the librarian on a library (default:
# inserts.lib in the current directory).  Arguments go to velk.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build" -j "$jobs" >/dev/null
exec "$here/build/bin/velk" "$@"
