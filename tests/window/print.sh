#!/usr/bin/env bash
# Prints a quotation from the real program through the real print path: the preview's 打印 opens
# GTK's print dialog over the window, "Print to File" writes a PDF, and the file read back with
# pdftotext holds the quotation's texts and the amount in capitals.
# Usage: print.sh PATH_TO_HALVORA ARTIFACT_DIR [PATH_TO_DEVSERVER]
set -euo pipefail
BIN="$1"
ART="${2:-/tmp/halvora-artifacts/window}"
DEVSERVER="${3:-$(dirname "$BIN")/halvora-devserver}"
HERE="$(cd "$(dirname "$0")" && pwd)"
TITLE="栎桥 Halvora"
TEST_NAME="window print test"
mkdir -p "$ART"
source "$HERE/lib.sh"
cp "$BIN" "$WORK/halvora"
shot() { import -window root -crop 1600x1000+0+0 "$ART/window-print-$1.png"; }

# The administrator, a customer and an order, made through the harness on the same data folder.
start_devserver
call Login '["admin","admin123"]' | grep -q '"ok":true' || fail "Login"
call SaveCustomer '[{"name":"远山物流","contact":"周先生"}]' | grep -q '"ok":true' || fail "SaveCustomer"
call SaveOrder '[{"customerId":1,"projectName":"仓库指示牌","orderDate":"2025-05-10","bom":[{"materialName":"铝塑板","spec":"3mm","unit":"张","qty":4,"price":120.5}]}]' \
  | grep -q '"ok":true' || fail "SaveOrder"
stop_devserver
start_display

# The print dialog's "Print to File" suggests output.pdf in the working folder.
open_signed_in

# Orders (its row's status tag painted) → the order's detail (its header buttons painted) → the
# quotation preview (the page image's grey table header painted).
xdotool mousemove --window "$WID" 83 238 click 1
wait_for 30 pixel_is 1064 261 '#f2f3f5' || fail "the order list did not show the order: $("$PY" "$HERE/xwin.py" pixel "$TITLE" 1064 261)"
xdotool mousemove --window "$WID" 1164 269 click 1
wait_for 30 pixel_is 800 92 '#ffffff' || fail "the order detail did not open"
xdotool mousemove --window "$WID" 840 102 click 1
wait_for 30 pixel_is 530 394 '#e6e6e6' || fail "the quotation preview did not paint its page"
shot preview

# 打印 opens GTK's print dialog over the window; "Print to File" is picked and printed.
xdotool mousemove --window "$WID" 1178 100 click 1
DIALOG="$(timeout 30 xdotool search --sync --onlyvisible --name '^(Print|打印)$' | head -1)" || true
[ -n "$DIALOG" ] || fail "the print dialog did not open"
focus_window "$DIALOG" || fail "the print dialog did not take the keyboard"
xdotool mousemove 462 258 click 1
row_picked() { [ "$(import -window root -crop 1x1+462+258 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1)" = "#3584E4" ]; }
wait_for 30 row_picked || fail "Print to File could not be picked"
shot dialog
xdotool mousemove 967 658 click 1
OUT="$WORK/output.pdf"
printed() { pdftotext -enc UTF-8 "$OUT" - | tr -d ' \n\f' | grep -q '肆佰捌拾贰元整'; }
wait_for 60 printed || fail "printing to a file did not write the quotation to $OUT"
TEXT="$(pdftotext -enc UTF-8 "$OUT" - | tr -d ' \n\f')"
for want in 报价单 远山物流 仓库指示牌 铝塑板 482.00 第1页/共1页; do
  grep -q "$want" <<<"$TEXT" || fail "the printed quotation lacks $want"
done
pdffonts "$OUT" | grep -q 'CJK.* yes ' || fail "the printed quotation has no embedded CJK font"
dialog_gone() { ! xdotool search --onlyvisible --name '^(Print|打印)$'; }
wait_for 30 dialog_gone || fail "the print dialog stayed open"
shot printed

close_window
echo "window print test: ok"
