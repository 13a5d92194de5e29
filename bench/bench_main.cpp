#include <cstdio>
#include <cstring>

#include "bench.h"

namespace hv::bench {
std::vector<Section>& sections() {
    static std::vector<Section> s;
    return s;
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
