#!/usr/bin/env bash
# An order's proof shown in the real window: a picture uploaded through the harness on the same
# data folder, then the order's detail opened in the real program, whose thumbnail is served
# by the window's own scheme from the attachments folder. The thumbnail's colour is looked for
# on the screen, scrolling down the detail until it shows.
# Usage: thumbnail.sh PATH_TO_HALVORA ARTIFACT_DIR [PATH_TO_DEVSERVER]
set -euo pipefail
BIN="$1"
ART="${2:-/tmp/halvora-artifacts/window}"
DEVSERVER="${3:-$(dirname "$BIN")/halvora-devserver}"
HERE="$(cd "$(dirname "$0")" && pwd)"
TITLE="栎桥 Halvora"
TEST_NAME="window thumbnail test"
mkdir -p "$ART"
source "$HERE/lib.sh"
shot() { import -window root -crop 1600x1000+0+0 "$ART/window-thumbnail-$1.png"; }

# A solid picture in a colour nothing else on the screens has.
COLOUR="#c8307a"
"$PY" - "$WORK/proof.png" <<'PY'
import struct, sys, zlib
w, h, rgb = 240, 160, bytes((0xc8, 0x30, 0x7a))
raw = b"".join(b"\x00" + rgb * w for _ in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY

cp "$BIN" "$WORK/halvora"
start_devserver
call Login '["admin","admin123"]' | grep -q '"ok":true' || fail "Login"
call SaveCustomer '[{"name":"远山物流"}]' | grep -q '"ok":true' || fail "SaveCustomer"
call SaveOrder '[{"customerId":1,"projectName":"仓库指示牌","orderDate":"2025-05-10"}]' | grep -q '"ok":true' || fail "SaveOrder"
curl -sf -X POST "${URL}test/dialog" -d "{\"path\":\"$WORK/proof.png\"}" >/dev/null || fail "queue the dialog"
call PickOrderAttachment '[1,"设计稿"]' | grep -q '"ok":true' || fail "PickOrderAttachment"
stop_devserver
ls "$WORK/data/attachments" | grep -q '^proof_' || fail "the picture was not copied into the attachments folder"
start_display

open_signed_in

# Orders → the order's detail (as the print test goes there).
xdotool mousemove --window "$WID" 83 238 click 1
wait_for 30 pixel_is 1064 261 '#f2f3f5' || fail "the order list did not show the order"
xdotool mousemove --window "$WID" 1164 269 click 1
wait_for 30 pixel_is 800 92 '#ffffff' || fail "the order detail did not open"

thumbnail_shown() { "$PY" "$HERE/xwin.py" count "$TITLE" "$COLOUR" | "$PY" -c 'import json,sys; sys.exit(0 if json.load(sys.stdin)["count"] > 2000 else 1)'; }
xdotool mousemove --window "$WID" 800 500
found=""
for _ in $(seq 1 8); do
  if wait_for 5 thumbnail_shown; then found=1; break; fi
  xdotool click 5 click 5 click 5
done
shot detail
[ -n "$found" ] || fail "the thumbnail never showed: $("$PY" "$HERE/xwin.py" count "$TITLE" "$COLOUR")"

close_window
echo "window thumbnail test: ok"
