# samples_test.sh -- every sample insert source in examples/inserts files
# cleanly: velk adds each of its inserts in turn from the one file, and GET
# gives each back line for line (in upper case outside script blocks, so
# the lines are compared without regard to case).
source "$VELK_TESTS/common.sh"

velk=$VELK_BUILD/bin/velk
shopt -s nullglob
sources=("$VELK_SOURCE"/examples/inserts/*.txt)
[ ${#sources[@]} -gt 0 ] || fail "no sample inserts"

for source in "${sources[@]}"; do
  name=$(basename "$source" .txt)
  mkdir "$name" && cd "$name"
  # Split the source at its END lines: part.1, part.2, ...
  awk '{ print > ("part." n + 1) } $1 == "END" { n++ } END { if (NR && $1 != "END") exit 1 }' \
    "$source" || fail "$name: the last insert has no END line"
  count=$(ls part.* | wc -l)
  cp "$source" source.txt
  args=(-c 'INI 20' -c Y -c 'ADD I1 source.txt')
  for ((i = 2; i <= count; i++)); do args+=(-c "ADD I$i"); done
  for ((i = 1; i <= count; i++)); do args+=(-c "GET I$i copy.$i"); done
  "$velk" demo.lib "${args[@]}" >session.out || fail "$name: $(cat session.out)"
  for ((i = 1; i <= count; i++)); do
    cut -c1-80 "part.$i" | sed 's/ *$//' | tr 'a-z' 'A-Z' >"want.$i"
    unpad "copy.$i" | tr 'a-z' 'A-Z' >"got.$i"
    same_text "want.$i" "got.$i"
  done
  cd "$scratch"
done
echo "samples: ok"
