# subproject_test.sh -- velk built inside another project, through
# FetchContent from a local path and through add_subdirectory: the parent
# links velk::velk and runs, velk's own tests and CPack settings stay out of
# the parent, and the parent's install puts velk's files into its prefix.
source "$VELK_TESTS/common.sh"

for via in fetch subdirectory; do
  configure "$VELK_TESTS/subproject" "$via" -DVELK_SOURCE="$VELK_SOURCE" -DVELK_VIA="$via"
  build "$via"
  mkdir "run-$via"
  (cd "run-$via" && echo Y | "$scratch/$via/c-host" demo.lib "$samples" letter sign script >session.out) ||
    fail "c-host ($via) failed"
  same_text "$VELK_TESTS/c-host.expected" "run-$via/session.out"

  velk_bin=$scratch/$via/velk
  [ "$via" = fetch ] && velk_bin=$scratch/$via/_deps/velk-build
  [ -d "$velk_bin/src" ] || fail "no velk build under $velk_bin"
  [ ! -e "$velk_bin/tests" ] || fail "velk's tests are built in a subproject ($via)"
  [ ! -e "$scratch/$via/CPackConfig.cmake" ] || fail "velk set up CPack for the parent ($via)"

  "$CMAKE" --install "$via" --prefix "$scratch/prefix-$via" >/dev/null
  for f in lib/libvelk.so.1 include/velk.h lib/cmake/velk/velkConfig.cmake lib/pkgconfig/velk.pc; do
    [ -e "$scratch/prefix-$via/$f" ] || fail "the parent's install has no $f ($via)"
  done
done
echo "subproject: ok"
