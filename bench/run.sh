#!/usr/bin/env bash
# Runs every benchmark program of a build: run.sh BUILD_DIR
# startup_bench gets a generated story of about 10 MB (../shared/bench/gen_story.py, packed with
# the build's tsumugi-pack); without the generator it is skipped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
generator="$here/../../shared/bench/gen_story.py"
story=""
if [ -f "$generator" ] && [ -x "$build/tsumugi-pack" ]; then
  story=$(mktemp -d)
  trap 'rm -rf "$story"' EXIT
  python3 "$generator" 7100 "$story/src" > /dev/null
  mkdir -p "$story/game"
  "$build/tsumugi-pack" scripts "$story/src" "$story/game/script.dat" --utf8 --quiet
fi
for b in "$build"/bench/*_bench; do
  echo "== $(basename "$b")"
  if [ "$(basename "$b")" = startup_bench ]; then
    if [ -z "$story" ]; then
      echo "skipped: $generator not found"
      continue
    fi
    "$b" --story "$story/game" --tsumugi "$build/tsumugi" --benchmark_counters_tabular=true
  else
    "$b" --benchmark_counters_tabular=true
  fi
done
