# Shared by the scripts that start the real program under Xvfb. Source it after setting TEST_NAME
# (the prefix of failure messages) and TITLE; it makes $WORK (removed on exit) and provides:
#   fail TEXT, wait_for SECONDS CMD..., start_xvfb, painted, pixel_is X Y COLOUR,
#   close_window (closes the window, waits for $APP_PID and fails on a non-zero status).
# Kill $APP_PID and $XVFB_PID on exit, whatever happened.
PY=/usr/bin/python3  # Debian's interpreter: the X11 bindings come from its packages
XWIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xwin.py"
WORK="$(mktemp -d)"
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "$TEST_NAME: FAIL: $*" >&2; exit 1; }

# Waits until the command succeeds, checking every 0.2 s, for at most $1 seconds.
wait_for() {
  local limit="$1"; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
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

pixel_is() { "$PY" "$XWIN" pixel "$TITLE" "$1" "$2" | grep -q "\"$3\""; }

close_window() {
  "$PY" "$XWIN" close "$TITLE" >/dev/null
  for _ in $(seq 1 150); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$APP_PID" 2>/dev/null; then fail "closing the window did not end the process"; fi
  local status=0
  wait "$APP_PID" || status=$?
  APP_PID=""
  [ "$status" -eq 0 ] || { cat "$WORK/app.log" >&2 2>/dev/null || true; fail "exit status $status"; }
}
