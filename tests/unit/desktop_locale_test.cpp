// The desktop program's locale: GTK's translated texts follow the desktop's language, also when
// the C library lacks that locale, and numbers keep their decimal point in every locale. Each
// case runs in a child process of its own (the locale and the environment are process-wide),
// with the locales it may find built into a folder of its own (LOCPATH).
#include <langinfo.h>
#include <libintl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/desktop_locale.h"
#include "test_support.h"

namespace hv::test {
namespace {

struct Outcome {
    std::string messages;  // what ApplyDesktopLocale answered
    std::string language;  // LANGUAGE afterwards
    std::string cancel;    // GTK's "_Cancel" button text
    std::string codeset;   // the character set of the locale
    std::string month;     // the first month's name
    std::string number;    // 1234.5 printed with %.2f
    double parsed = 0;     // "2.5" read with strtod
};

// Runs ApplyDesktopLocale in a child with exactly `vars` set among the locale variables.
Outcome runWith(const std::map<std::string, std::string>& vars, const std::string& locpath) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "LC_CTYPE", "LANG", "LANGUAGE"})
            ::unsetenv(v);
        for (const auto& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
        ::setenv("LOCPATH", locpath.c_str(), 1);
        std::string messages = ApplyDesktopLocale();
        bindtextdomain("gtk30", "/usr/share/locale");
        bind_textdomain_codeset("gtk30", "UTF-8");
        const char* language = std::getenv("LANGUAGE");
        char number[32];
        std::snprintf(number, sizeof number, "%.2f", 1234.5);
        std::string out = messages + "\n" + (language ? language : "") + "\n" + dgettext("gtk30", "_Cancel") + "\n" +
                          nl_langinfo(CODESET) + "\n" + nl_langinfo(MON_1) + "\n" + number + "\n" +
                          std::to_string(std::strtod("2.5", nullptr)) + "\n";
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    std::array<char, 512> buf;
    for (ssize_t n; (n = ::read(fds[0], buf.data(), buf.size())) > 0;) text.append(buf.data(), static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Outcome o;
    std::string* fields[] = {&o.messages, &o.language, &o.cancel, &o.codeset, &o.month, &o.number};
    size_t at = 0;
    for (auto* f : fields) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) return o;
        *f = text.substr(at, nl - at);
        at = nl + 1;
    }
    o.parsed = std::strtod(text.substr(at).c_str(), nullptr);
    return o;
}

class DesktopLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        for (const char* l : {"zh_CN", "de_DE"}) {
            const std::string cmd = std::string("localedef -i ") + l + " -f UTF-8 '" + (dir_->path() / l).string() +
                                    ".UTF-8' >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        fs::create_directories(dir_->path() / "none");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string generated() { return dir_->str(); }
    static std::string nothing() { return (dir_->path() / "none").string(); }
    static TempDir* dir_;
};
TempDir* DesktopLocale::dir_ = nullptr;

TEST_F(DesktopLocale, ChineseDesktopGetsChineseDialogsWithOrWithoutTheLocale) {
    // The locale generated: everything Chinese, the calendar's month names included.
    auto full = runWith({{"LANG", "zh_CN.UTF-8"}}, generated());
    EXPECT_EQ(full.messages, "zh_CN.UTF-8");
    EXPECT_EQ(full.language, "") << "nothing to add when the locale exists";
    EXPECT_EQ(full.cancel, "取消(_C)");
    EXPECT_EQ(full.month, "一月");
    EXPECT_EQ(full.codeset, "UTF-8");

    // Not generated on this machine: the dialogs' texts are still Chinese, in UTF-8.
    auto fallback = runWith({{"LANG", "zh_CN.UTF-8"}}, nothing());
    EXPECT_EQ(fallback.messages, "C.UTF-8");
    EXPECT_EQ(fallback.language, "zh_CN");
    EXPECT_EQ(fallback.cancel, "取消(_C)");
    EXPECT_EQ(fallback.codeset, "UTF-8");

    // LC_ALL wins over LANG, as setlocale has it.
    EXPECT_EQ(runWith({{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, nothing()).language, "zh_CN");
    // A language list the user set is theirs.
    EXPECT_EQ(runWith({{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_TW:zh"}}, nothing()).language, "zh_TW:zh");
}

TEST_F(DesktopLocale, OtherDesktopsKeepTheirLanguageAndNumbersKeepTheirPoint) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> vars;
        bool generatedLocales;
        const char* cancel;
    };
    const Case cases[] = {
        {"German, generated (comma decimals)", {{"LANG", "de_DE.UTF-8"}}, true, "_Abbrechen"},
        {"English, not generated", {{"LANG", "en_US.UTF-8"}}, false, "_Cancel"},
        {"the C locale", {{"LANG", "C"}}, false, "_Cancel"},
        {"nothing set", {}, false, "_Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = runWith(c.vars, c.generatedLocales ? generated() : nothing());
        EXPECT_EQ(o.cancel, c.cancel);
        EXPECT_EQ(o.number, "1234.50");
        EXPECT_EQ(o.parsed, 2.5);
    }
}

}  // namespace
}  // namespace hv::test
