#!/usr/bin/env bash
# Runs every benchmark program of a build: run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for b in "$build"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
