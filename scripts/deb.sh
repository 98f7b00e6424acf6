#!/usr/bin/env bash
# Makes the Debian packages of velk and checks them with lintian.
#
#   scripts/deb.sh [OUT_DIR]          (default build-deb)
#
# The tree is copied (build directories and .git left out) and built there
# with dpkg-buildpackage -b, so that the source tree stays clean; the
# packages libvelk1, libvantor1, libvelk-dev and velk land in OUT_DIR with
# the build's .changes and .buildinfo.  lintian must report no error and no
# warning.  Setup: scripts/setup.sh test installs what this needs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$here/build-deb}" && cd "${1:-$here/build-deb}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/velk"
tar -C "$here" --exclude='./build*' --exclude=./.git --exclude='./obj-*' --exclude=./debian/tmp -cf - . |
  tar -C "$work/velk" -xf -
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
(cd "$work/velk" &&
  DEB_BUILD_OPTIONS="nocheck noddebs parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) ||
  { tail -60 "$work/build.log" >&2; echo "deb: dpkg-buildpackage failed" >&2; exit 1; }

rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
lintian --fail-on error,warning --tag-display-limit 0 "$out"/*.deb ||
  { echo "deb: lintian found errors or warnings" >&2; exit 1; }
ls "$out"/*.deb
