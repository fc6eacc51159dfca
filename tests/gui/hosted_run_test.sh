#!/usr/bin/env bash
# A hosted run as a user drives it, under Xvfb with openbox and xdotool: of the case pair
# plan.dwg / PLAN.DWG the one picked with the mouse and then with the search box is the one
# "&Insert" hands the host; three pages, one pointing at a folder with brackets in its name,
# survive a start and an exit. The screenshots are left in SHOT_DIR for a person to look at.
# Usage: hosted_run_test.sh BUILD_DIR [SHOT_DIR]
set -euo pipefail

build=$1
shots=${2:-$build/hosted-run-test}
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/folv-hosted-XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

host=$build/bin/folvhost/folvhost
library=$build/bin/FOLVANE.DLL
if [ ! -x "$host" ] || [ ! -f "$library" ]; then fail "folvhost or FOLVANE.DLL not built in $build"; fi

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
export XDG_RUNTIME_DIR='' QT_QPA_PLATFORM=xcb

host_pid=""
window=""
start_host() { # FOLDER OUTPUT
  "$host" --dir "$1" --ext '*.DWG' --library "$library" >"$2" 2>"$2.err" &
  host_pid=$!
  pids+=("$host_pid")
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Folvane$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$host_pid" 2>/dev/null || { cat "$2.err"; fail "folvhost ended early"; }
    sleep 0.2
  done
  [ -n "$window" ] || fail "no window"
  sleep 1
}
end_of_host() {
  for _ in $(seq 1 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$host_pid" 2>/dev/null && fail "folvhost still running"
  wait "$host_pid" || fail "folvhost exit code"
}
# Positions inside the window's client area, as the dialog lays its controls out.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.7
}
shot() { import -window root "$shots/$1.png"; }
# The large preview, cut from a screenshot of the window at its place on the screen.
preview() {
  local x y
  x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $4 }')
  y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ { print $4 }')
  convert "$shots/$1.png" -crop "224x165+$((x + 376))+$((y + 89))" +repage "$work/$1-preview.png"
}

# --- a case pair: two files whose names differ only in case ---
dwgs=$work/dwgs
mkdir -p "$dwgs"
cp "$build/sample/Bracket R14.dwg" "$dwgs/plan.dwg"
cp "$build/sample/Ground Floor Plan.dwg" "$dwgs/PLAN.DWG"
printf '[Folvane=Drawings]\r\nApplication=\r\nWorkingDir=%s/\r\nExtension=*.DWG\r\nStatus=1\r\nLayer=Current_layer\r\nColour=\r\n' \
  "$dwgs" >"$dwgs/FOLVANE.INI"
start_host "$dwgs/" "$work/pair.out"
shot pair-start
click 225 79 # the second cell: PLAN.DWG
shot pair-upper-clicked
click 464 344 # the search box
xdotool type --delay 60 'plan.dwg'
sleep 1
shot pair-searched
preview pair-upper-clicked
preview pair-searched
differ=$(compare -metric AE "$work/pair-upper-clicked-preview.png" "$work/pair-searched-preview.png" null: 2>&1 || true)
[ "${differ%% *}" -gt 1000 ] 2>/dev/null || fail "the large preview did not change with the search ($differ)"
xdotool windowfocus --sync "$window" key alt+i
end_of_host
inserted=$(grep '^AcadInsert(' "$work/pair.out" || true)
[ "$inserted" = "AcadInsert(\"$dwgs/plan.dwg\")" ] || { cat "$work/pair.out"; fail "host got $inserted"; }
echo "case pair: the search picked plan.dwg and the host got $inserted"

# --- three pages, one in a folder named with brackets ---
pages=$work/pages
mkdir -p "$pages/proj [old]" "$pages/prints"
cp "$build/sample/Bracket R14.dwg" "$pages/proj [old]/old.dwg"
cp "$build/sample/Ground Floor Plan.dwg" "$pages/home.dwg"
section() { # NAME FOLDER FILTER STATUS LAYER COLOUR
  printf '[Folvane=%s]\r\nApplication=\r\nWorkingDir=%s\r\nExtension=%s\r\nStatus=%s\r\nLayer=%s\r\nColour=%s\r\n' "$@"
}
{
  section Home "$pages/" '*.DWG' 1 Current_layer ''
  section 'Colour prints' "$pages/prints/" '*.*' 0 PRINTS 5
  section 'Old Layer' "$pages/proj [old]/" '*.DWG' 0 OLD 3
} >"$pages/FOLVANE.INI"
start_host "$pages/" "$work/pages.out"
shot pages-start
click 30 80 # "Old Layer" in the page list
shot pages-old-layer
xdotool windowfocus --sync "$window" key Escape
end_of_host
expected=$(
  section Home "$pages/" '*.DWG' 0 Current_layer ''
  section 'Colour prints' "$pages/prints/" '*.*' 0 PRINTS 5
  section 'Old Layer' "$pages/proj [old]/" '*.DWG' 1 OLD 3
)
[ "$(cat "$pages/FOLVANE.INI")" = "$expected" ] ||
  { cat -A "$pages/FOLVANE.INI"; fail "the pages did not survive"; }
echo "pages: Home, Colour prints and Old Layer (proj [old]/) written back as they were"
echo "screenshots: $shots"
echo "hosted run test: ok"
