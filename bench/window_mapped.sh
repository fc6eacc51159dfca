#!/usr/bin/env bash
# Start-up of the real browser as a new user starts it, from exec to its window mapped: on an
# empty folder and on a folder whose first screen holds a 100-megapixel PNG (a large scan) and
# five small pictures. Each run gets its own Xvfb (a free display) with openbox, a fresh HOME
# and XDG_CONFIG_HOME, and a fresh copy of the launcher and the library (the settings file a
# first start writes beside the library is new too). Runs alternate between the folders.
# Usage: bench/window_mapped.sh BUILD_DIR [ROUNDS]
#   FOLV_SHOTS=DIR  also saves, on the last round, the scan's screen right after the window
#                   maps (DIR/scan-mapped.png), with the exit question Escape brings
#                   (DIR/scan-question.png, answered No), and once the program has gone idle
#                   (DIR/scan-filled.png).
# The folders are made once, in BUILD_DIR/bench-window-mapped (the PNG is 116 MB).
# The window is looked for every 10 ms, so a figure is late by up to about 15 ms.
set -euo pipefail
build=$(cd "${1:?build folder, e.g. build/release}" && pwd)
rounds=${2:-5}
bin=$build/bin
for f in folvlaunch FOLVANE.DLL; do
  [ -e "$bin/$f" ] || { echo "no $bin/$f: build folvlaunch and folvane first" >&2; exit 1; }
done
data=$build/bench-window-mapped
python3 "$(dirname "$0")/make_scan_folder.py" "$data"
shots=${FOLV_SHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"

work=$(mktemp -d "${TMPDIR:-/tmp}/folv-mapped-XXXXXX")
xvfb_pid="" wm_pid="" app_pid=""
# The program first, then the window manager and the display.
stop_session() {
  local pid
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  app_pid="" wm_pid="" xvfb_pid=""
}
cleanup() {
  stop_session
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

start_session() {
  rm -f "$work/display"
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
}

# Processor ticks the program has used so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Adds the milliseconds from exec to the window mapped for FOLDER to OUT; with SHOTS, the
# screenshots. Runs in this shell, so that the clean-up knows what it started.
one_run() { # FOLDER OUT [SHOTS]
  local folder=$1 out=$2 shots=${3:-} run=$work/run t0 t1 t2 last now idle busy window question
  start_session
  rm -rf "$run"
  mkdir -p "$run/app" "$run/home/.config" "$run/runtime"
  chmod 700 "$run/runtime"
  cp "$bin/folvlaunch" "$bin/FOLVANE.DLL" "$run/app/"
  [ ! -e "$bin/folvane.hlp" ] || cp "$bin/folvane.hlp" "$run/app/"
  t0=$(date +%s%N)
  (cd "$run" && exec env HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
    XDG_RUNTIME_DIR="$run/runtime" "$run/app/folvlaunch" "$folder") >"$run/log" 2>&1 &
  app_pid=$!
  until xdotool search --onlyvisible --name '^Folvane$' >/dev/null 2>&1; do
    kill -0 "$app_pid" 2>/dev/null || { cat "$run/log" >&2; fail "folvlaunch ended early"; }
    [ $(($(date +%s%N) - t0)) -lt 120000000000 ] || fail "no window after 120 s"
    sleep 0.01
  done
  t1=$(date +%s%N)
  if [ -n "$shots" ]; then
    import -window root "$shots/scan-mapped.png"
    window=$(xdotool search --onlyvisible --name '^Folvane$' | head -n1)
    xdotool mousemove --window "$window" 20 5 windowfocus --sync "$window" key Escape
    question=""
    for _ in $(seq 1 500); do
      question=$(xdotool search --onlyvisible --name '^Folvane message$' 2>/dev/null | head -n1 || true)
      [ -z "$question" ] || break
      sleep 0.01
    done
    [ -n "$question" ] || fail "no exit question within 5 s of Escape"
    t2=$(date +%s%N)
    import -window root "$shots/scan-question.png"
    xdotool windowfocus --sync "$question" key alt+n
    for _ in $(seq 1 100); do
      xdotool search --onlyvisible --name '^Folvane message$' >/dev/null 2>&1 || break
      sleep 0.05
    done
    # Idle: no processor time used for a whole second.
    last=$(ticks "$app_pid") idle=0 busy=$t1
    for _ in $(seq 1 240); do
      sleep 0.5
      now=$(ticks "$app_pid")
      if [ "$now" = "$last" ]; then idle=$((idle + 1)); else idle=0 busy=$(date +%s%N); fi
      last=$now
      [ "$idle" -lt 2 ] || break
    done
    import -window root "$shots/scan-filled.png"
    echo "screenshots of the last round: $shots/scan-mapped.png at $(((t1 - t0) / 1000000)) ms," \
      "$shots/scan-question.png at $(((t2 - t0) / 1000000)) ms (Escape pressed once mapped)," \
      "$shots/scan-filled.png once idle (busy until $(((busy - t0) / 1000000)) ms, give or" \
      "take 500)" >"$work/shots.txt"
  fi
  if xdotool search --onlyvisible --name '^Folvane message$' >/dev/null 2>&1; then
    fail "a message box at start-up, or the exit question still open"
  fi
  stop_session
  echo $(((t1 - t0) / 1000000)) >>"$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/empty.ms"
: >"$work/scan.ms"
for round in $(seq 1 "$rounds"); do
  order="empty scan"
  [ $((round % 2)) -eq 1 ] || order="scan empty"
  line="round $round:"
  for which in $order; do
    shot=""
    [ "$which" != scan ] || [ "$round" -ne "$rounds" ] || shot=$shots
    one_run "$data/$which" "$work/$which.ms" "$shot"
    line="$line $which $(tail -n1 "$work/$which.ms") ms"
  done
  echo "$line"
done
empty=$(median <"$work/empty.ms")
scan=$(median <"$work/scan.ms")
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median of $rounds: empty folder $empty ms, 100-megapixel PNG $scan ms," \
  "difference $((scan - empty)) ms"
[ ! -s "$work/shots.txt" ] || cat "$work/shots.txt"
