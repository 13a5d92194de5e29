// The overhead of one bridge call through the registry: decode, dispatch, encode.
#include <cstdio>
#include <filesystem>

#include "bench.h"
#include "bridge/registry.h"

namespace {

// Each timed run makes 20000 calls, so the printed figure is the median in milliseconds times
// 1000, divided by kCalls: a 50 ms median reads as 2.50 µs/call.
void bridgeRoundTrip() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "halvora-bench-bridge";
    // A folder left by an interrupted run would change what the app starts on, so it goes before
    // the new one is made.
    fs::remove_all(dir);
    fs::create_directories(dir);
    hv::App app(hv::AppConfig{[d = dir.string()]() -> hv::Result<std::string> { return d; }, nullptr});
    app.startup();
    const auto& reg = hv::AppRegistry();
    constexpr int kCalls = 20000;
    double info = hv::bench::medianMs(5, [&] {
        for (int i = 0; i < kCalls; ++i) (void)reg.serve(app, "GetAppInfo", "[]");
    });
    double settings = hv::bench::medianMs(5, [&] {
        for (int i = 0; i < kCalls; ++i) (void)reg.serve(app, "GetSettings", "[]");
    });
    std::printf("%-40s %10.2f µs/call\n", "GetAppInfo (no store work)", info * 1000.0 / kCalls);
    std::printf("%-40s %10.2f µs/call\n", "GetSettings (two settings reads)", settings * 1000.0 / kCalls);
    app.shutdown();
    fs::remove_all(dir);
}

}  // namespace

HV_BENCH_SECTION("bridge", bridgeRoundTrip);
