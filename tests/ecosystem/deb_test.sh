# deb_test.sh -- the Debian package, made by CPack from a fresh build of the
# source tree as a packager would make it: its control fields, its files,
# and, unpacked into a scratch root with dpkg -x, a host session run from
# there and the C host example built against it through pkg-config.
source "$VELK_TESTS/common.sh"

configure "$VELK_SOURCE" velk-build -DVELK_BUILD_TESTS=OFF
build velk-build
(cd velk-build && "$CPACK" -G DEB -B "$scratch/packages" >../cpack.log 2>&1) ||
  { cat cpack.log >&2; fail "cpack -G DEB failed"; }
debs=("$scratch"/packages/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^#define VELK_VERSION_STRING "\(.*\)"$/\1/p' "$VELK_SOURCE/include/velk.h")
[ "$(basename "$deb")" = "velk_${version}_$arch.deb" ] || fail "package file $(basename "$deb")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velk ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
field Depends | grep -q libc6 || fail "Depends: $(field Depends)"
# The shared libraries are declared to dpkg, and ldconfig runs on install
# and removal.
dpkg-deb -I "$deb" shlibs | grep -q "^libvelk 1 velk" || fail "no shlibs entry for libvelk"
for script in postinst postrm; do
  dpkg-deb -I "$deb" "$script" | grep -q ldconfig || fail "$script does not run ldconfig"
done

# Files, under /usr.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >contents
for f in usr/bin/velk usr/lib/libvelk.so.1.0.0 usr/lib/libvelk.so.1 usr/lib/libvelk.so \
  usr/lib/libvantor.so.1 usr/include/velk.h usr/include/velk.f90 usr/include/vantor.h \
  usr/share/man/man1/velk.1 usr/lib/pkgconfig/velk.pc usr/lib/cmake/velk/velkConfig.cmake \
  usr/share/doc/velk/hosts.md; do
  grep -qx "$f" contents || fail "$f is not in the package"
done
! grep -v '^usr/' contents | grep -q . || fail "files outside /usr: $(grep -v '^usr/' contents)"

# The host from the unpacked root, with no help from the environment.
dpkg -x "$deb" root
for f in usr/bin/velk usr/lib/libvelk.so.1.0.0 usr/lib/libvantor.so.1.0.0; do
  ! readelf -S "root/$f" | grep -q '\.debug_info' || fail "$f is not stripped"
done
velk=$scratch/root/usr/bin/velk
[ "$("$velk" --version)" = "velk $version" ] || fail "velk --version from the root"
mkdir session
(cd session && "$velk" demo.lib -s "$samples" -c 'INI 10' -c Y -c 'ADD LETTER' -c 'ADD SIGN' \
  -c 'GET SIGN sign.txt' >session.out) || fail "velk session from the root: $(cat session/session.out)"
printf 'WITH KIND REGARDS,\nTHE INSERT LIBRARIAN\nEND\n' >sign.expected
unpad session/sign.txt >sign.unpadded
same_text sign.expected sign.unpadded

# The development files work from the root too.
cp -r "$VELK_SOURCE/examples/c-host" c-src
PKG_CONFIG_PATH=$scratch/root/usr/lib/pkgconfig make -s -C c-src CC="$CC" >/dev/null
mkdir c-run
(cd c-run && echo Y | "$scratch/c-src/c-host" demo.lib "$samples" letter sign script >session.out) ||
  fail "c-host built against the root"
same_text "$VELK_TESTS/c-host.expected" c-run/session.out
echo "deb: ok"
