#!/usr/bin/env bash
# Installs what a task needs, when it is missing, with Debian's apt-get:
#
#   scripts/setup.sh [build|test|fuzz|bench]...      (default: build)
#
#   build   what the librarian needs: a C and C++ compiler, cmake, make,
#           libedit-dev (its line editor at a terminal; with it libedit2,
#           which the session loads and the tests drive)
#   test    build, and what the test suite needs: GoogleTest, gfortran,
#           pkg-config, the Debian package tools (dpkg-dev, debhelper,
#           lintian), file, groff, python3 (it reads the JSON of --json),
#           strace (the order of the host's syncs)
#   fuzz    build, and clang with its fuzzer and sanitizer run times
#   bench   build, and Google Benchmark, gfortran and SQLite (its shell and
#           library: the benchmark's alternative store, never the product's)
#
# It never waits for a password or a question: as root it runs apt-get,
# otherwise it tries sudo -n (which fails rather than asks).  When it cannot
# install, it prints the command that would, and exits 1.
set -euo pipefail

need=()
# want PACKAGE: PACKAGE is missing (the caller's test said so).
want() { need+=("$1"); }
have() { command -v "$1" >/dev/null 2>&1; }

build_needs() {
  have cmake || want cmake
  have make || want make
  have cc || have gcc || want gcc
  have c++ || have g++ || want g++
  [ -f /usr/include/histedit.h ] || want libedit-dev
}

test_needs() {
  have gfortran || want gfortran
  have pkg-config || want pkg-config
  [ -f /usr/include/gtest/gtest.h ] || want libgtest-dev
  [ -f /usr/include/gmock/gmock.h ] || want libgmock-dev
  have readelf || want binutils
  have file || want file
  have groff || want groff-base
  have python3 || want python3
  have dpkg-deb || want dpkg
  have dpkg-buildpackage || want dpkg-dev
  have dh || want debhelper
  have lintian || want lintian
  have strace || want strace
}

fuzz_needs() {
  have clang++ || want clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    want libclang-rt-dev
}

bench_needs() {
  have gfortran || want gfortran
  [ -f /usr/include/benchmark/benchmark.h ] || want libbenchmark-dev
  [ -f /usr/include/sqlite3.h ] || want libsqlite3-dev
  have sqlite3 || want sqlite3
}

[ $# -eq 0 ] && set -- build
build_needs
for task in "$@"; do
  case $task in
    build) ;;
    test) test_needs ;;
    fuzz) fuzz_needs ;;
    bench) bench_needs ;;
    *) echo "setup: unknown task '$task' (build, test, fuzz or bench)" >&2; exit 2 ;;
  esac
done

[ ${#need[@]} -eq 0 ] && exit 0
# One name once, in the order first wanted.
mapfile -t need < <(printf '%s\n' "${need[@]}" | awk '!seen[$0]++')

# Another apt-get at work (a second setup started beside this one, say)
# holds Debian's package lock: wait for it rather than fail.
apt_install() {
  echo "setup: installing ${need[*]}" >&2
  "$@" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null &&
    "$@" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
      "${need[@]}" >/dev/null </dev/null
}

if have apt-get; then
  if [ "$(id -u)" = 0 ]; then
    apt_install && exit 0
  elif have sudo && sudo -n true 2>/dev/null; then
    apt_install sudo -n && exit 0
  fi
  echo "setup: missing: ${need[*]}; install them with" >&2
  echo "  sudo apt-get install ${need[*]}" >&2
else
  echo "setup: missing (Debian package names): ${need[*]}; install them first" >&2
fi
exit 1
