/*
 * Runs the registered benchmark sections and does their timing. main runs the sections named on
 * the command line, or every section when no name is given. A section hands its functions to
 * InterleavedMs, which returns one Stats for each in the same order, and turns these into text
 * with FormatStats and FormatRatio.
 */
#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include "bench.h"

namespace hv::bench {

// The static is built on first use, so a static initialiser in another file can add to it whatever
// the order of initialisation.
std::vector<Section>& sections() {
    static std::vector<Section> s;
    return s;
}

Stats StatsOf(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // With an even count the two middle samples are averaged: 1, 2, 4, 9 gives 3.
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {samples.front(), median, samples.back()};
}

std::vector<Stats> InterleavedMs(int reps, const std::vector<std::function<void()>>& fns) {
    // One untimed run of each, so that the samples do not carry first-call costs such as cold
    // caches.
    for (const auto& f : fns) f();
    std::vector<std::vector<double>> samples(fns.size());
    for (auto& s : samples) s.reserve(reps);
    for (int r = 0; r < reps; ++r) {
        // Each round runs every function once, so a slow spell of the machine falls on all of them
        // and hardly moves their ratio.
        for (size_t i = 0; i < fns.size(); ++i) {
            auto a = std::chrono::steady_clock::now();
            fns[i]();
            auto b = std::chrono::steady_clock::now();
            samples[i].push_back(std::chrono::duration<double, std::milli>(b - a).count());
        }
    }
    std::vector<Stats> out;
    for (auto& s : samples) out.push_back(StatsOf(std::move(s)));
    return out;
}

std::string FormatStats(const Stats& s, int width) {
    return fmt::format("{:>{}}", fmt::format("{:.3f} ({:.3f}–{:.3f})", s.median, s.min, s.max), width);
}

std::string FormatRatio(const Stats& measured, const Stats& baseline) {
    return baseline.median > 0 ? fmt::format("{:.2f}×", measured.median / baseline.median) : std::string("—");
}

}  // namespace hv::bench

int main(int argc, char** argv) {
    for (const auto& s : hv::bench::sections()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], s.name.c_str()) == 0;
        if (!wanted) continue;
        std::printf("== %s\n", s.name.c_str());
        std::fflush(stdout);
        s.run();
    }
    return 0;
}
