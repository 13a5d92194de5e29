#!/usr/bin/env bash
# 立即重启 in the real window, then a server's attachments read without holding up the window.
# The program starts on this PC's file with an administrator; a page script (the window's
# HALVORA_UI_BENCH hook) signs in, saves a server (a throwaway cluster) as the new choice and opens
# 参数设置, where the pointer clicks 立即重启: the same process starts anew (its window and sign-in
# screen again) on the server, with nothing left to restart for. On the server: an attachment whose table another
# session holds locked leaves the window answering meanwhile and shows once the lock goes; a
# missing one, and one asked for while the server is down, are refused, never left hanging.
# Usage: restart.sh PATH_TO_HALVORA ARTIFACT_DIR PATH_TO_DEVSERVER
set -euo pipefail
BIN="$1"
ART="${2:-/tmp/halvora-artifacts/window}"
DEVSERVER="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
CLUSTER="$HERE/../../scripts/pg-test-cluster"
TITLE="栎桥 Halvora"
TEST_NAME="window restart test"
mkdir -p "$ART"
source "$HERE/lib.sh"
PGDIR="$(mktemp -d /tmp/halvora-window-pg.XXXXXX)"
# errexit is off in the trap: a failing step there (or the `(exit $st)` that hands the status on)
# would otherwise end it before cleanup, leaving Xvfb and the window running.
trap 'st=$?; set +e; [ -n "${PSQL_CHILD:-}" ] && kill "$PSQL_CHILD" 2>/dev/null; "$CLUSTER" stop "$PGDIR" >/dev/null 2>&1; (exit $st); cleanup' EXIT
"$CLUSTER" start "$PGDIR" >/dev/null || fail "the test cluster did not start"
sql() { psql -X -q -t -A -h "$PGDIR" -U halvora -d "$1" -c "$2"; }
sql postgres "CREATE DATABASE restart_db" || fail "CREATE DATABASE"

cp "$BIN" "$WORK/halvora"
start_display
start_devserver
stop_devserver
CONF="$XDG_CONFIG_HOME/Halvora/connection.json"
mkdir -p "$(dirname "$CONF")"
choose() {
  cat >"$CONF" <<JSON
{"mode": "$1", "host": "$PGDIR", "port": 5432, "database": "restart_db", "user": "halvora", "password": ""}
JSON
  chmod 600 "$CONF"
}
# The server gets its tables, and a proof picture, before the window ever uses it.
choose server
"$WORK/halvora" --init-server >/dev/null || fail "--init-server"
PNG_HEX="$("$PY" -c 'import struct,zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
raw = b"".join(b"\0" + b"\xff\0\0" * 4 for _ in range(3))
print((b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 3, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")).hex())')"
sql restart_db "INSERT INTO attachment_files(name, content, created_at) VALUES('proof.png', decode('$PNG_HEX', 'hex'), '2025-06-01 09:00:00')" ||
  fail "the proof picture"
choose local

cat >"$WORK/page.js" <<JS
(async () => {
  const post = (m) => window.webkit.messageHandlers.halvoraUi.postMessage(m)
  const line = (t) => post('line ' + t)
  const pause = (ms) => new Promise((r) => setTimeout(r, ms))
  const until = async (f) => { for (;;) { const v = await f(); if (v) return v; await pause(100) } }
  const key = (name) => new Promise((r) => addEventListener('keydown', function k(e) { if (e.key === name) { removeEventListener('keydown', k); r() } }))
  const picture = (src) => new Promise((r) => { const i = new Image(); i.onload = () => r('loaded ' + i.naturalWidth + 'x' + i.naturalHeight); i.onerror = () => r('refused'); i.src = src })
  try {
    await until(() => window.halvora && document.querySelector('#app *'))
    const App = window.halvora.App
    const st = await App.GetConnectionStatus()
    if (st.mode === 'local' && !(await App.GetSession())?.loggedIn) {
      await App.Login('admin', 'admin123')
      const saved = await App.SaveConnectionSettings({ mode: 'server', host: '$PGDIR', port: 5432, database: 'restart_db', user: 'halvora', password: '' })
      line('saved ' + saved.message)
      location.hash = '#/settings'
      location.reload()
    } else if (st.mode === 'local') {
      const tab = await until(() => [...document.querySelectorAll('.settings-tabs .tab')].find((t) => t.textContent.includes('参数设置')))
      tab.click()
      const button = await until(() => document.querySelector('.connection-restart-now'))
      button.scrollIntoView({ block: 'center' })
      await pause(300)
      const r = button.getBoundingClientRect()
      line('restart-button ' + Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2) + ' ' + button.textContent.trim())
    } else {
      line('started-again mode=' + st.mode + ' restartNeeded=' + st.restartNeeded)
      await key('F9')
      let shown = ''
      const slow = picture('halvora://app/attachments/proof.png').then((v) => (shown = v))
      const info = await App.GetAppInfo()
      line('answered-meanwhile ' + info.nameEn + ' picture=' + (shown || 'pending'))
      line('picture ' + (await slow))
      line('missing ' + (await picture('halvora://app/attachments/nowhere.png')))
      await key('F12')
      line('server-down ' + (await picture('halvora://app/attachments/proof.png?again')))
      post('done')
    }
  } catch (e) {
    line('page-error ' + e.message)
  }
})()
JS

cd "$WORK"
HALVORA_STARTUP_MARK=1 HALVORA_UI_BENCH="$WORK/page.js" "$WORK/halvora" >"$WORK/app.log" 2>&1 &
APP_PID=$!
said() { grep -q "ui-bench: $1" "$WORK/app.log"; }
await_line() { wait_for "$2" said "$1" || { cat "$WORK/app.log" >&2; fail "$3"; }; }
await_line "saved 连接设置已保存，重新启动程序后生效" 90 "the server was not saved as the next start's choice"
await_line "restart-button" 60 "no 立即重启 on the settings card"
read -r X Y LABEL < <(grep -o 'ui-bench: restart-button .*' "$WORK/app.log" | head -1 | cut -d' ' -f3-)
[ "$LABEL" = "立即重启" ] || fail "the button reads '$LABEL'"
FIRST_WID="$(xdotool search --name "$TITLE" | head -1)"
import -window root -crop 1360x860+0+0 "$ART/window-restart-before.png"
echo "screenshot: $ART/window-restart-before.png"
xdotool mousemove --window "$FIRST_WID" "$X" "$Y" click 1

await_line "started-again" 90 "the program did not come back after 立即重启"
kill -0 "$APP_PID" 2>/dev/null || fail "the process did not start again in place"
grep -q "ui-bench: started-again mode=server restartNeeded=false" "$WORK/app.log" ||
  fail "after the restart: $(grep -o 'started-again.*' "$WORK/app.log")"
# Each start of the process marks its sign-in screen once: the second mark is the program anew.
marks() { [ "$(grep -c '^startup-mark:' "$WORK/app.log")" = 2 ]; }
wait_for 30 marks || fail "the sign-in screen was not painted by a second start of the process"
WID="$(xdotool search --name "$TITLE" | head -1)"
wait_for 60 painted || fail "the page never painted after the restart"
import -window root -crop 1360x860+0+0 "$ART/window-restart-after.png"
echo "screenshot: $ART/window-restart-after.png"

# Another session holds the attachments' table: the picture's read waits on the server.
coproc PSQL { psql -X -q -t -A -h "$PGDIR" -U halvora -d restart_db 2>&1; }
# Bash unsets PSQL_PID (and PSQL) as soon as the coprocess ends: keep the id under a name of ours.
PSQL_CHILD=$PSQL_PID
echo "BEGIN; LOCK TABLE attachment_files IN ACCESS EXCLUSIVE MODE; SELECT 'locked';" >&"${PSQL[1]}"
read -r -t 30 LOCKED <&"${PSQL[0]}" || fail "the lock was not taken"
[ "$LOCKED" = locked ] || fail "psql said: $LOCKED"
focus_window "$WID" || fail "the window did not take the keyboard"
xdotool key F9
await_line "answered-meanwhile" 30 "the window stopped answering while an attachment was read"
grep -q "ui-bench: answered-meanwhile Halvora picture=pending" "$WORK/app.log" ||
  fail "the picture did not wait for the lock: $(grep -o 'answered-meanwhile.*' "$WORK/app.log")"
echo "COMMIT;" >&"${PSQL[1]}"
await_line "picture" 30 "the picture never came after the lock went"
grep -q "ui-bench: picture loaded 4x3" "$WORK/app.log" || fail "the picture: $(grep -o 'picture .*' "$WORK/app.log")"
await_line "missing refused" 30 "a missing attachment was not refused"
echo '\q' >&"${PSQL[1]}"
wait "$PSQL_CHILD" 2>/dev/null || true
PSQL_CHILD=""

(cd / && "$CLUSTER" halt "$PGDIR") || fail "halt"
xdotool key F12
await_line "server-down refused" 90 "an attachment asked for while the server is down was not refused"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "window restart test: ok"
