// A tiny benchmark runner: each file registers named sections with HV_BENCH_SECTION; the
// halvora-bench program runs them in order of registration (or those named on its command
// line) and each section prints its own figures. Not a test: nothing here passes or fails.
//
// Figures that are compared are measured interleaved (A B A B …), so a machine that slows down
// or speeds up during the run touches both sides alike; each side is reported as
// median (min–max) and the comparison as the ratio of the medians.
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

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats StatsOf(std::vector<double> samples);

// Runs every function once untimed (to warm caches and prepare statements), then `reps` rounds
// that each run every function once in the given order; answers the wall-time figures of each
// function in milliseconds, in the same order.
std::vector<Stats> InterleavedMs(int reps, const std::vector<std::function<void()>>& fns);

// Median wall time of fn over `reps` runs, in milliseconds, for figures that compare with nothing.
inline double medianMs(int reps, const std::function<void()>& fn) { return InterleavedMs(reps, {fn})[0].median; }

// "12.345 (12.001–13.210)": a median with its spread, for a column `width` characters wide.
std::string FormatStats(const Stats& s, int width = 26);
// The ratio of two medians, "2.71×", or "—" when the baseline is zero.
std::string FormatRatio(const Stats& measured, const Stats& baseline);

}  // namespace hv::bench

#define HV_BENCH_CAT2_(a, b) a##b
#define HV_BENCH_CAT_(a, b) HV_BENCH_CAT2_(a, b)
#define HV_BENCH_SECTION(name, fn) static ::hv::bench::Registrar HV_BENCH_CAT_(hvBenchReg_, __LINE__)(name, fn)
