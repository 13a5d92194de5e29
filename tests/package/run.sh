#!/usr/bin/env bash
# Builds the Debian package from the already built program (no rebuild), checks its control
# fields and file list with dpkg-deb, validates the desktop entry and the software-centre record
# it carries, then unpacks it into a temporary root and starts the unpacked program under Xvfb
# with a fresh configuration folder: its folder under /usr/bin is not writable, so the data goes
# to the configuration folder, and the first screen paints.
# Usage: run.sh BUILD_DIR VERSION APP_ID ARTIFACT_DIR
set -euo pipefail
BUILD="$1"
VERSION="$2"
APP_ID="$3"
ART="${4:-/tmp/halvora-artifacts/package}"
mkdir -p "$ART"
TITLE="栎桥 Halvora"
TEST_NAME="package test"
source "$(cd "$(dirname "$0")" && pwd)/../window/lib.sh"

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 \
  || { cat "$WORK/cpack.log" >&2; fail "cpack"; }
DEB="$WORK/out/halvora_${VERSION}_amd64.deb"
[ -f "$DEB" ] || fail "no $(basename "$DEB") (got: $(ls "$WORK/out"))"

# ---- control fields
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = halvora ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
DEPENDS="$(field Depends)"
echo "Depends: $DEPENDS"
# Computed from the executable's libraries, each with a version bound, plus the CJK font.
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 "libxlsxwriter[0-9]+" libcrypt1 libc6 "libstdc\\+\\+6"; do
  grep -Eq "(^|, )$lib( \(>= [^)]+\))?(,|$)" <<<"$DEPENDS" || fail "Depends lacks $lib"
done
grep -Eq "(^|, )fonts-noto-cjk(,|$)" <<<"$DEPENDS" || fail "Depends lacks fonts-noto-cjk"
grep -Eq "libgtk-3-0 \(>= " <<<"$DEPENDS" || fail "library dependencies carry no versions (not from dpkg-shlibdeps)"

# ---- file list: the program, its desktop entry, icons and record; nothing outside /usr, no harness
dpkg-deb -c "$DEB" >"$WORK/listing"
awk '{print $NF}' "$WORK/listing" | sed 's|^\./|/|' >"$WORK/files"
for f in /usr/bin/halvora /usr/share/applications/halvora.desktop "/usr/share/metainfo/$APP_ID.metainfo.xml" \
         /usr/share/icons/hicolor/16x16/apps/halvora.png /usr/share/icons/hicolor/48x48/apps/halvora.png \
         /usr/share/icons/hicolor/256x256/apps/halvora.png; do
  grep -qx "$f" "$WORK/files" || fail "$f is not in the package"
done
grep -v '^/usr/\|^/$' "$WORK/files" && fail "files outside /usr"
grep -q 'devserver\|bench\|unit_tests' "$WORK/files" && fail "test programs are packaged"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/halvora$' "$WORK/listing" || fail "/usr/bin/halvora is not an executable owned by root"

# ---- unpack, validate the metadata as packaged
ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
desktop-file-validate "$ROOT/usr/share/applications/halvora.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" || fail "appstreamcli validate"
"$PY" - "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" "$VERSION" <<'PY' || fail "metainfo content"
import re, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
lang = "{http://www.w3.org/XML/1998/namespace}lang"
def texts(tag):
    return {e.get(lang, ""): "".join(e.itertext()).strip() for e in root.findall(tag)}
assert texts("name") == {"": "Halvora", "zh_CN": "栎桥"}, texts("name")
assert set(texts("summary")) == {"", "zh_CN"}, texts("summary")
paras = root.findall("description/p")
assert {p.get(lang, "") for p in paras} == {"", "zh_CN"}, "description in both languages"
assert root.find("launchable").text == "halvora.desktop"
assert root.find("screenshots/screenshot/image").text.startswith("https://")
rel = root.findall("releases/release")
assert len(rel) >= 1 and rel[0].get("version") == sys.argv[2], [r.attrib for r in rel]
assert re.fullmatch(r"\d{4}-\d{2}-\d{2}", rel[0].get("date") or ""), rel[0].attrib
PY
grep -qx "X-AppVersion=$VERSION" "$ROOT/usr/share/applications/halvora.desktop" || fail "desktop entry version"

# ---- start the unpacked program on a fresh configuration folder
chmod 755 "$WORK"
mkdir -p "$WORK/home"
RUN=()
if [ "$(id -u)" -eq 0 ]; then
  # root may write anywhere: run as an ordinary user, for whom the unpacked tree is read-only
  chown 65534:65534 "$WORK/home"
  RUN=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod -R a-w "$ROOT/usr"
  trap 'chmod -R u+w "$ROOT" 2>/dev/null || true; cleanup' EXIT
fi
start_xvfb
export HOME="$WORK/home"
export XDG_CONFIG_HOME="$WORK/home/config"
export XDG_CACHE_HOME="$WORK/home/cache"
export XDG_DATA_HOME="$WORK/home/share"
"${RUN[@]}" "$ROOT/usr/bin/halvora" >"$WORK/app.log" 2>&1 &
APP_PID=$!

wait_for 60 "$PY" "$XWIN" info "$TITLE" || { cat "$WORK/app.log" >&2; fail "no window titled $TITLE"; }
wait_for 30 test -f "$XDG_CONFIG_HOME/Halvora/halvora.db" || fail "the database did not appear in \$XDG_CONFIG_HOME/Halvora"
[ -e "$ROOT/usr/bin/data" ] && fail "a data folder was made beside the installed executable"
wait_for 60 painted || fail "the first screen never painted"
# The sign-in card: white inside, its blue sign-in button, on the blue backdrop.
sign_in() { pixel_is 520 320 '#ffffff' && pixel_is 600 580 '#165dff' && ! pixel_is 100 700 '#f7f8fa'; }
wait_for 30 sign_in || fail "the sign-in screen did not paint"
import -window root -crop 1360x860+0+0 "$ART/package-first-screen.png"
echo "screenshot: $ART/package-first-screen.png"
# A fresh configuration folder: a new database, with no account yet.
[ "$(sqlite3 "$XDG_CONFIG_HOME/Halvora/halvora.db" "SELECT COUNT(1) FROM users")" = 0 ] || fail "accounts in a fresh database"

close_window
echo "package test: ok ($(basename "$DEB"), $(du -k "$DEB" | cut -f1) kB)"
