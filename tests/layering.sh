#!/usr/bin/env bash
# The platform seam holds: no engine folder outside src/platform/ includes a system or
# third-party platform header or writes to the process's streams itself. main.cpp, the thin
# executable, is the one exception.  Usage: layering.sh SOURCE_DIR
set -euo pipefail
src="$1/src"
pattern='#include <(SDL|unistd\.h|dirent\.h|sys/|curl/|oniguruma\.h|dlfcn\.h|fcntl\.h|spawn\.h|ifaddrs\.h|epoxy/|GL/)|[^n]printf\(|fopen\(|std::cout|std::cerr|getenv\('
hits=$(grep -rnE "$pattern" "$src" --include='*.cpp' --include='*.h' \
        | grep -v "^$src/platform/" | grep -v "^$src/main.cpp:" || true)
if [ -n "$hits" ]; then
  echo "platform calls outside src/platform/:"
  echo "$hits"
  exit 1
fi
echo "layering: 1 passed, 0 failed"
