# fortran_test.sh -- the Fortran host example, compiled with gfortran and
# the installed interface module (through the CMake package and through
# pkg-config), runs its session (INI, ADD, CHE, DEL, DIR, GET, PAC, NUM):
# the transcript with the block fields it prints, the insert it copies,
# the packed library as velk reads it, and the six COMMON blocks the same
# size as the library's data blocks.
source "$VELK_TESTS/common.sh"

prefix=$scratch/prefix
install_velk "$prefix"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags="-Wall -Wextra -Werror"

cp -r "$VELK_SOURCE/examples/fortran-host" f-src
configure f-src f-cmake -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_Fortran_FLAGS="$flags"
build f-cmake
mkdir f-pc
# shellcheck disable=SC2046,SC2086  # the flags are words
(cd f-pc && gfortran $flags -o fortran-host "$(pkg-config --variable=fortran_module velk)" \
  "$scratch/f-src/host.f90" $(pkg-config --libs velk) -Wl,-rpath,"$(pkg-config --variable=libdir velk)")

for how in cmake pc; do
  mkdir "run-$how"
  (cd "run-$how" && echo y | "$scratch/f-$how/fortran-host" demo.lib "$samples" script.txt >session.out) ||
    fail "fortran-host ($how) failed: $(cat "run-$how/session.out")"
  same_text "$VELK_TESTS/fortran-host.expected" "run-$how/session.out"
done

# The SCRIPT insert as GET copied it: 80 columns a line, the marker line
# and the last line in upper case, the lines of the script block as read.
cat >script.expected <<'TEXT'
EBSCRIPT SHELL
 echo "Lines of a script block keep their case."
; so do comment lines in it
 date
THIS LINE ENDS THE BLOCK AND IS FILED IN UPPER CASE
END
TEXT
unpad run-cmake/script.txt >script.unpadded
same_text script.expected script.unpadded
awk 'length($0) != 80 { exit 1 }' run-cmake/script.txt || fail "GET's lines are not 80 columns"

# The host packed onto demo.lib.packed; velk reads that library as the
# host's last DIR showed it.
"$prefix/bin/velk" run-cmake/demo.lib.packed -c DIR >dir.out || fail "velk DIR on the packed library"
tail -n "$(wc -l <dir.out)" run-cmake/session.out >dir.expected
same_text dir.expected dir.out

# (That the module binds every exported name with the header's number of
# arguments is checked on the source tree by tests/abi.)
# Each COMMON block is the size of the data block it is bound to.
sizes() { nm "$@" -S --defined-only | awk '$4 ~ /^VELK_[A-Z]+(@.*)?$/ && $3 ~ /^[BbCDd]$/ { sub(/@.*/, "", $4); print $4, $2 }' | sort; }
sizes f-cmake/fortran-host >exe-sizes
sizes -D "$prefix/lib/libvelk.so.1" >lib-sizes
[ "$(wc -l <lib-sizes)" -eq 6 ] || fail "libvelk does not export six data blocks: $(cat lib-sizes)"
same_text lib-sizes exe-sizes
echo "fortran: ok"
