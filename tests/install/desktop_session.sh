# Sourced by the install tests: a desktop session (Xvfb on a free display, openbox) and the
# browser started and closed in it as a user would. Expects: work, demo, stub, launcher, fail,
# and the variables xvfb_pid, wm_pid, app_pid, which the caller's cleanup kills.

window=""
start_display() {
  if [ -n "${FOLV_TEST_DISPLAY:-}" ]; then
    display=":$FOLV_TEST_DISPLAY"
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    sleep 1
  else
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    display=":$(head -n1 "$work/display")"
  fi
  export DISPLAY=$display
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 0.5
}

# Starts folvlaunch as HOME's owner with ARGS and waits for its window; no error box may come.
start_browser() { # HOME [RUN_AS...] -- [ARGS...]
  local home=$1
  shift
  local as=()
  while [ "$1" != -- ]; do as+=("$1"); shift; done
  shift
  (cd "$demo" && exec env -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR= \
    PATH="$stub:/usr/bin:/bin" "${as[@]}" "$launcher" "$@") >"$work/launch.log" 2>&1 &
  app_pid=$!
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Folvane$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/launch.log"; fail "folvlaunch ended early"; }
    sleep 0.2
  done
  [ -n "$window" ] || { cat "$work/launch.log"; fail "no window"; }
  sleep 1
  if xdotool search --onlyvisible --name '^Folvane message$' >/dev/null 2>&1; then
    import -window root "$shots/install-error.png" 2>/dev/null || true
    fail "a message box at start-up (see $shots/install-error.png)"
  fi
}
# Closing the way a user does: Escape, then Yes to the exit question; the pages are written.
close_browser() {
  local question=""
  xdotool mousemove --window "$window" 20 5 windowfocus --sync "$window" key Escape
  for _ in $(seq 1 50); do
    question=$(xdotool search --onlyvisible --name '^Folvane message$' 2>/dev/null | head -n1 || true)
    [ -n "$question" ] && break
    sleep 0.1
  done
  [ -n "$question" ] || fail "no exit question"
  xdotool mousemove --window "$question" 5 5 windowfocus --sync "$question" key alt+y
  for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then fail "folvlaunch still running after Yes"; fi
  wait "$app_pid" || fail "folvlaunch exit code"
  app_pid=""
  if xdotool search --onlyvisible --name '^Folvane message$' >/dev/null 2>&1; then
    fail "a message box on closing"
  fi
}

