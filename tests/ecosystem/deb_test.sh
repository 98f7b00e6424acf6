# deb_test.sh -- the Debian packages, made by scripts/deb.sh from a copy of
# the source tree as a packager makes them (lintian clean of errors and
# warnings is part of that script): the five packages and their control
# fields, what each holds, and then, in a throwaway root, each installed
# with dpkg (which checks the computed Depends), used -- the librarian, a C
# host through pkg-config and through the CMake package, the Python
# module -- and removed.
source "$VELK_TESTS/common.sh"

command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null && command -v lintian >/dev/null ||
  fail "dpkg-buildpackage, debhelper and lintian are needed (scripts/setup.sh test installs them)"

bash "$VELK_SOURCE/scripts/deb.sh" "$scratch/packages" >deb.log 2>&1 ||
  { cat deb.log >&2; fail "scripts/deb.sh failed"; }
arch=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(sed -n 's/^#define VELK_VERSION_STRING "\(.*\)"$/\1/p' "$VELK_SOURCE/include/velk.h")
# The Python module is the one package for every architecture.
arch_of() { if [ "$1" = python3-velk ]; then echo all; else echo "$arch"; fi; }
deb() { echo "$scratch/packages/${1}_${version}_$(arch_of "$1").deb"; }
packages=(libvantor1 libvelk1 libvelk-dev velk python3-velk)
(cd packages && ls ./*.deb) | sed 's|^\./||' | sort >made
printf '%s\n' "${packages[@]}" | while read -r p; do basename "$(deb "$p")"; done | sort >wanted
same_text wanted made

# --- Control fields ------------------------------------------------------------
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in "${packages[@]}"; do
  [ "$(field "$p" Package)" = "$p" ] && [ "$(field "$p" Version)" = "$version" ] &&
    [ "$(field "$p" Architecture)" = "$(arch_of "$p")" ] || fail "$p: Package, Version or Architecture"
  [ -n "$(field "$p" Maintainer)" ] && [ -n "$(field "$p" Description)" ] || fail "$p: no Maintainer or Description"
done
# Multi-Arch: the libraries and the development files are co-installable
# for several architectures; the librarian serves any.
for row in libvantor1:same libvelk1:same libvelk-dev:same velk:foreign python3-velk:foreign; do
  [ "$(field "${row%%:*}" Multi-Arch)" = "${row#*:}" ] || fail "${row%%:*}: Multi-Arch $(field "${row%%:*}" Multi-Arch)"
done
# Depends as dpkg-shlibdeps computed them: versioned, the C library's
# included, and each library package for what links with it.
depends_on() { # PACKAGE PATTERN
  field "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qx "$2" || fail "$1 Depends: $(field "$1" Depends)"
}
depends_on velk 'libvelk1 (>= [0-9.]*)'
depends_on velk 'libc6 (>= 2\.[0-9]*)'
depends_on libvelk1 'libvantor1 (>= [0-9.]*)'
depends_on libvelk1 'libc6 (>= 2\.[0-9]*)'
# The line editor, which the session loads only at a terminal, so that no
# link tells dpkg-shlibdeps of it.
depends_on velk 'libedit2'
# Neither the library nor the librarian loads the C++ run time.
for p in libvelk1 velk; do
  if field "$p" Depends | grep -q 'libstdc++\|libgcc'; then fail "$p Depends: $(field "$p" Depends)"; fi
done
depends_on libvelk-dev "libvelk1 (= $version)"
depends_on libvelk-dev "libvantor1 (= $version)"
# The module runs the librarian of its version or a later one.
depends_on python3-velk "velk (>= $version)"
depends_on python3-velk 'python3:any (>= 3\.[0-9]*~)'
# A library package declares its library to dpkg with a >= dependency (a
# host built against one version works with any later one of the same
# SONAME), and has ldconfig run by trigger, not by a script.
for lib in velk vantor; do
  [ "$(dpkg-deb -I "$(deb "lib${lib}1")" shlibs)" = "lib$lib 1 lib${lib}1 (>= $version)" ] ||
    fail "lib${lib}1 shlibs: $(dpkg-deb -I "$(deb "lib${lib}1")" shlibs)"
  dpkg-deb -I "$(deb "lib${lib}1")" triggers | grep -qx 'activate-noawait ldconfig' || fail "lib${lib}1: no ldconfig trigger"
done

# --- What each package holds ---------------------------------------------------
# PACKAGE FILE...: the package's files and links are exactly these (a
# directory of files stands for all of them), under /usr.
holds() {
  local p=$1
  shift
  dpkg-deb -c "$(deb "$p")" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' |
    sed -E 's|^(usr/share/doc/libvelk-dev/examples)/.*|\1/|' | sort -u >"$p.contents"
  printf '%s\n' "$@" "usr/share/doc/$p/changelog.gz" "usr/share/doc/$p/copyright" | sort -u >"$p.wanted"
  same_text "$p.wanted" "$p.contents"
}
lib=usr/lib/$triplet
holds libvantor1 "$lib/libvantor.so.1" "$lib/libvantor.so.1.0.0" usr/share/lintian/overrides/libvantor1
holds libvelk1 "$lib/libvelk.so.1" "$lib/libvelk.so.1.0.0"
holds libvelk-dev usr/include/velk.h usr/include/velk.f90 usr/include/vantor.h \
  "$lib/libvelk.so" "$lib/libvantor.so" "$lib/pkgconfig/velk.pc" \
  "$lib/cmake/velk/velkConfig.cmake" "$lib/cmake/velk/velkConfigVersion.cmake" \
  "$lib/cmake/velk/velkTargets.cmake" "$lib/cmake/velk/velkTargets-none.cmake" \
  usr/share/doc/libvelk-dev/hosts.md.gz usr/share/doc/libvelk-dev/examples/
velk_files=(usr/bin/velk usr/share/man/man1/velk.1.gz usr/share/doc/velk/expand.md.gz
  usr/share/doc/velk/interchange.md.gz)
# The completion script goes with the librarian when the build installs one.
install_velk "$scratch/stage"
[ ! -e "$scratch/stage/share/bash-completion/completions/velk" ] ||
  velk_files+=(usr/share/bash-completion/completions/velk)
holds velk "${velk_files[@]}"
python=usr/lib/python3/dist-packages
holds python3-velk "$python/velk/__init__.py" "$python/velk/_errors.py" "$python/velk/_library.py" \
  "$python/velk/_session.py" "$python/velk/_text.py" usr/share/doc/python3-velk/python.md.gz

# The changelogs and the manual page are compressed as Debian has them,
# and the manual page is the source's.
dpkg -x "$(deb velk)" unpacked
zcat unpacked/usr/share/man/man1/velk.1.gz | cmp - "$VELK_SOURCE/docs/velk.1" || fail "velk.1.gz is not docs/velk.1"
zcat unpacked/usr/share/doc/velk/changelog.gz | head -1 | grep -q "^velk ($version)" ||
  fail "the changelog's first entry is not $version"

# --- Installed into a throwaway root, used, removed ----------------------------
# The root's dpkg database knows the system's packages that ours depend on
# (their records only), so that dpkg checks our Depends as on a real system.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/available"
for p in "${packages[@]}"; do field "$p" Depends; done | tr ',' '\n' | sed -E 's/^ *([^ :(]+).*/\1/' |
  sed '/^$/d' | sort -u | grep -vxF -f <(printf '%s\n' "${packages[@]}") >system-deps
while read -r p; do dpkg-query -s "$p"; echo; done <system-deps >"$root/var/lib/dpkg/status"
# The root has no shell: the maintainer scripts run outside it, on
# $DPKG_ROOT, as in a bootstrap of a new system.
dpkg_root() { dpkg --root="$root" --force-script-chrootless --log=/dev/null "$@" >>dpkg.log 2>&1; }
if [ "$(id -u)" = 0 ]; then
  # The librarian alone cannot be installed: it needs libvelk1.
  ! dpkg_root -i "$(deb velk)" || fail "velk installed without libvelk1"
  dpkg_root --purge velk || true
  dpkg_root -i "$(deb libvantor1)" "$(deb libvelk1)" "$(deb libvelk-dev)" "$(deb velk)" "$(deb python3-velk)" ||
    { cat dpkg.log >&2; fail "dpkg -i of the five packages into the root"; }
  for p in "${packages[@]}"; do
    dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${db:Status-Abbrev}' "$p" | grep -q '^ii' ||
      fail "$p is not installed in the root"
  done
else
  echo "deb: not root, so the packages are unpacked (dpkg -x), not installed" >&2
  for p in "${packages[@]}"; do dpkg -x "$(deb "$p")" "$root"; done
fi
export LD_LIBRARY_PATH=$root/$lib

# The librarian.
velk=$root/usr/bin/velk
[ "$("$velk" --version)" = "velk $version" ] || fail "velk --version from the root"
ldd "$velk" | grep -q "libvelk.so.1 => $root/$lib/libvelk.so.1" || fail "velk does not load the root's libvelk"
mkdir session
(cd session && "$velk" demo.lib -s "$samples" -c 'INI 10' -c Y -c 'ADD LETTER' -c 'ADD SIGN' \
  -c 'GET SIGN sign.txt' >session.out) || fail "velk session from the root: $(cat session/session.out)"
printf 'WITH KIND REGARDS,\nTHE INSERT LIBRARIAN\nEND\n' >sign.expected
unpad session/sign.txt >sign.unpadded
same_text sign.expected sign.unpadded

# The Python module, over the root's librarian (its byte code, written
# beside it by a Python run as root, goes with the package).
(cd session && PYTHONPATH=$root/$python VELK_PROGRAM=$velk PYTHONDONTWRITEBYTECODE='' python3 -c '
import velk
with velk.Library("demo.lib") as lib:
    print(velk.__file__, *lib.names(), *lib.get("SIGN"), sep="\n")' >python.out) ||
  fail "the Python module from the root: $(cat session/python.out)"
printf '%s\n' "$root/$python/velk/__init__.py" LETTER SIGN 'WITH KIND REGARDS,' 'THE INSERT LIBRARIAN' \
  >python.expected
same_text python.expected session/python.out
[ -d "$root/$python/velk/__pycache__" ] || fail "python3 wrote no byte code beside the module"

# velk.pc names plain system paths: no ../ in them, nothing printed for the
# system's own directories, and the root's when pkg-config looks there.
pc() { PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig pkg-config "$@" | xargs; }
[ "$(pc --modversion velk)" = "$version" ] || fail "pkg-config --modversion"
[ "$(pc --cflags --libs velk)" = "-lvelk" ] || fail "pkg-config --cflags --libs: $(pc --cflags --libs velk)"
[ "$(PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pc --cflags --libs velk)" = \
  "-I/usr/include -L/$lib -lvelk" ] || fail "velk.pc's paths: $(PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pc --cflags velk)"
[ "$(pc --variable=fortran_module velk)" = /usr/include/velk.f90 ] || fail "velk.pc's fortran_module"

# A C host through pkg-config, from the root as a sysroot ...
cp -r "$root/usr/share/doc/libvelk-dev/examples/c-host" c-src
sysroot_pc() {
  PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pc "$@"
}
# shellcheck disable=SC2046  # the flags are words
"$CC" -std=c99 -Wall -Wextra -pedantic -Werror $(sysroot_pc --cflags velk) -o c-pc c-src/host.c \
  $(sysroot_pc --libs velk) || fail "the C host through pkg-config"
# ... and through the CMake package.
configure c-src c-cmake -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror"
build c-cmake
for exe in c-pc c-cmake/c-host; do
  rm -rf run && mkdir run
  (cd run && echo Y | "$scratch/$exe" demo.lib "$samples" letter sign script >session.out) || fail "$exe failed"
  same_text "$VELK_TESTS/c-host.expected" run/session.out
done
grep -q "$root/$lib/libvelk.so" c-cmake/CMakeCache.txt c-cmake/CMakeFiles/c-host.dir/link.txt ||
  fail "the CMake build did not link the root's libvelk"

# Removed again: nothing of ours is left in the root.
if [ "$(id -u)" = 0 ]; then
  dpkg_root --purge python3-velk velk libvelk-dev libvelk1 libvantor1 || { cat dpkg.log >&2; fail "dpkg --purge"; }
  left=$(cd "$root" && find usr \( -type f -o -type l \) 2>/dev/null || true)
  [ -z "$left" ] || fail "left in the root after the purge: $left"
fi
echo "deb: ok"
