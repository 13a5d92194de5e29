#include "store/host_name.h"

#include <unistd.h>

#include <array>
#include <mutex>

#include "core/text.h"

namespace hv {

namespace {
std::mutex gHostMu;
std::optional<std::string> gFixedHost;
}  // namespace

std::string ThisHostName() {
    {
        std::lock_guard lk(gHostMu);
        if (gFixedHost) return *gFixedHost;
    }
    // HOST_NAME_MAX is 64 on Linux; a longer name is cut off and terminated here.
    std::array<char, 256> buf{};
    if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
    return ToValidUtf8(buf.data());
}

void SetFixedHostName(std::optional<std::string> name) {
    std::lock_guard lk(gHostMu);
    gFixedHost = std::move(name);
}

}  // namespace hv
