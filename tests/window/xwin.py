#!/usr/bin/python3
"""Small X11 helpers for the window test: find a window by title, read its size and size hints,
ask it to close the way a window manager would (WM_DELETE_WINDOW), and tell whether the screen
has painted more than a flat background."""
import json
import sys

from Xlib import X, Xatom, display, protocol


def find(d, title):
    want = title.encode()
    stack = [d.screen().root]
    while stack:
        w = stack.pop()
        try:
            name = w.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
            if name and name.value == want:
                return w
            stack.extend(w.query_tree().children)
        except Exception:
            continue
    return None


def main():
    cmd, title = sys.argv[1], sys.argv[2]
    d = display.Display()
    w = find(d, title)
    if w is None:
        print(json.dumps({"found": False}))
        return 1
    if cmd == "info":
        g = w.get_geometry()
        hints = w.get_wm_normal_hints()
        print(json.dumps({"found": True, "width": g.width, "height": g.height,
                          "minWidth": hints.min_width if hints else 0,
                          "minHeight": hints.min_height if hints else 0}))
    elif cmd == "close":
        proto = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        ev = protocol.event.ClientMessage(window=w, client_type=proto, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        d.flush()
        print(json.dumps({"found": True, "closed": True}))
    elif cmd == "pixel":
        x, y = int(sys.argv[3]), int(sys.argv[4])
        img = w.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        b, g, r = img.data[0], img.data[1], img.data[2]
        print(json.dumps({"found": True, "rgb": "#%02x%02x%02x" % (r, g, b)}))
    elif cmd == "colours":
        g = w.get_geometry()
        img = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
        data = img.data
        seen = set()
        for i in range(0, len(data), 4 * 97):
            seen.add(bytes(data[i:i + 3]))
            if len(seen) > 64:
                break
        print(json.dumps({"found": True, "colours": len(seen)}))
    elif cmd == "count":
        # Pixels within a few steps of a colour "#rrggbb" (scaling softens only the edges).
        want = bytes.fromhex(sys.argv[3].lstrip("#"))
        g = w.get_geometry()
        img = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
        data = img.data
        n = 0
        for i in range(0, len(data) - 3, 4):
            if abs(data[i + 2] - want[0]) <= 3 and abs(data[i + 1] - want[1]) <= 3 and abs(data[i] - want[2]) <= 3:
                n += 1
        print(json.dumps({"found": True, "count": n}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
