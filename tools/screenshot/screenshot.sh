#!/bin/bash
# Takes a screenshot of a program's window under a virtual X server.
#
#   tools/screenshot/screenshot.sh OUT.png [--wait SECONDS] [--size WxH] -- PROGRAM [ARGS...]
#
# Starts PROGRAM under Xvfb (xvfb-run), waits (default 3 s) for it to draw,
# grabs the whole screen with ImageMagick's `import`, trims the empty
# background around the windows and ends the program. Both Qt programs use
# it; they take options that open the page or dialog to be shown.
set -euo pipefail

usage() { echo "usage: $0 OUT.png [--wait SECONDS] [--size WxH] -- PROGRAM [ARGS...]" >&2; exit 2; }
[ $# -ge 3 ] || usage
out=$1; shift
wait_s=3
size=1280x900
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    --wait) wait_s=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ "${1:-}" = "--" ] || usage
shift
[ $# -ge 1 ] || usage

for tool in xvfb-run import convert; do
  command -v $tool >/dev/null || { echo "$0: $tool is missing (apt-get install xvfb imagemagick)" >&2; exit 1; }
done

raw=$(mktemp --suffix=.png)
trap 'rm -f "$raw"' EXIT
# The inner script runs inside the X session: start the program, let it
# draw, grab the screen, stop the program.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
  raw=$1; wait_s=$2; shift 2
  "$@" &
  pid=$!
  sleep "$wait_s"
  if ! kill -0 $pid 2>/dev/null; then echo "the program ended before the screenshot" >&2; exit 1; fi
  import -window root "$raw"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
' screenshot "$raw" "$wait_s" "$@"
# The root window is black around the program's windows; keep just them.
convert "$raw" -trim +repage "$out"
echo "$out"
