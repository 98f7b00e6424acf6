# common.sh -- shared by the ecosystem test scripts: strict mode, a fresh
# scratch directory that is removed at the end, and small helpers.
#
# The scripts get from ctest: VELK_BUILD (the build tree), VELK_SOURCE,
# VELK_TESTS (this folder), CMAKE, CMAKE_GENERATOR, CC and CXX.
set -euo pipefail
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH MAKEFLAGS

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-eco.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

samples=$VELK_SOURCE/examples/inserts/samples.txt

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# same_text EXPECTED ACTUAL: the two files are equal (a diff if not).
same_text() {
  diff -u "$1" "$2" >&2 || fail "$2 differs from $1"
}

# install_velk PREFIX: cmake --install of the build tree into PREFIX.
install_velk() {
  "$CMAKE" --install "$VELK_BUILD" --prefix "$1" >/dev/null
}

# configure SOURCE BUILD [ARGS...]: a small project with our compilers.
configure() {
  local src=$1 bin=$2
  shift 2
  "$CMAKE" -S "$src" -B "$bin" -G "$CMAKE_GENERATOR" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" "$@" >"$bin.log" 2>&1 ||
    { cat "$bin.log" >&2; return 1; }
}

# build BUILD: builds a configured project, showing its output on failure.
build() {
  "$CMAKE" --build "$1" -j 2 >"$1.build.log" 2>&1 || { cat "$1.build.log" >&2; return 1; }
}

# Strips the blanks that pad 80-column lines.
unpad() {
  sed 's/ *$//' "$@"
}
