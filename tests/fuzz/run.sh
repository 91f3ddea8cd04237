#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds: run.sh BUILD_DIR SECONDS
# Corpora live in BUILD_DIR/fuzz-corpus/<target>; crash inputs are written to BUILD_DIR/fuzz-crashes
# and belong in tests/data/<subsystem>/regress/ once fixed.
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2
mkdir -p "$build/fuzz-crashes"
status=0
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "== $name ($seconds s)"
  "$target" "$corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-crashes/$name-" -print_final_stats=1 2>&1 | tail -n 12 || status=1
done
exit $status
