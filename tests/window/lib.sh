# Shared by the scripts that start the real program under Xvfb. Source it after setting TEST_NAME
# (the prefix of failure messages) and TITLE (and DEVSERVER for the harness); it makes $WORK
# (removed on exit) and provides:
#   fail TEXT, wait_for SECONDS CMD..., start_devserver / call OP JSON / stop_devserver (the
#   harness on the window's data folder, for making rows before the window opens), start_display
#   (Xvfb and a home of its own), painted, pixel_is X Y COLOUR, focus_window WID, sign_in,
#   open_signed_in (starts $WORK/halvora, waits for its window and signs in), close_window
#   (closes the window, waits for $APP_PID and fails on a non-zero status).
# Kills $APP_PID, $DEV_PID and $XVFB_PID on exit, whatever happened.
PY=/usr/bin/python3  # Debian's interpreter: the X11 bindings come from its packages
XWIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xwin.py"
WORK="$(mktemp -d)"
XVFB_PID=""
APP_PID=""
DEV_PID=""
# The exit status stays the script's own: the folder is the program's home, and the window's
# helper processes may still be writing into it for a moment after their parent is gone, so the
# removal is tried again until it goes through (or left behind after 10 s).
cleanup() {
  local status=$?
  local pid
  for pid in "$APP_PID" "$DEV_PID" "$XVFB_PID"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  for pid in "$APP_PID" "$DEV_PID" "$XVFB_PID"; do
    if [ -n "$pid" ]; then wait "$pid" 2>/dev/null || true; fi
  done
  wait_for 10 rm -rf "$WORK" || echo "$TEST_NAME: could not remove $WORK" >&2
  exit "$status"
}
trap cleanup EXIT
fail() { echo "$TEST_NAME: FAIL: $*" >&2; exit 1; }

# Starts the copy of the program in $WORK (its working folder too), waits for its window to paint
# and signs in as admin.
open_signed_in() {
  cd "$WORK"
  "$WORK/halvora" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  wait_for 60 "$PY" "$XWIN" info "$TITLE" || fail "no window titled $TITLE"
  wait_for 60 painted || fail "the page never painted"
  sign_in
}

# Waits until the command succeeds, checking every 0.2 s, for at most $1 seconds.
wait_for() {
  local limit="$1"; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

start_devserver() {
  "$DEVSERVER" --data-dir "$WORK/data" --port 0 >"$WORK/devserver.out" 2>&1 &
  DEV_PID=$!
  wait_for 30 grep -q "^listening on" "$WORK/devserver.out" || fail "devserver did not start"
  URL="$(head -1 "$WORK/devserver.out" | sed 's/^listening on //')"
  call CreateAdmin '["admin","admin123","店铺老板"]' | grep -q '"ok":true' || fail "CreateAdmin"
}
call() { curl -sf -X POST "${URL}bridge/$1" -d "$2"; }
stop_devserver() {
  kill "$DEV_PID"
  wait "$DEV_PID" 2>/dev/null || true
  DEV_PID=""
}

# Starts a virtual display of its own and exports DISPLAY for it.
start_xvfb() {
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  wait_for 20 test -s "$WORK/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$WORK/display")"
  export WEBKIT_DISABLE_DMABUF_RENDERER=1
}

# The page has painted when the window shows more than the flat background colour.
painted() { "$PY" - "$("$PY" "$XWIN" colours "$TITLE")" <<'PY'
import json, sys
sys.exit(0 if json.loads(sys.argv[1])["colours"] > 8 else 1)
PY
}

# A display of its own, and a home and settings folder inside $WORK.
start_display() {
  start_xvfb
  export XDG_CONFIG_HOME="$WORK/config"
  export HOME="$WORK"
}

pixel_is() { "$PY" "$XWIN" pixel "$TITLE" "$1" "$2" | grep -q "\"$3\""; }

# Gives the keyboard to a window and waits until the server says it holds it. With no window
# manager the focus otherwise follows the pointer, so keys typed before this would go to
# whatever window lies under it (the main window, for a dialog that has just mapped). Setting
# the focus fails until the window is viewable; it is tried again until it holds.
focus_window() {
  local wid="$1"
  has_focus() { xdotool windowfocus "$wid" && [ "$(xdotool getwindowfocus)" = "$wid" ]; }
  wait_for 30 has_focus
}

# Signs in as admin with the keyboard (the user-name field has the focus), then waits for the
# sign-in row in the operation log and for the frame's side navigation to paint. Sets WID.
sign_in() {
  WID="$(xdotool search --name "$TITLE" | head -1)"
  focus_window "$WID" || fail "the window did not take the keyboard"
  xdotool type --delay 40 "admin"
  xdotool key Tab
  xdotool type --delay 40 "admin123"
  xdotool key Return
  signed_in() { [ "$(sqlite3 "$WORK/data/halvora.db" "SELECT COUNT(1) FROM logs WHERE content='用户登录：admin' AND result='成功'")" = 1 ]; }
  wait_for 30 signed_in || fail "signing in through the window did not reach the backend"
  side_nav() { "$PY" "$XWIN" pixel "$TITLE" 100 700 | grep -q '"#f7f8fa"'; }
  wait_for 30 side_nav || fail "the frame did not paint after signing in"
}

# Closes the window and waits for the process to end: up to 90 s, since the close-time backup and
# WebKit's shutdown take much longer than usual on a machine busy with the rest of the suite.
close_window() {
  "$PY" "$XWIN" close "$TITLE" >/dev/null
  for _ in $(seq 1 450); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$APP_PID" 2>/dev/null; then fail "closing the window did not end the process"; fi
  local status=0
  wait "$APP_PID" || status=$?
  APP_PID=""
  [ "$status" -eq 0 ] || { cat "$WORK/app.log" >&2 2>/dev/null || true; fail "exit status $status"; }
}
