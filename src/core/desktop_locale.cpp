#include "core/desktop_locale.h"

#include <clocale>
#include <cstdlib>

namespace hv {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The locale the desktop asks for messages in, as setlocale would pick it.
std::string askedForMessages() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string v = env(name);
        if (!v.empty()) return v;
    }
    return {};
}

// "zh_CN.UTF-8@mod" -> "zh_CN": the form LANGUAGE lists.
std::string languageOf(const std::string& locale) {
    return locale.substr(0, locale.find_first_of(".@"));
}

}  // namespace

std::string ApplyDesktopLocale() {
    if (!std::setlocale(LC_ALL, "")) {
        // The plain "C" locale would make the toolkit treat every non-ASCII text as foreign.
        if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "C");
        const std::string lang = languageOf(askedForMessages());
        if (!lang.empty() && lang != "C" && lang != "POSIX" && env("LANGUAGE").empty())
            ::setenv("LANGUAGE", lang.c_str(), 1);
    }
    std::setlocale(LC_NUMERIC, "C");
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    return now ? std::string(now) : std::string();
}

}  // namespace hv
