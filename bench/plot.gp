# plot.gp -- cost against library size for workloads 1 (INI), 3 (CHE of a
# missing name) and 5 (PAC), from the sweep.dat that velk-bench writes:
#   gnuplot -e "data='sweep.dat'; output='per-record-cost.png'" plot.gp
# Left: nanoseconds per record, where a flat line is linear growth.  Right:
# the whole command, against a dashed line of slope 1.
if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
  set terminal pngcairo size 1200,520 font "sans,10"
} else {
  set terminal png size 1200,520
}
set output output
set multiplot layout 1,2 title "velk: cost against library size (medians, in process, the command alone)"
set logscale xy
set format x "10^{%L}"
set xrange [7000:1400000]
set xlabel "library size (records)"
set grid
set key top right

set title "cost per record (CHE: per directory line)"
set ylabel "ns"
set yrange [0.3:300]
plot data using 1:2 with linespoints lw 2 pt 7 title "1 INI, directory of size - 1 lines", \
     data using 1:4 with linespoints lw 2 pt 5 title "5 PAC, directory of size/100, half deleted", \
     data using 1:3 with linespoints lw 2 pt 9 title "3 CHE miss, directory of size/10 lines"

set title "whole command"
set ylabel "ms"
set yrange [0.001:100]
set key top left
plot data using 1:5 with linespoints lw 2 pt 7 title "1 INI", \
     data using 1:7 with linespoints lw 2 pt 5 title "5 PAC", \
     data using 1:6 with linespoints lw 2 pt 9 title "3 CHE miss", \
     3.3e-5 * x with lines dt 2 lc rgb "gray40" title "slope 1 (linear)"
unset multiplot
