#!/usr/bin/env bash
# The real program in a real window, set to keep its records on a PostgreSQL server (a throwaway
# cluster) whose database is not there yet: the window opens on the screen that says why, with
# no file made in the data folder (never quietly on this PC instead), nothing of the password in
# what it printed; once the database exists, 重试连接 opens it, the schema appears on the server and
# the first start goes on to creating the administrator there. Screenshots kept as artifacts.
# Usage: server.sh PATH_TO_HALVORA ARTIFACT_DIR
set -euo pipefail
BIN="$1"
ART="${2:-/tmp/halvora-artifacts/window}"
HERE="$(cd "$(dirname "$0")" && pwd)"
CLUSTER="$HERE/../../scripts/pg-test-cluster"
TITLE="栎桥 Halvora"
TEST_NAME="window server test"
mkdir -p "$ART"
source "$HERE/lib.sh"
# The cluster's folder must be reachable by its owner, so it lives beside $WORK, not inside it.
PGDIR="$(mktemp -d /tmp/halvora-window-pg.XXXXXX)"
# errexit is off in the trap: the `(exit $st)` that hands a failure's status on to cleanup would
# otherwise end the trap before cleanup, leaving Xvfb and the window running.
trap 'st=$?; set +e; "$CLUSTER" stop "$PGDIR" >/dev/null 2>&1; (exit $st); cleanup' EXIT
"$CLUSTER" start "$PGDIR" >/dev/null || fail "the test cluster did not start"
sql() { psql -X -q -t -A -h "$PGDIR" -U halvora -d "$1" -c "$2"; }
SECRET="Pw-window-秘密"

cp "$BIN" "$WORK/halvora"
start_display
mkdir -p "$XDG_CONFIG_HOME/Halvora"
cat >"$XDG_CONFIG_HOME/Halvora/connection.json" <<JSON
{"mode": "server", "host": "$PGDIR", "port": 5432, "database": "later_db", "user": "halvora", "password": "$SECRET"}
JSON
chmod 600 "$XDG_CONFIG_HOME/Halvora/connection.json"

cd "$WORK"
"$WORK/halvora" >"$WORK/app.log" 2>&1 &
APP_PID=$!
wait_for 60 "$PY" "$XWIN" info "$TITLE" || fail "no window titled $TITLE"
wait_for 60 painted || fail "the page never painted"
said() { grep -q '连接数据库服务器失败：服务器上没有名为“later_db”的数据库' "$WORK/app.log"; }
wait_for 30 said || { cat "$WORK/app.log" >&2; fail "the failure to reach the server was not reported"; }
# The connection screen: its white card with the red notice on the blue backdrop.
failed_screen() { "$PY" "$XWIN" count "$TITLE" '#165dff' | "$PY" -c 'import json,sys; sys.exit(0 if json.load(sys.stdin)["count"] > 500 else 1)'; }
wait_for 30 failed_screen || fail "the connection screen did not paint"
import -window root -crop 1360x860+0+0 "$ART/window-server-failed.png"
echo "screenshot: $ART/window-server-failed.png"
[ -e "$WORK/data/halvora.db" ] && fail "a database file was made on this PC while the server was chosen"
grep -q "$SECRET" "$WORK/app.log" && fail "the password was printed"

# The database comes up; 重试连接 is the screen's first button.
sql postgres "CREATE DATABASE later_db" || fail "CREATE DATABASE"
WID="$(xdotool search --name "$TITLE" | head -1)"
focus_window "$WID" || fail "the window did not take the keyboard"
xdotool key Tab Return
on_server() { [ "$(sql later_db "SELECT COUNT(1) FROM information_schema.tables WHERE table_name = 'halvora_schema'")" = 1 ]; }
wait_for 30 on_server || { import -window root -crop 1360x860+0+0 "$ART/window-server-retry-failed.png"; fail "重试连接 did not open the server"; }
# The first start goes on to creating the administrator there.
[ "$(sql later_db "SELECT COUNT(1) FROM users")" = 0 ] || fail "accounts on a new server database"
import -window root -crop 1360x860+0+0 "$ART/window-server-opened.png"
echo "screenshot: $ART/window-server-opened.png"
[ -e "$WORK/data/halvora.db" ] && fail "a database file was made on this PC while the server was chosen"

close_window
echo "window server test: ok"
