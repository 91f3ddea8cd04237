#!/usr/bin/env bash
# The idle cost of the main window on a real X server: runs window_idle under Xvfb.
#   window_idle.sh [WINDOW_IDLE_EXECUTABLE] [SECONDS]
set -euo pipefail
exe=${1:-build-bench/bench/window_idle}
seconds=${2:-20}
SDL_VIDEODRIVER=x11 xvfb-run -a "$exe" "$seconds"
