#!/usr/bin/env bash
# Every C++ source of src/, tools/, tests/ and bench/ is formatted as the repository's
# .clang-format says; the story data under tests/stories/ is not checked. Prints each file that
# would change, then one closing line.  Usage: format_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format not found (scripts/install-deps.sh installs it)"
  exit 1
fi

mapfile -t files < <(find src tools tests bench -path tests/stories -prune -o \
                       -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
# One clang-format for all files (it goes on past a failing file). --style=file reads the
# .clang-format at the root; --Werror makes each change an error "FILE:LINE:COL: error: ...".
status=0
report=$(clang-format --style=file --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t failing < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error: code should be clang-formatted' \
                         <<<"$report" | cut -d: -f1 | sort -u)
if [ "$status" -ne 0 ] && [ ${#failing[@]} -eq 0 ]; then
  echo "$report"
  echo "format: clang-format failed (status $status)"
  exit 1
fi
for f in "${failing[@]}"; do
  echo "not formatted: $f"
done
[ ${#failing[@]} -eq 0 ] || echo "(clang-format -i FILE rewrites a file in place)"
echo "format: $((${#files[@]} - ${#failing[@]})) passed, ${#failing[@]} failed"
[ ${#failing[@]} -eq 0 ]
