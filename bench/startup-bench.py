#!/usr/bin/python3
"""Start-up, idle memory and bridge round trip of the real window, side by side with a bare
GTK 3 + WebKitGTK 4.1 window (bench/bare_window.c: custom scheme, reply handler), under one Xvfb,
the runs interleaved (A B A B ...). Prints figures; not a test.

  bench/startup-bench.py [--n 20] [--rendering] [--bridge] [--no-dmabuf] [--build DIR]

Start-up is the line HALVORA_STARTUP_MARK makes both print (milliseconds from exec to the sign-in
form drawn with its field focused); memory is the unique (private) pages of the window's process
and its web and network processes, summed, a few seconds after that line. --rendering runs each
window with Skia painting on the GPU (software GL here) and on the processor. --bridge times
2,000 sequential trivial calls per run (GetAppInfo against the bare reply handler). Both windows
start as on a desktop, with WebKit's DMA-BUF renderer; --no-dmabuf sets
WEBKIT_DISABLE_DMABUF_RENDERER=1 for both, as scripts/run and the window test do under Xvfb."""
import argparse
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = re.compile(r"startup-mark: ([0-9.]+) ms")
SETTLE_S = 3.0


def build_bare(build):
    out = os.path.join(build, "halvora-bare-window")
    src = os.path.join(ROOT, "bench", "bare_window.c")
    deps = [src, os.path.join(ROOT, "src", "shell", "measurement.h")]
    if not os.path.exists(out) or any(os.path.getmtime(d) > os.path.getmtime(out) for d in deps):
        flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"], text=True).split()
        subprocess.check_call(["gcc", "-O2", "-o", out, src, "-I", os.path.join(ROOT, "src", "shell")] + flags)
    return out


def start_xvfb(work):
    """A virtual display of our own; tried again when the server it reported is gone at once
    (another one took the same display number)."""
    for _ in range(5):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        ready, _, _ = select.select([r], [], [], 20)
        display = os.read(r, 64).decode().strip() if ready else ""
        os.close(r)
        time.sleep(0.5)
        if display and xvfb.poll() is None:
            return xvfb, ":" + display
        xvfb.kill()
        xvfb.wait()
    sys.exit("Xvfb did not start")


def prepare_program(build, work, source, name):
    """A copy of the program beside a data folder that has an administrator, so it opens on the
    sign-in screen."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    exe = os.path.join(folder, "halvora")
    shutil.copy2(source, exe)
    dev = subprocess.Popen([os.path.join(build, "halvora-devserver"), "--data-dir", os.path.join(folder, "data"), "--port", "0"],
                           stdout=subprocess.PIPE, text=True)
    url = re.search(r"(http://\S+/)", dev.stdout.readline()).group(1)
    import urllib.request
    urllib.request.urlopen(urllib.request.Request(url + "bridge/CreateAdmin", data=b'["admin","admin123","bench"]', method="POST")).read()
    dev.send_signal(signal.SIGTERM)
    dev.wait()
    return exe


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rfind(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def unique_mb(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024.0


def run_once(cmd, env, want, limit=90):
    """Starts cmd, waits for the line matching `want` on its stderr; answers (match, memory MB)."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = None
    deadline = time.monotonic() + limit
    buf = ""
    try:
        while found is None and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stderr], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            line = proc.stderr.readline()
            if not line:
                break
            buf += line
            m = want.search(line)
            if m:
                found = m
        mem = None
        if found is not None and want is MARK:
            time.sleep(SETTLE_S)  # idle memory, once the first screen has settled
            mem = unique_mb(proc.pid)
        return found, mem, buf
    finally:
        for p in reversed(descendants(proc.pid)):
            try:
                os.kill(p, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def stats(v):
    return (min(v), statistics.median(v), max(v)) if v else (0, 0, 0)


def fmt(v, unit, digits=0):
    lo, med, hi = stats(v)
    return f"{med:.{digits}f} {unit} ({lo:.{digits}f}–{hi:.{digits}f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=20)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rendering", action="store_true", help="GPU (software GL) against CPU painting")
    ap.add_argument("--bridge", action="store_true", help="bridge round trips instead of start-up")
    ap.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                    help="another build of the program to run in the same rounds (say, before a change)")
    ap.add_argument("--no-dmabuf", action="store_true", help="WEBKIT_DISABLE_DMABUF_RENDERER=1 for both")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="halvora-startup-bench-")
    xvfb = None
    try:
        bare = build_bare(build)
        exe = prepare_program(build, work, os.path.join(build, "halvora"), "program")
        others = []
        for spec in args.also:
            name, _, path = spec.partition("=")
            others.append((name, [prepare_program(build, work, os.path.abspath(path), f"also-{len(others)}")], {}))
        xvfb, display = start_xvfb(work)
        base = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(work, "config"), HOME=work,
                    HALVORA_STARTUP_MARK="1",
                    # No accessibility bus: its daemon would outlive each run and load the machine.
                    NO_AT_BRIDGE="1")
        base.pop("WEBKIT_SKIA_ENABLE_CPU_RENDERING", None)
        base.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
        if args.no_dmabuf:
            base["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        if args.bridge:
            base["HALVORA_BRIDGE_BENCH"] = "1"
        variants = [("program", [exe], {})] + others + [("bare window", [bare], {})]
        if args.rendering:
            variants = [(f"{name}, {mode}", cmd, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": flag})
                        for name, cmd, _ in variants for mode, flag in (("GPU painting", "0"), ("CPU painting", "1"))]
        want = re.compile(r"(\{\"calls\".*\})") if args.bridge else MARK
        results = {name: {"ms": [], "mb": [], "p50": [], "p99": []} for name, _, _ in variants}
        import json
        for i in range(args.n):
            for name, cmd, extra in variants:
                found, mem, log = run_once(cmd, dict(base, **extra), want)
                r = results[name]
                if found is None:
                    print(f"  run {i + 1} of {name}: no figure; its output was:\n{log}", file=sys.stderr)
                    continue
                if args.bridge:
                    j = json.loads(found.group(1))
                    r["p50"].append(j["p50"])
                    r["p99"].append(j["p99"])
                else:
                    r["ms"].append(float(found.group(1)))
                    r["mb"].append(mem)
            print(f"round {i + 1}/{args.n} done", file=sys.stderr)
        print(f"{args.n} interleaved runs each; median (min–max)")
        for name, _, _ in variants:
            r = results[name]
            if args.bridge:
                line = f"{name:28s} p50 {fmt(r['p50'], 'µs')}   p99 {fmt(r['p99'], 'µs')}"
            else:
                line = f"{name:28s} start {fmt(r['ms'], 'ms')}   memory {fmt(r['mb'], 'MB', 1)}"
            print(line)
        # Each program against the bare window in the same rendering mode.
        for name, _, _ in variants:
            if name.startswith("bare"):
                continue
            mode = name.partition(", ")[2] if args.rendering else ""
            r, b = results[name], results["bare window" + (", " + mode if mode else "")]
            if args.bridge:
                if r["p50"] and b["p50"]:
                    print(f"ratio {name} / bare: p50 {statistics.median(r['p50']) / statistics.median(b['p50']):.2f}×, "
                          f"p99 {statistics.median(r['p99']) / statistics.median(b['p99']):.2f}×")
            elif r["ms"] and b["ms"]:
                print(f"ratio {name} / bare: start {statistics.median(r['ms']) / statistics.median(b['ms']):.2f}×, "
                      f"memory {statistics.median(r['mb']) - statistics.median(b['mb']):+.1f} MB")
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
