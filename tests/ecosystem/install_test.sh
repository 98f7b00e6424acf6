# install_test.sh -- cmake --install into a prefix, then the tree moved
# elsewhere: what is installed (and nothing more), the shared libraries'
# names and links, no absolute paths, the installed host and Python module,
# and the C host example and the C++ consumer built against the moved tree
# through the CMake package and through pkg-config.
source "$VELK_TESTS/common.sh"

install_velk "$scratch/stage"
mv "$scratch/stage" "$scratch/prefix"
prefix=$scratch/prefix

# --- What is installed -------------------------------------------------------
# (lib/python3.X/site-packages, for the Python 3 that the build found.)
listing() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
[ "$(listing "$prefix/bin")" = velk ] || fail "bin holds $(listing "$prefix/bin")"
[ "$(listing "$prefix/include" | tr '\n' ' ')" = "vantor.h velk.f90 velk.h " ] ||
  fail "include holds $(listing "$prefix/include")"
cat >expected-lib <<'LIST'
cmake/velk/velkConfig.cmake
cmake/velk/velkConfigVersion.cmake
cmake/velk/velkTargets-CONFIG.cmake
cmake/velk/velkTargets.cmake
libvantor.so
libvantor.so.1
libvantor.so.1.0.0
libvelk.so
libvelk.so.1
libvelk.so.1.0.0
pkgconfig/velk.pc
python3.X/site-packages/velk/__init__.py
python3.X/site-packages/velk/_errors.py
python3.X/site-packages/velk/_library.py
python3.X/site-packages/velk/_session.py
python3.X/site-packages/velk/_text.py
LIST
listing "$prefix/lib" | sed -e 's/velkTargets-[a-z]*\.cmake/velkTargets-CONFIG.cmake/' \
  -e 's|^python3\.[0-9]*/|python3.X/|' >actual-lib
same_text expected-lib actual-lib
for f in share/man/man1/velk.1 share/bash-completion/completions/velk share/doc/velk/hosts.md \
  share/doc/velk/expand.md share/doc/velk/interchange.md share/doc/velk/python.md \
  share/doc/velk/examples/c-host/host.c \
  share/doc/velk/examples/fortran-host/host.f90 share/doc/velk/examples/inserts/samples.txt; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# The SONAME links, and the run path by which libvelk finds libvantor.
for lib in velk vantor; do
  [ "$(readlink "$prefix/lib/lib$lib.so")" = "lib$lib.so.1" ] || fail "lib$lib.so link"
  [ "$(readlink "$prefix/lib/lib$lib.so.1")" = "lib$lib.so.1.0.0" ] || fail "lib$lib.so.1 link"
  readelf -d "$prefix/lib/lib$lib.so.1.0.0" | grep -q "(SONAME).*\[lib$lib.so.1\]" ||
    fail "lib$lib has no SONAME lib$lib.so.1"
done
readelf -d "$prefix/lib/libvelk.so.1.0.0" | grep -q 'R.*PATH.*\[\$ORIGIN\]' || fail "libvelk run path"

# Nothing installed names the place it was installed to or built in.
if grep -rIl -e "$scratch/stage" -e "$VELK_BUILD" -e "$VELK_SOURCE" "$prefix"; then
  fail "the files above hold an absolute path"
fi

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
version=$(pkg-config --modversion velk)
[ "$("$prefix/bin/velk" --version)" = "velk $version" ] || fail "the installed velk --version"

# --- The C host example ------------------------------------------------------
cp -r "$VELK_SOURCE/examples/c-host" c-src
configure c-src c-cmake -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror"
build c-cmake
make -s -C c-src CC="$CC" CFLAGS="-O2 -Wall -Wextra -pedantic -Werror" >/dev/null

# Both builds give the same session on a new library, and the installed
# velk files the same inserts into a byte-identical library.
for how in cmake pkg-config; do
  mkdir "run-$how"
  exe=$scratch/c-cmake/c-host
  [ "$how" = pkg-config ] && exe=$scratch/c-src/c-host
  (cd "run-$how" && echo Y | "$exe" demo.lib "$samples" letter sign script >session.out) ||
    fail "c-host ($how) failed"
  same_text "$VELK_TESTS/c-host.expected" "run-$how/session.out"
done
mkdir run-velk
(cd run-velk && "$prefix/bin/velk" demo.lib -s "$samples" -c 'INI 20' -c Y \
  -c 'ADD LETTER' -c 'ADD SIGN' -c 'ADD SCRIPT' >/dev/null) || fail "velk session"
cmp run-cmake/demo.lib run-velk/demo.lib || fail "c-host and velk made different libraries"

# --- The Python module ---------------------------------------------------------
# Imported from the moved prefix, it reads the library through the
# installed velk.
python_dir=$(echo "$prefix"/lib/python3.*/site-packages)
(cd run-velk && PYTHONPATH=$python_dir VELK_PROGRAM=$prefix/bin/velk PYTHONDONTWRITEBYTECODE=1 python3 -c '
import velk
with velk.Library("demo.lib") as lib:
    print(velk.__file__, *lib.names(), *lib.get("SIGN"), sep="\n")' >python.out) ||
  fail "the installed Python module: $(cat run-velk/python.out)"
printf '%s\n' "$python_dir/velk/__init__.py" LETTER SIGN SCRIPT 'WITH KIND REGARDS,' \
  'THE INSERT LIBRARIAN' >python.expected
same_text python.expected run-velk/python.out

# --- The C++ consumer ----------------------------------------------------------
configure "$VELK_TESTS/cxx-consumer" cxx-cmake -DCMAKE_PREFIX_PATH="$prefix"
build cxx-cmake
mkdir run-cxx-cmake
(cd run-cxx-cmake && "$scratch/cxx-cmake/consumer") || fail "consumer (CMake) failed"

# shellcheck disable=SC2046  # the flags are words
"$CXX" -std=c++20 -Wall -Wextra -pedantic -Werror -DVELK_EXPECTED_VERSION="\"$version\"" \
  $(pkg-config --cflags velk) -o cxx-pc "$VELK_TESTS/cxx-consumer/consumer.cpp" \
  $(pkg-config --libs velk) -Wl,-rpath,"$(pkg-config --variable=libdir velk)"
mkdir run-cxx-pc
(cd run-cxx-pc && "$scratch/cxx-pc") || fail "consumer (pkg-config) failed"

# --- Versions the package accepts ------------------------------------------------
# The same major version, not newer than this one.
for wanted in 1 1.0 1.0.0 0.9 1.1 2.0; do
  case $wanted in 1 | 1.0 | 1.0.0) want=accepted ;; *) want=refused ;; esac
  got=refused
  "$CMAKE" -S "$VELK_TESTS/cxx-consumer" -B cxx-cmake -DVELK_WANTED="$wanted" \
    >/dev/null 2>&1 && got=accepted
  [ "$got" = "$want" ] || fail "find_package(velk $wanted) was $got"
done
pkg-config --atleast-version=1.0 velk || fail "pkg-config: velk >= 1.0"
! pkg-config --atleast-version=1.1 velk || fail "pkg-config: velk >= 1.1"
echo "install: ok"
