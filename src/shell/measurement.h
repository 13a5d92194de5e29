/* What the window does for measurement only, each part when its environment variable is set:
 * the scripts it adds to its page and the clocks it reads. Plain C, so that the bare window the
 * benchmarks compare with uses the very same code. */
#pragma once
#include <stdint.h>
#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Milliseconds since the kernel started this process (exec), so a start-up figure includes the
 * loading of the libraries; the kernel keeps the start in clock ticks (10 ms here). */
static inline double hv_ms_since_exec(void) {
    char buf[2048];
    FILE* f = fopen("/proc/self/stat", "r");
    if (!f) return -1;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    char* p = strrchr(buf, ')'); /* the command name may hold spaces */
    if (!p) return -1;
    p += 2;
    for (int field = 3; field < 22 && p; ++field) { /* field 22 is the start time */
        p = strchr(p, ' ');
        if (p) ++p;
    }
    if (!p) return -1;
    double start = strtod(p, NULL) / (double)sysconf(_SC_CLK_TCK);
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return ((double)now.tv_sec + now.tv_nsec / 1e9 - start) * 1000.0;
}

/* The bridge bench's clock: the page's own clock steps by a whole millisecond, so each call's
 * round trip is taken in the window's process as the time between the arrivals of consecutive
 * calls (the page sends the next one as soon as the previous answer reached its promise).
 * Main thread only. */
enum { HV_BENCH_WARMUP = 200, HV_BENCH_CALLS = 2000 };
static int64_t hv_bench_arrivals[HV_BENCH_WARMUP + HV_BENCH_CALLS + 1];
static int hv_bench_count = 0;

static inline void hv_bench_arrived(void) {
    if (hv_bench_count >= (int)(sizeof hv_bench_arrivals / sizeof hv_bench_arrivals[0])) return;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    hv_bench_arrivals[hv_bench_count++] = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static inline int hv_compare_i64(const void* a, const void* b) {
    int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
    return (x > y) - (x < y);
}

/* Prints {"calls", "p50", "p99", "mean"} (microseconds) of the timed round trips on stderr. */
static inline void hv_bench_report(void) {
    static int64_t d[HV_BENCH_CALLS];
    int n = 0;
    int64_t sum = 0;
    for (int i = HV_BENCH_WARMUP + 1; i < hv_bench_count; ++i) sum += d[n++] = hv_bench_arrivals[i] - hv_bench_arrivals[i - 1];
    if (n == 0) {
        fprintf(stderr, "{\"calls\": 0}\n");
        return;
    }
    qsort(d, (size_t)n, sizeof d[0], hv_compare_i64);
    fprintf(stderr, "{\"calls\": %d, \"p50\": %.1f, \"p99\": %.1f, \"mean\": %.1f}\n", n, d[n / 2] / 1e3,
            d[(int)(n * 0.99)] / 1e3, (double)sum / n / 1e3);
    fflush(stderr);
}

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

/* HALVORA_BRIDGE_BENCH: once a text field has the focus, makes HV_BENCH_WARMUP + HV_BENCH_CALLS + 1
 * sequential calls of window.__hvCall (defined before this script by whoever adds it), then
 * posts to halvoraBench; the window reports the figures (hv_bench_report) and closes. */
static const char kBridgeBenchScript[] =
    "(function () {\n"
    "  function ready() { var a = document.activeElement;"
    " return !!a && a.tagName === 'INPUT' && a.offsetParent !== null; }\n"
    "  async function run() {\n"
    "    for (var i = 0; i < 2201; i++) await window.__hvCall();\n"
    "    window.webkit.messageHandlers.halvoraBench.postMessage('done');\n"
    "  }\n"
    "  function check() { if (ready()) run(); else requestAnimationFrame(check); }\n"
    "  requestAnimationFrame(check);\n"
    "})();\n";

/* The private (unique) memory of process `root` and every process under it, in kilobytes, from
 * /proc (smaps_rollup: Private_Clean + Private_Dirty): the window with its web and network
 * processes. With `comm` given, only the processes whose name starts with it (the web process:
 * "WebKitWebProces"). Processes that end meanwhile count nothing. */
static inline long hv_tree_private_kb(int root, const char* comm) {
    enum { MAX_PROCS = 8192 };
    static int pids[MAX_PROCS], parents[MAX_PROCS];
    int n = 0;
    DIR* d = opendir("/proc");
    if (!d) return -1;
    struct dirent* e;
    while ((e = readdir(d)) != NULL && n < MAX_PROCS) {
        if (!isdigit((unsigned char)e->d_name[0])) continue;
        char path[300], buf[1024];
        snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        FILE* f = fopen(path, "r");
        if (!f) continue;
        size_t len = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[len] = 0;
        char* p = strrchr(buf, ')'); /* then " S ppid" */
        if (!p || strlen(p) < 5) continue;
        pids[n] = atoi(e->d_name);
        parents[n] = atoi(p + 4);
        ++n;
    }
    closedir(d);
    static int tree[MAX_PROCS];
    int count = 0;
    tree[count++] = root;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < n && count < MAX_PROCS; ++j)
            if (parents[j] == tree[i]) tree[count++] = pids[j];
    long kb = 0;
    for (int i = 0; i < count; ++i) {
        char path[64], line[256];
        if (comm) {
            snprintf(path, sizeof path, "/proc/%d/comm", tree[i]);
            FILE* c = fopen(path, "r");
            if (!c) continue;
            int same = fgets(line, sizeof line, c) && !strncmp(line, comm, strlen(comm));
            fclose(c);
            if (!same) continue;
        }
        snprintf(path, sizeof path, "/proc/%d/smaps_rollup", tree[i]);
        FILE* f = fopen(path, "r");
        if (!f) continue;
        while (fgets(line, sizeof line, f))
            if (!strncmp(line, "Private_Clean:", 14) || !strncmp(line, "Private_Dirty:", 14)) kb += atol(line + 14);
        fclose(f);
    }
    return kb;
}
