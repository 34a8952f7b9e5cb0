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
set yrange [10:*]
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
plot out_dir."/scaling.dat" using 1:2 title "nativeGetLinkType", \
     "" using 1:3 title "its floor (lstat, lstat of ..)", \
     "" using 1:4 title "getFileGroup", \
     "" using 1:5 title "its floor (lstat, getgrgid_r)"
