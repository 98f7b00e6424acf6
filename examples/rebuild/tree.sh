#!/usr/bin/env bash
# tree.sh -- a tree to build with this Makefile: inserts.lib holding the
# inserts I0 to I9, and 60 fixed-form sources src/s01.f to src/s60.f, each
# a subroutine that includes one insert.  s07 and s42 alone use I0; every
# other source one of I1 to I9.
#
#   tree.sh [VELK] [LINES]
#
# VELK: the velk to file the inserts with (default: velk on PATH); LINES:
# statements in each subroutine after its INCLUDE line (default 0).  Each
# insert holds ten declarations.  Writes into the current directory.
set -euo pipefail
velk=${1:-velk}
lines=${2:-0}

commands=(-c 'INI 1000')
for i in $(seq 0 9); do
  { for l in $(seq 1 10); do printf '      INTEGER N%d%02d\n' "$i" "$l"; done; echo END; } >"i$i.txt"
  commands+=(-c "ADD I$i i$i.txt")
done
"$velk" -q -y --sync off "${commands[@]}" inserts.lib
rm -f i?.txt
mkdir -p src
for k in $(seq -w 1 60); do
  insert=$((10#$k % 9 + 1))
  case $k in 07 | 42) insert=0 ;; esac
  {
    printf '      SUBROUTINE S%s(X)\n' "$k"
    printf "      INCLUDE 'I%d'\n" "$insert"
    printf '      REAL X\n'
    for l in $(seq 1 "$lines"); do printf '      X = X * 1.0001 + %d.0\n' "$l"; done
    printf '      END\n'
  } >"src/s$k.f"
done
