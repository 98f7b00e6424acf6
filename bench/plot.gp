# plot.gp -- per-record cost against library size for workloads 1, 3, 5.
# gnuplot -e "data='sweep.dat'; output='per-record-cost.png'" plot.gp
# A flat line is a cost that grows linearly with the library.
if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
  set terminal pngcairo size 900,560 font "sans,11"
} else {
  set terminal png size 900,560
}
set output output
set title "Cost per record against library size (median of the rounds, in process)"
set xlabel "library size (records)"
set ylabel "ns per record (CHE: per directory line)"
set logscale x
set format x "10^{%L}"
set xrange [7000:1400000]
set yrange [0:*]
set grid
set key top right
plot data using 1:2 with linespoints lw 2 pt 7 title "1 INI (directory of size-1 lines)", \
     data using 1:4 with linespoints lw 2 pt 5 title "5 PAC (directory of size/100, half deleted)", \
     data using 1:3 with linespoints lw 2 pt 9 title "3 CHE miss (directory of size/10 lines)"
