#!/bin/bash
# Prints the functions a library file defines and exports, one a line, sorted:
#   exportsOf.sh LIB
# readelf alone reads every processor's files (POWER's shows a local entry
# point beside the visibility).
set -eu
readelf --dyn-syms -W "$1" | sed 's/ \[<localentry>: [0-9]*\]//' |
  awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $4 != "SECTION" && $4 != "FILE" {
    sub(/@.*/, "", $8); print $8 }' | sort
