#!/usr/bin/env bash
# Starts the real program, copied into a fresh folder, in a real window under Xvfb: the window
# has its title and sizes, the database appears beside the binary, the sign-in screen paints
# (screenshot kept as an artifact), signing in through the page reaches the frame (so the bridge
# works inside the real web view), exporting the customer list through the real save dialog
# writes a valid workbook at the path typed into it, and closing the window ends the process
# with the database closed cleanly. Usage: run.sh PATH_TO_HALVORA ARTIFACT_DIR [PATH_TO_DEVSERVER]
set -euo pipefail
BIN="$1"
ART="${2:-/tmp/halvora-artifacts/window}"
DEVSERVER="${3:-$(dirname "$BIN")/halvora-devserver}"
HERE="$(cd "$(dirname "$0")" && pwd)"
TITLE="栎桥 Halvora"
TEST_NAME="window test"
mkdir -p "$ART"
source "$HERE/lib.sh"
cp "$BIN" "$WORK/halvora"

# The first administrator, made through the harness on the same data folder before the window opens.
start_devserver
stop_devserver
start_display

# The save dialog opens in the working folder: the export's own, empty folder (see below).
OUT="$WORK/export/customers.xlsx"
mkdir -p "$WORK/export"
cd "$WORK/export"
# The program reports on standard error when the sign-in screen has painted and takes typing.
HALVORA_STARTUP_MARK=1 "$WORK/halvora" >"$WORK/app.log" 2>&1 &
APP_PID=$!

wait_for 60 "$PY" "$HERE/xwin.py" info "$TITLE" || fail "no window titled $TITLE"
INFO="$("$PY" "$HERE/xwin.py" info "$TITLE")"
echo "window: $INFO"
"$PY" - "$INFO" <<'PY' || fail "window sizes differ"
import json, sys
i = json.loads(sys.argv[1])
assert (i["width"], i["height"]) == (1360, 860), i
assert (i["minWidth"], i["minHeight"]) == (1180, 720), i
PY

wait_for 30 test -f "$WORK/data/halvora.db" || fail "data/halvora.db did not appear beside the binary"
ready() { grep -q '^startup-mark: [0-9.]* ms since exec' "$WORK/app.log"; }
wait_for 60 ready || { cat "$WORK/app.log" >&2; fail "the sign-in screen never reported ready"; }
grep '^startup-mark: ' "$WORK/app.log"
import -window root -crop 1360x860+0+0 "$ART/window-login.png"
echo "screenshot: $ART/window-login.png"

sign_in
import -window root -crop 1360x860+0+0 "$ART/window-dashboard.png"
echo "screenshot: $ART/window-dashboard.png"

# The customer list, reached through the side navigation: its item turns blue and the export
# button paints white once the screen is up.
customer_list() { pixel_is 150 199 '#165dff' && pixel_is 1110 102 '#ffffff'; }
xdotool mousemove --window "$WID" 106 199 click 1
wait_for 30 customer_list || fail "the customer list did not open from the side navigation"
# "导出 Excel" opens the native save dialog under the screen's title, in the working folder; the
# bare name typed into it is where the workbook goes. A whole path would be completed folder by
# folder as it is typed, and under load the completion of a big folder (/tmp) lands in the middle
# of the typing; a bare name in an empty folder has nothing to complete.
xdotool mousemove --window "$WID" 1160 102 click 1
DIALOG="$(timeout 30 xdotool search --sync --onlyvisible --name '^导出 Excel$' | head -1)" || true
[ -n "$DIALOG" ] || fail "the save dialog did not open"
focus_window "$DIALOG" || fail "the save dialog did not take the keyboard"
import -window root -crop 1360x860+0+0 "$ART/window-save-dialog.png"
echo "screenshot: $ART/window-save-dialog.png"
xdotool key ctrl+a
xdotool type --delay 20 "$(basename "$OUT")"
xdotool key Return
exported() { [ "$(sqlite3 "$WORK/data/halvora.db" "SELECT COUNT(1) FROM logs WHERE content='导出 Excel：$OUT' AND result='成功'")" = 1 ]; }
# On failure the screen is kept: it shows what the dialog was left holding.
wait_for 30 exported || { import -window root -crop 1360x860+0+0 "$ART/window-export-failed.png"
  fail "the export through the save dialog did not finish"; }
"$PY" -c 'import openpyxl, sys; assert openpyxl.load_workbook(sys.argv[1]).sheetnames == ["客户档案"]' "$OUT" \
  || fail "the exported file is not the customer workbook"
dialog_gone() { ! xdotool search --onlyvisible --name '^导出 Excel$'; }
wait_for 30 dialog_gone || fail "the save dialog stayed open"
import -window root -crop 1360x860+0+0 "$ART/window-export.png"
echo "screenshot: $ART/window-export.png"

close_window
[ -e "$WORK/data/halvora.db-wal" ] && fail "halvora.db-wal left behind: the database was not closed cleanly"
sqlite3 "$WORK/data/halvora.db" "PRAGMA quick_check" | grep -qx ok || fail "database damaged"
echo "window test: ok"
