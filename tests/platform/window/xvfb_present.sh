#!/usr/bin/env bash
# The windowed path: gfx_window_check presents a known frame into a real window on an Xvfb
# display; a screenshot of the display (ImageMagick's import) must show that frame's pixels, the
# right way up.
# Usage: xvfb_present.sh GFX_WINDOW_CHECK WORK_DIR
set -euo pipefail
check=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
export CHECK_BIN="$check" WORK="$work"
unset SDL_VIDEODRIVER

xvfb-run -a -s "-screen 0 320x240x24" bash -c '
  set -euo pipefail
  coproc CHECK { "$CHECK_BIN"; }
  if ! read -r -t 30 line <&"${CHECK[0]}" || [ "$line" != ready ]; then
    echo "the window check did not start"; exit 1
  fi
  sleep 0.5  # a few presents after the window was mapped
  import -window root "$WORK/screen.png"
  echo quit >&"${CHECK[1]}"
  wait "$CHECK_PID"
'

pixel() { convert "$work/screen.png" -format "%[hex:p{$1,$2}]" info:; }
fail=0
expect() {
  local got
  got=$(pixel "$1" "$2")
  if [ "${got:0:6}" != "$3" ]; then
    echo "pixel ($1, $2): $got, expected $3"
    fail=1
  fi
}
expect 10 10 FF0000     # top left: red
expect 190 10 00FF00    # top right: green
expect 10 140 0000FF    # bottom left: blue
expect 190 140 FFFFFF   # bottom right: white
expect 95 70 FFFF00     # the drawn quad
expect 89 70 FF0000     # just left of it
expect 110 84 FFFFFF    # just right of it
expect 250 200 000000   # outside the window
[ "$fail" -eq 0 ] && echo "window present: the screenshot shows the frame"
exit "$fail"
