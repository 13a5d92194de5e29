// A tiny benchmark runner: each file registers named sections with HV_BENCH_SECTION; the
// halvora-bench program runs them in order of registration (or those named on its command
// line) and each section prints its own figures. Not a test: nothing here passes or fails.
#pragma once
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace hv::bench {

struct Section {
    std::string name;
    std::function<void()> run;
};
std::vector<Section>& sections();

struct Registrar {
    Registrar(const char* name, std::function<void()> fn) { sections().push_back({name, std::move(fn)}); }
};

// Median wall time of fn over `reps` runs, in milliseconds.
inline double medianMs(int reps, const std::function<void()>& fn) {
    std::vector<double> t;
    t.reserve(reps);
    for (int i = 0; i < reps; ++i) {
        auto a = std::chrono::steady_clock::now();
        fn();
        auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace hv::bench

#define HV_BENCH_CAT2_(a, b) a##b
#define HV_BENCH_CAT_(a, b) HV_BENCH_CAT2_(a, b)
#define HV_BENCH_SECTION(name, fn) static ::hv::bench::Registrar HV_BENCH_CAT_(hvBenchReg_, __LINE__)(name, fn)
