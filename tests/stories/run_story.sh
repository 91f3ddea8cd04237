#!/usr/bin/env bash
# Runs one whole story headless and compares what it did with what it should have done.
#
#   run_story.sh STORY_DIR TSUMUGI TSUMUGI_PACK WORK_DIR
#
# A story folder holds:
#   scripts/        UTF-8 scripts, packed into script.dat (scripts/script/0.txt is the start script)
#   data/           optional, packed into arc0.dat
#   files/          optional, copied into the game folder as loose files
#   input.txt       optional input script (--input)
#   args            optional, one story argument per line (after "--")
#   expected.txt    standard output, as UTF-8 (required)
#   expected_stderr.txt  optional: standard error must equal it
#   expected_status optional exit status (default 0)
#   expected_files/ optional: each file must exist in the game folder with the same bytes
set -euo pipefail
story=$1 tsumugi=$2 pack=$3 work=$4

rm -rf "$work"
mkdir -p "$work/game"
"$pack" scripts "$story/scripts" "$work/game/script.dat" --utf8 --quiet
if [ -d "$story/data" ]; then
  "$pack" data "$story/data" "$work/game/arc0.dat" --quiet
fi
if [ -d "$story/files" ]; then
  cp -R "$story/files/." "$work/game/"
fi

cmd=("$tsumugi" --headless)
[ -f "$story/input.txt" ] && cmd+=(--input "$story/input.txt")
cmd+=("$work/game")
if [ -f "$story/args" ]; then
  cmd+=(--)
  while IFS= read -r a; do cmd+=("$a"); done < "$story/args"
fi

status=0
"${cmd[@]}" > "$work/stdout" 2> "$work/stderr" || status=$?

fail=0
want_status=$(cat "$story/expected_status" 2>/dev/null || echo 0)
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi
if ! diff -u "$story/expected.txt" "$work/stdout"; then
  echo "standard output differs (above)"
  fail=1
fi
if [ -f "$story/expected_stderr.txt" ] && ! diff -u "$story/expected_stderr.txt" "$work/stderr"; then
  echo "standard error differs (above)"
  fail=1
fi
if [ -d "$story/expected_files" ]; then
  while IFS= read -r -d '' f; do
    rel=${f#"$story/expected_files/"}
    if ! cmp -s "$f" "$work/game/$rel"; then
      echo "file $rel differs or is missing"
      fail=1
    fi
  done < <(find "$story/expected_files" -type f -print0)
fi
if [ $fail -ne 0 ]; then
  echo "--- standard error ---"
  cat "$work/stderr"
fi
exit $fail
