#!/usr/bin/env bash
# Packs the demo story: build.sh TSUMUGI_PACK OUT_DIR
set -euo pipefail
pack=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
"$pack" scripts "$here/scripts" "$out/script.dat" --utf8 --quiet
if [ -d "$here/data" ] && [ -n "$(ls -A "$here/data")" ]; then
  "$pack" data "$here/data" "$out/arc0.dat" --quiet
fi
echo "demo packed into $out"
