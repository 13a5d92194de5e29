// The saved connection settings (a file only its user may read, values that cannot smuggle in
// other connection keywords) and `halvora --init-server` creating the schema on a server.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "pg_support.h"
#include "store/server_settings.h"

namespace hv::pgtest {
namespace {

namespace fs = std::filesystem;

// The members depend on their order: dir is taken from scratch, and path from dir. path is also
// the file the program reads when runProgram() gets dir as its configuration folder.
class SettingsDir : public ::testing::Test {
protected:
    ScratchDir scratch{"hvcfg"};
    const std::string dir = scratch.path();
    const std::string path = (fs::path(dir) / "Halvora" / "connection.json").string();
};

// Uses libpq's own parser, so the test sees the keywords a connection would see. Options without a
// value are left out, so a key absent from the map was not set by the string. A string that does
// not parse fails the test and gives an empty map.
std::map<std::string, std::string> parsed(const std::string& conninfo) {
    std::map<std::string, std::string> out;
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    EXPECT_NE(opts, nullptr) << (err ? err : "");
    if (err) PQfreemem(err);
    for (auto* o = opts; o && o->keyword; ++o)
        if (o->val) out[o->keyword] = o->val;
    PQconninfoFree(opts);
    return out;
}

TEST_F(SettingsDir, TheFileIsTheUsersAloneAndReadsBackAsWritten) {
    EXPECT_FALSE(readServerSettings(path).value().has_value()) << "no file: the single-PC program";
    const ServerSettings s{"192.168.1.20", 5433, "店里的账", "前台", "p@ss 'w\\rd"};
    // With the umask at 0 nothing narrows the mode by accident, so 0600 must come from the writer.
    // The old mask is restored before the first ASSERT, which could leave the test early.
    const mode_t old = ::umask(0);
    auto w = writeServerSettings(path, s);
    ::umask(old);
    ASSERT_TRUE(w.has_value()) << w.error();
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = readServerSettings(path);
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ((*back)->host, s.host);
    EXPECT_EQ((*back)->port, 5433);
    EXPECT_EQ((*back)->database, s.database);
    EXPECT_EQ((*back)->user, s.user);
    EXPECT_EQ((*back)->password, s.password);

    // A file widened by hand is written back narrow.
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(writeServerSettings(path, s).has_value());
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(SettingsDir, ADamagedFileIsAnErrorNotAGuess) {
    fs::create_directories(fs::path(path).parent_path());
    // In turn: cut-off JSON, an array at the top, a port that is text, a port above 65535 and a
    // host that is a number.
    for (const char* text : {"{", "[]", R"({"port":"x"})", R"({"port":70000})", R"({"host":5})"}) {
        std::ofstream(path) << text;
        auto r = readServerSettings(path);
        EXPECT_FALSE(r.has_value()) << text;
    }
}

TEST(ServerConninfo, NoValueAddsOrChangesAnotherKeyword) {
    // Pasted between quotes without escaping, the database value would close its quote after x and
    // set dbname a second time, to "other". The password tries the same with host and sslmode.
    const ServerSettings s{"db host", 5432, "x' dbname='other", "u\\", "a b' host='evil' sslmode='disable"};
    auto kv = parsed(conninfoOf(s));
    EXPECT_EQ(kv["host"], "db host");
    EXPECT_EQ(kv["dbname"], "x' dbname='other");
    EXPECT_EQ(kv["user"], "u\\");
    EXPECT_EQ(kv["password"], "a b' host='evil' sslmode='disable");
    EXPECT_EQ(kv["port"], "5432");
    EXPECT_EQ(kv.count("sslmode"), 0u);
}

// Runs the program with its configuration folder at `configHome`; answers its exit status and
// what it printed.
std::pair<int, std::string> runProgram(const std::string& configHome, const std::string& arg) {
    // stderr is joined to stdout so that error messages can be searched too.
    const std::string cmd = fmt::format("XDG_CONFIG_HOME='{}' '{}' {} 2>&1", configHome, HV_PROGRAM, arg);
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {-1, out};
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    const int st = ::pclose(p);
    // A program ended by a signal has no exit status and counts as -1.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST_F(SettingsDir, InitServerCreatesTheSchemaOnTheSavedServer) {
    auto [none, said] = runProgram(dir, "--init-server");
    EXPECT_EQ(none, 1);
    EXPECT_NE(said.find("尚未设置数据库服务器"), std::string::npos) << said;

    const std::string where = freshDatabase();
    const auto kv = parsed(where);
    // The port is written as 5432 and not taken from `where`, so the cluster has to listen on that
    // number.
    ServerSettings s{kv.at("host"), 5432, kv.at("dbname"), kv.at("user"), ""};
    ASSERT_TRUE(writeServerSettings(path, s).has_value());
    // The second run meets a schema that already exists and must succeed as well.
    for (int run = 0; run < 2; ++run) {
        auto [status, out] = runProgram(dir, "--init-server");
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("数据库服务器已初始化"), std::string::npos) << out;
    }
    auto db = openAgain(where);
    auto c = db->lock();
    // The first value_or turns a failed query into no value, the second turns that into 0, so an
    // error shows up as a wrong count. Two rows after two runs mean the defaults were not inserted
    // twice.
    EXPECT_EQ(c.queryInt("SELECT COUNT(1) FROM settings").value_or(std::nullopt).value_or(0), 2);
    EXPECT_EQ(c.queryInt("SELECT COUNT(1) FROM information_schema.tables WHERE table_name = 'orders'")
                  .value_or(std::nullopt)
                  .value_or(0),
              1);

    s.database = "no_such_database";
    s.password = "never-printed-secret";
    ASSERT_TRUE(writeServerSettings(path, s).has_value());
    auto [failed, why] = runProgram(dir, "--init-server");
    EXPECT_EQ(failed, 1);
    EXPECT_NE(why.find("连接数据库服务器失败"), std::string::npos) << why;
    EXPECT_EQ(why.find("never-printed-secret"), std::string::npos) << why;
}

}  // namespace
}  // namespace hv::pgtest
