#!/bin/bash
# The front page stays one a newcomer reads in a sitting: under 10 KB
# (10,240 bytes); what it cannot hold goes to a page of docs/.
#   frontPageSizeTest.sh SOURCE_DIR
set -u
limit=10240
size=$(wc -c <"$1/README.md") || { echo "FAIL: no README.md in $1"; exit 1; }
if [ "$size" -ge "$limit" ]; then
  echo "FAIL: README.md is $size bytes, $((size - limit + 1)) more than the front page may hold"
  exit 1
fi
echo "README.md: $size bytes of $limit"
