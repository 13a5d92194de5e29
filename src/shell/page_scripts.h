/* Scripts the window adds to its page for measurement only, each when its environment variable
 * is set. Plain C so that the bare window the benchmarks compare with uses the very same text. */
#pragma once

/* HALVORA_STARTUP_MARK: watches each frame for a focused, visible text field (the sign-in form
 * takes the focus once it is ready) and reports one frame after the one that drew it, so the
 * report follows the paint. */
static const char kStartupMarkScript[] =
    "(function () {\n"
    "  function ready() { var a = document.activeElement;"
    " return !!a && a.tagName === 'INPUT' && a.offsetParent !== null; }\n"
    "  function check() {\n"
    "    if (ready()) { requestAnimationFrame(function () {"
    " window.webkit.messageHandlers.halvoraStartup.postMessage(''); }); return; }\n"
    "    requestAnimationFrame(check);\n"
    "  }\n"
    "  requestAnimationFrame(check);\n"
    "})();\n";

/* HALVORA_BRIDGE_BENCH: once a text field has the focus, makes 200 untimed and then 2,000 timed
 * sequential calls of window.__hvCall (defined before this script by whoever adds it) and posts
 * {calls, p50, p99, mean} in microseconds, with the clock's finest step seen, to halvoraBench. */
static const char kBridgeBenchScript[] =
    "(function () {\n"
    "  function ready() { var a = document.activeElement;"
    " return !!a && a.tagName === 'INPUT' && a.offsetParent !== null; }\n"
    "  async function run() {\n"
    "    for (var w = 0; w < 200; w++) await window.__hvCall();\n"
    "    var t = [], step = Infinity;\n"
    "    for (var i = 0; i < 2000; i++) {\n"
    "      var a = performance.now(); await window.__hvCall(); var d = performance.now() - a;\n"
    "      t.push(d); if (d > 0 && d < step) step = d;\n"
    "    }\n"
    "    t.sort(function (x, y) { return x - y; });\n"
    "    var sum = t.reduce(function (s, x) { return s + x; }, 0);\n"
    "    window.webkit.messageHandlers.halvoraBench.postMessage(JSON.stringify({ calls: t.length,"
    " p50: t[Math.floor(t.length * 0.5)] * 1000, p99: t[Math.floor(t.length * 0.99)] * 1000,"
    " mean: sum / t.length * 1000, clockStep: step * 1000 }));\n"
    "  }\n"
    "  function check() { if (ready()) run(); else requestAnimationFrame(check); }\n"
    "  requestAnimationFrame(check);\n"
    "})();\n";
