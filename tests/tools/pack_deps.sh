#!/usr/bin/env bash
# tsumugi-pack stays a small authoring tool: it links tsumugi_base, never the SDL or curl
# backends, so none of its NEEDED entries names SDL or curl.  Usage: pack_deps.sh TSUMUGI_PACK
set -euo pipefail
dynamic=$(readelf -d "$1")
needed=$(grep 'NEEDED' <<<"$dynamic" || true)
if [ -z "$needed" ]; then
  echo "$1 has no NEEDED entries: not a dynamically linked program?"
  exit 1
fi
hits=$(grep -iE 'lib(SDL|curl)' <<<"$needed" || true)
if [ -n "$hits" ]; then
  echo "tsumugi-pack needs libraries of the engine's backends:"
  echo "$hits"
  exit 1
fi
echo "pack_deps: 1 passed, 0 failed"
