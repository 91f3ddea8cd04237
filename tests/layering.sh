#!/usr/bin/env bash
# The layering holds (docs/ARCHITECTURE.md is the map this table must match):
#   1. every engine source folder includes only the folders its row allows (includes point down);
#   2. no engine folder outside src/platform/ uses a system or third-party platform header, the
#      process's streams, the wall clock or errno. main.cpp, the thin executable, is the exception.
# A folder missing from the table fails: add its row here and in docs/ARCHITECTURE.md.
# Usage: layering.sh SOURCE_DIR
set -euo pipefail
src="$1/src"

# folder -> the folders it may include (itself included).
declare -A allowed=(
  [core/convert]="core/convert"
  [platform]="core/convert platform"
  [core/runtime]="core/convert platform core/runtime"
  [persist]="core/convert platform core/runtime persist"
  [core/lang]="core/convert platform core/runtime persist core/lang"
  [core/builtins]="core/convert platform core/runtime persist core/lang core/builtins"
  [image]="core/convert platform core/runtime image"
  [render]="core/convert platform core/runtime persist core/lang core/builtins image render"
  [sprite]="core/convert platform core/runtime persist core/lang core/builtins image render sprite"
  [buttons]="core/convert platform core/runtime persist core/lang core/builtins image render sprite text buttons"
  [shell]="core/convert platform core/runtime persist core/lang core/builtins image render sprite text buttons shell"
  [text]="core/convert platform core/runtime persist core/lang core/builtins image render sprite text"
)

# The table folder a path (relative to src/) belongs to: the longest row key it starts with.
folderOf() {
  local path="$1" best="" key
  for key in "${!allowed[@]}"; do
    if [[ "$path" == "$key/"* && ${#key} -gt ${#best} ]]; then best="$key"; fi
  done
  echo "$best"
}

failed=0
checked=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  [ "$rel" = "main.cpp" ] && continue
  from=$(folderOf "$rel")
  if [ -z "$from" ]; then
    echo "$rel: folder not in the layering table"
    failed=$((failed + 1))
    continue
  fi
  while IFS= read -r included; do
    to=$(folderOf "$included")
    checked=$((checked + 1))
    if [ -z "$to" ] || [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "$rel: includes \"$included\" ($from may include: ${allowed[$from]})"
      failed=$((failed + 1))
    fi
  done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.h' | sort)

# Platform calls outside src/platform/.
pattern='#include <(SDL|unistd\.h|dirent\.h|sys/|curl/|oniguruma\.h|dlfcn\.h|fcntl\.h|spawn\.h|ifaddrs\.h|epoxy/|GL/|ctime|time\.h|cerrno|errno\.h)|[^n]printf\(|fopen\(|std::cout|std::cerr|getenv\(|\berrno\b|std::time\(|localtime|gmtime|mktime|system_clock'
hits=$(grep -rnE "$pattern" "$src" --include='*.cpp' --include='*.h' \
        | grep -v "^$src/platform/" | grep -v "^$src/main.cpp:" || true)
if [ -n "$hits" ]; then
  echo "platform calls outside src/platform/:"
  echo "$hits"
  failed=$((failed + $(echo "$hits" | wc -l)))
fi

if [ "$failed" -ne 0 ]; then
  echo "layering: $checked passed, $failed failed"
  exit 1
fi
echo "layering: $checked passed, 0 failed"
