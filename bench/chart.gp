# Draws chart.svg (ns per call, each method by each peer) and scaling.svg
# (calls per second by thread count) from the harness's data files.
# gnuplot -e "out_dir='DIR'" chart.gp
set terminal svg size 960,540 dynamic font "sans,12" background "white"
set datafile separator "\t"
set datafile missing "?"

set output out_dir."/chart.svg"
set title "Nanoseconds per call (log scale; lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [100:*]
set grid ytics
set ylabel "ns per call"
set xtics rotate by 30 right nomirror noenhanced scale 0
set bmargin 8
set key top left noenhanced
plot for [c=2:5] out_dir."/chart.dat" using c:xtic(1) title columnheader(c)

set output out_dir."/scaling.svg"
set title "Calls per second by thread count (each thread on a fixture of its own)"
unset logscale
set logscale x 2
set logscale y 10
set format y "%.0s%c"
set style data linespoints
set xtics norotate 1,2 nomirror
set bmargin 4
set yrange [*:*]
set xlabel "threads"
set ylabel "calls per second"
set key top left
stats out_dir."/scaling.dat" using 2 every ::1::1 nooutput
linkTypeOne = STATS_min
stats out_dir."/scaling.dat" using 4 every ::1::1 nooutput
fileGroupOne = STATS_min
cores = system("nproc") + 0
linear(one, x) = one * (x < cores ? x : cores)
plot out_dir."/scaling.dat" using 1:2 title "nativeGetLinkType", \
     "" using 1:3 title "its floor (lstat, lstat of ..)", \
     "" using 1:4 title "getFileGroup", \
     "" using 1:5 title "its floor (lstat, getgrgid_r)", \
     "" using 1:(linear(linkTypeOne, $1)) title "linear" with lines dashtype 2 linecolor "gray", \
     "" using 1:(linear(fileGroupOne, $1)) notitle with lines dashtype 2 linecolor "gray"
