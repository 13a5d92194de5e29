// Where the records are kept, through the registry as the page calls it: the first-start choice,
// a data folder that already holds a database never asked, the settings read back without the
// password, who may read, test and save them, a change applying at the next start without moving
// any data, a start that cannot reach its server, and 测试连接's answers.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "app/password.h"
#include "bridge/registry.h"
#include "core/desktop_locale.h"
#include "pg_support.h"
#include "store/server_settings.h"

namespace hv::pgtest {
namespace {

namespace fs = std::filesystem;

// Drives whole starts of the program in one process, against a scratch data folder, a settings
// file beside it and databases of a test cluster. A Start builds and starts an App and sends its
// calls through AppRegistry. The settings file links one Start to the next: a test saves a choice,
// drops its Start and creates another to see the choice applied. Some tests write the file
// directly, to begin from a server that cannot be reached. Accounts matter: with none in the open
// database, or with no database open, a save takes effect at once; otherwise it waits for a
// restart.
constexpr const char* kSecret = "Pw-秘密-7788";

// "host=/tmp/x user=halvora dbname=t3" (a cluster's connection string, no spaces in values).
std::map<std::string, std::string> fieldsOf(const std::string& conninfo) {
    std::map<std::string, std::string> out;
    std::istringstream in(conninfo);
    // Splits at the first '=', so "dbname=t3" gives dbname -> t3 and a value may itself hold '='.
    // A word without '=' would become both key and value.
    for (std::string kv; in >> kv;) out[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    return out;
}

// The form for a database of the test cluster.
json serverForm(const std::string& conninfo, const std::string& password = "") {
    auto kv = fieldsOf(conninfo);
    // A field absent from the connection string comes out as an empty string, because operator[]
    // creates it. The port is fixed, as the connection string is expected to carry none.
    return {{"mode", "server"}, {"host", kv["host"]}, {"port", 5432}, {"database", kv["dbname"]},
            {"user", kv["user"]},  {"password", password}};
}

// One start of the program on a data folder, keeping its settings in `file`.
class Start {
public:
    // The folder is captured by value, so the callback stays valid for as long as the App keeps
    // it, whatever happens to the caller's string.
    Start(const std::string& dataDir, const std::string& file)
        : app_(AppConfig{[dataDir]() -> Result<std::string> { return dataDir; }, nullptr, "", file}) {
        // A start that cannot open its database still gives a usable object; the tests read the
        // failure from GetConnectionStatus.
        app_.startup();
    }
    // Shutting down here is what lets a test end a start with reset() before it opens the same
    // data folder again.
    ~Start() { app_.shutdown(); }
    // The answer, or {"error": text} for a rejected call.
    json call(const std::string& op, json args = json::array()) {
        // A rejected call has only the "error" key, while a refused operation answers normally
        // with "ok" false and a "message". Tests must look for the right one of the two.
        auto r = AppRegistry().call(app_, op, std::move(args));
        return r.ok ? r.value : json{{"error", r.error}};
    }
    App& app() { return app_; }

private:
    App app_;
};

// Each test gets its own fixture object, and with it its own scratch folder, so no settings file
// or database carries over from one test to another.
class Connection : public ::testing::Test {
protected:
    // The folder of the settings file is deliberately not created: saving has to make it, and a
    // test writing the file by hand must make it first.
    void SetUp() override { fs::create_directories(data); }
    // The choice is not passed in; a new start finds it in the settings file as it stands at that
    // moment.
    std::unique_ptr<Start> start() { return std::make_unique<Start>(data, file); }
    // A signed-in account of the open database.
    static void signIn(Start& s, const std::string& name, const std::string& role) {
        {
            // The row goes into whichever database is open now, file or server, so call this after
            // a save that switches. The inner block drops the lock before Login uses the same
            // database.
            auto c = s.app().db()->lock();
            ASSERT_TRUE(c.exec("INSERT INTO users(username, password_hash, display_name, role, created_at) "
                               "VALUES(?, ?, ?, ?, '2025-06-01 09:00:00')",
                               name, HashPassword("secret123").value(), name, role)
                            .has_value());
        }
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(s.call("Login", {name, "secret123"})["ok"], true);
    }
    // Reads the file on disk afresh at each call, not what the running program holds. A read error
    // fails the test; an empty result means no choice, so tests using -> on it must have written a
    // choice before.
    std::optional<ConnectionChoice> saved() const {
        auto c = readConnectionChoice(file);
        EXPECT_TRUE(c.has_value()) << c.error();
        return c ? *c : std::nullopt;
    }
    // Must stay the first of these members: they are initialised in order of declaration, and the
    // paths below are built from this one.
    ScratchDir scratch{"hvconn"};
    const std::string data = scratch.path() + "/data";
    const std::string file = scratch.path() + "/config/Halvora/connection.json";
    const std::string dbFile = data + "/halvora.db";
};

// Takes one data folder through three stages: no choice made, single PC chosen, server chosen.
// Because no account exists at either save, the second one switches the running program without a
// restart.
TEST_F(Connection, AFirstStartIsTheSinglePcProgramUntilTheServerIsChosen) {
    auto s = start();
    json st = s->call("GetConnectionStatus");
    EXPECT_EQ(st["state"], "ready");
    EXPECT_EQ(st["mode"], "local");
    EXPECT_EQ(st["configurable"], true);
    EXPECT_EQ(st["restartNeeded"], false);
    EXPECT_TRUE(fs::exists(dbFile)) << "the data folder gets its file as it always did";
    EXPECT_FALSE(fs::exists(file)) << "nothing is written for a user who never chose";
    EXPECT_EQ(s->call("GetBootstrap")["firstRun"], true);
    // Nobody can sign in yet, so the choice is open to whoever sits there.
    json form = s->call("GetConnectionSettings");
    EXPECT_EQ(form["mode"], "local");
    EXPECT_EQ(form["passwordSaved"], false);
    // The outer braces make the argument list, the next the object and the inner ones its key and
    // value: [{"mode":"local"}].
    json r = s->call("SaveConnectionSettings", {{{"mode", "local"}}});
    EXPECT_EQ(r["message"], "已选择单机使用（本机数据）");
    ASSERT_TRUE(saved().has_value());
    EXPECT_FALSE(saved()->server);

    const std::string where = freshDatabase();
    r = s->call("SaveConnectionSettings", {serverForm(where, kSecret)});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["message"], "已连接数据库服务器");
    st = s->call("GetConnectionStatus");
    EXPECT_EQ(st["state"], "ready");
    EXPECT_EQ(st["mode"], "server");
    // The label has the form database@host:port, so dbname=t3 on host=/tmp/x reads
    // "t3@/tmp/x:5432".
    EXPECT_EQ(st["server"], fieldsOf(where)["dbname"] + "@" + fieldsOf(where)["host"] + ":5432");
    EXPECT_EQ(s->call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file holds the password, so only its owner may read or write it. The mask drops the file
    // type bits that stat puts in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        // Opens the local file directly, past the running program, which is on the server by now.
        // The fallback of -1 keeps a missing count from passing as zero.
        auto local = Database::Open(dbFile);
        ASSERT_TRUE(local.has_value());
        auto c = (*local)->lock();
        EXPECT_EQ(c.queryInt("SELECT COUNT(1) FROM users").value().value_or(-1), 0)
            << "the administrator is on the server, the file left as it was";
    }
    // Ends the first start, so that what follows can come only from the settings file and the
    // server.
    s.reset();

    auto again = start();
    EXPECT_EQ(again->call("GetConnectionStatus")["mode"], "server");
    EXPECT_EQ(again->call("GetBootstrap")["firstRun"], false);
    EXPECT_EQ(again->call("Login", {"boss", "secret123"})["ok"], true);
}

// Once the open database has an account, a save is only recorded: the program stays on its file
// and the session stays signed in.
TEST_F(Connection, AnOpenDatabaseWithAccountsKeepsItsChoiceUntilTheNextStart) {
    {
        // This App is given no settings file, so it leaves a data folder with an administrator and
        // no recorded choice, which is the situation the next start must recognise.
        App before(AppConfig{[this]() -> Result<std::string> { return data; }, nullptr});
        before.startup();
        ASSERT_EQ(AppRegistry().call(before, "CreateAdmin", json::array({"boss", "secret123", ""})).value["ok"], true);
        before.shutdown();
    }
    auto s = start();
    EXPECT_EQ(s->call("GetConnectionStatus")["mode"], "local");
    EXPECT_EQ(s->call("GetConnectionSettings")["error"], "请先登录") << "a shop already set up is never asked";
    ASSERT_EQ(s->call("Login", {"boss", "secret123"})["ok"], true);
    json r = s->call("SaveConnectionSettings", {serverForm(freshDatabase())});
    EXPECT_EQ(r["message"], "连接设置已保存，重新启动程序后生效");
    EXPECT_EQ(s->call("GetConnectionStatus")["mode"], "local");
    EXPECT_EQ(s->call("GetSession")["loggedIn"], true);
}

// Every answer that could carry the password is collected as text and searched once at the end. An
// operation added to this test must go through keep, or the search will not cover it.
TEST_F(Connection, ThePasswordIsNeverAnsweredLoggedOrShown) {
    const std::string where = freshDatabase();
    auto s = start();
    std::string answers;
    auto keep = [&](const json& j) {
        // dump() leaves UTF-8 as it is by default, so the Chinese part of the password would
        // appear here byte for byte and be found.
        answers += j.dump() + "\n";
        return j;
    };
    ASSERT_EQ(keep(s->call("TestConnection", {serverForm(where, kSecret)}))["ok"], true);
    ASSERT_EQ(keep(s->call("SaveConnectionSettings", {serverForm(where, kSecret)}))["ok"], true);
    // The save above moved the program to the server, so the account is created there. From then
    // on reading the settings needs an administrator.
    signIn(*s, "boss", "admin");
    // This answer is sent back unchanged below, as a page would do when the user edits nothing.
    json form = keep(s->call("GetConnectionSettings"));
    EXPECT_EQ(form["password"], "");
    EXPECT_EQ(form["passwordSaved"], true);
    EXPECT_EQ(form["user"], "halvora");
    keep(s->call("GetConnectionStatus"));
    // Saved again with the password left blank: the kept one stays.
    ASSERT_EQ(keep(s->call("SaveConnectionSettings", {form}))["ok"], true);
    EXPECT_EQ(saved()->settings.password, kSecret);
    keep(s->call("ListLogs", {{{"limit", 100}}}));
    keep(s->call("GetBootstrap"));
    EXPECT_EQ(answers.find(kSecret), std::string::npos) << answers;
    // Shows that the log entries really are among the collected answers; without it the search
    // above could pass on an empty log.
    EXPECT_NE(answers.find("数据库连接设置：连接服务器"), std::string::npos) << "the saves are logged" << answers;
}

// The form leaves the password blank in each round. Another database on the same server keeps the
// stored password, but a new host, port or user drops it, so that it is not sent to a different
// server or as another user.
TEST_F(Connection, AKeptPasswordGoesOnlyToItsOwnServerPortAndUser) {
    const std::string where = freshDatabase();
    auto s = start();
    ASSERT_EQ(s->call("SaveConnectionSettings", {serverForm(where, kSecret)})["ok"], true);
    signIn(*s, "boss", "admin");
    struct Case {
        const char* change;
        json value;
        // The password expected in the file after the save; empty means the stored one was
        // dropped.
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"database", "other_db", kSecret},
        {"host", "10.0.0.9", ""},
        {"port", 5433, ""},
        {"user", "someone", ""},
    };
    for (const auto& c : cases) {
        // Restores the full settings before each round, since the previous save replaced them and
        // perhaps dropped the password.
        ASSERT_TRUE(writeServerSettings(file, ServerSettings{fieldsOf(where)["host"], 5432, fieldsOf(where)["dbname"],
                                                             "halvora", kSecret})
                        .has_value());
        json form = serverForm(where);
        form[c.change] = c.value;
        // The open database has an account, so the save is recorded without being opened. That is
        // why a host or database that may not exist is accepted here, unlike after a failed start.
        json r = s->call("SaveConnectionSettings", {form});
        ASSERT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(r["message"], "连接设置已保存，重新启动程序后生效") << c.change;
        EXPECT_EQ(saved()->settings.password, c.kept) << c.change;
    }
}

TEST_F(Connection, OnceAccountsExistOnlyAdministratorsReadTestOrSave) {
    auto s = start();
    ASSERT_EQ(s->call("SaveConnectionSettings", {{{"mode", "local"}}})["ok"], true);
    const json form = serverForm(freshDatabase());
    // Runs the three operations in this order and reduces each answer to one string: the rejection
    // text, else the message, else "ok". Saving comes last because it may switch the open
    // database; testing first still finds the server database empty.
    auto answers = [&] {
        std::vector<std::string> out;
        for (const auto& [op, args] : std::vector<std::pair<const char*, json>>{
                 {"GetConnectionSettings", json::array()},
                 {"TestConnection", json::array({form})},
                 {"SaveConnectionSettings", json::array({form})}}) {
            json r = s->call(op, args);
            out.push_back(r.contains("error") ? r["error"].get<std::string>() : r.value("message", "ok"));
        }
        return out;
    };
    using V = std::vector<std::string>;
    // An open database without accounts: anybody may create the first administrator, so nothing
    // is protected by asking for one.
    const V noAccounts = answers();
    // The settings form has no "message", so success shows as the default "ok".
    EXPECT_EQ(noAccounts[0], "ok");
    EXPECT_EQ(noAccounts[1], "连接成功：这是一个空数据库，首次使用时程序会在其中建立数据表");
    EXPECT_EQ(noAccounts[2], "已连接数据库服务器");

    // The save inside answers() has already moved the program to the server, so this account is
    // created there. Even an ordinary user's account ends the open access.
    signIn(*s, "clerk", "user");
    EXPECT_EQ(answers(), V(3, "仅管理员可执行该操作"));
    s->call("Logout");
    EXPECT_EQ(answers(), V(3, "请先登录"));
    signIn(*s, "boss", "admin");
    // Only the first string is checked, but the call still runs all three operations, the save
    // included.
    EXPECT_EQ(answers()[0], "ok");

    // A program that keeps no connection settings (the harness without a settings file).
    App bare(AppConfig{[this]() -> Result<std::string> { return data; }, nullptr});
    bare.startup();
    // Reading the settings is rejected outright, so its text is in r.error, while saving answers
    // with a message in the value.
    auto r = AppRegistry().call(bare, "GetConnectionSettings", json::array());
    EXPECT_EQ(r.error, "当前环境不支持连接设置");
    EXPECT_EQ(AppRegistry().call(bare, "SaveConnectionSettings", json::array({form})).value["message"],
              "当前环境不支持连接设置");
    EXPECT_EQ(AppRegistry().call(bare, "GetConnectionStatus", json::array()).value["configurable"], false);
    bare.shutdown();
}

// The customer and the boss account mark the local file. Their absence on the server and their
// return afterwards show that switching copies and deletes nothing.
TEST_F(Connection, ASavedChangeAppliesAtTheNextStartAndMovesNoData) {
    auto s = start();
    // Recorded while there is no account yet, so no sign-in is needed; after the next line it
    // would be.
    ASSERT_EQ(s->call("SaveConnectionSettings", {{{"mode", "local"}}})["ok"], true);
    signIn(*s, "boss", "admin");
    ASSERT_EQ(s->call("SaveCustomer", {{{"name", "本机客户"}}})["ok"], true);
    const std::string where = freshDatabase();
    json r = s->call("SaveConnectionSettings", {serverForm(where)});
    EXPECT_EQ(r["message"], "连接设置已保存，重新启动程序后生效");
    json st = s->call("GetConnectionStatus");
    EXPECT_EQ(st["mode"], "local");
    EXPECT_EQ(st["restartNeeded"], true);
    EXPECT_EQ(s->call("ListCustomers", {"", ""}).size(), 1u) << "this start goes on with its own file";
    s.reset();

    {
        // The block ends this start before the one that goes back to the local file.
        auto onServer = start();
        EXPECT_EQ(onServer->call("GetConnectionStatus")["mode"], "server");
        EXPECT_EQ(onServer->call("GetBootstrap")["firstRun"], true) << "nothing was copied to the server";
        ASSERT_EQ(onServer->call("CreateAdmin", {"chief", "secret123", "店长"})["ok"], true);
        ASSERT_EQ(onServer->call("Login", {"chief", "secret123"})["ok"], true);
        ASSERT_EQ(onServer->call("SaveConnectionSettings", {{{"mode", "local"}}})["ok"], true);
        // Choosing local only changes the mode; the server's fields remain in the file, so
        // switching again does not mean typing them anew.
        EXPECT_EQ(saved()->settings.database, fieldsOf(where)["dbname"]) << "the server's details stay for the way back";
    }
    auto back = start();
    EXPECT_EQ(back->call("GetConnectionStatus")["mode"], "local");
    ASSERT_EQ(back->call("Login", {"boss", "secret123"})["ok"], true);
    json customers = back->call("ListCustomers", {"", ""});
    ASSERT_EQ(customers.size(), 1u) << "nothing was deleted from this PC";
    EXPECT_EQ(customers[0]["name"], "本机客户");
}

// 立即重启 where the program cannot start again (no window): the saved choice opens in place.
TEST_F(Connection, RestartingInPlaceOpensTheSavedChoiceAndSignsTheSeatOut) {
    auto s = start();
    ASSERT_EQ(s->call("SaveConnectionSettings", {{{"mode", "local"}}})["ok"], true);
    signIn(*s, "clerk", "user");
    // The refusals are checked before any change is pending; they come as ordinary answers with a
    // message, not as rejected calls.
    EXPECT_EQ(s->call("RestartApp")["message"], "仅管理员可执行该操作");
    s->call("Logout");
    EXPECT_EQ(s->call("RestartApp")["message"], "请先登录");
    signIn(*s, "boss", "admin");
    ASSERT_EQ(s->call("SaveCustomer", {{{"name", "本机客户"}}})["ok"], true);
    const std::string where = freshDatabase();
    ASSERT_EQ(s->call("SaveConnectionSettings", {serverForm(where)})["message"], "连接设置已保存，重新启动程序后生效");

    // Does within one App what the other tests do by dropping a Start and creating the next.
    json r = s->call("RestartApp");
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["message"], "已重新连接数据库服务器");
    json st = s->call("GetConnectionStatus");
    EXPECT_EQ(st["mode"], "server");
    EXPECT_EQ(st["restartNeeded"], false);
    EXPECT_EQ(s->call("GetSession")["loggedIn"], false) << "the accounts are the server's now";
    EXPECT_EQ(s->call("GetBootstrap")["firstRun"], true) << "nothing was copied to the server";
    // The boss account lives in the local file, so the server needs an administrator of its own
    // before anything can be saved again.
    ASSERT_EQ(s->call("CreateAdmin", {"chief", "secret123", "店长"})["ok"], true);
    ASSERT_EQ(s->call("Login", {"chief", "secret123"})["ok"], true);
    EXPECT_EQ(s->call("ListCustomers", {"", ""}).size(), 0u);

    // Back to this PC's file, whose records are all there.
    ASSERT_EQ(s->call("SaveConnectionSettings", {{{"mode", "local"}}})["ok"], true);
    EXPECT_EQ(s->call("RestartApp")["message"], "已重新打开本机数据");
    ASSERT_EQ(s->call("Login", {"boss", "secret123"})["ok"], true);
    EXPECT_EQ(s->call("ListCustomers", {"", ""}).size(), 1u);

    // A saved server that cannot be reached: nothing is open, the failed-start screen says why.
    json gone = serverForm(where);
    gone["database"] = "gone_" + fieldsOf(where)["dbname"];
    // Written straight to the file, so the running program is not told. RestartApp has to read the
    // file again to fail on this name.
    ASSERT_TRUE(writeServerSettings(file, ServerSettings{gone["host"], 5432, gone["database"], "halvora", ""}).has_value());
    r = s->call("RestartApp");
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["message"], "连接数据库服务器失败：服务器上没有名为“" + gone["database"].get<std::string>() +
                                "”的数据库，请检查数据库名称，或请管理员先建立它");
    EXPECT_EQ(s->call("GetConnectionStatus")["state"], "failed");
    // The default of false covers both outcomes, a rejected call without "ok" and an answer that
    // says false.
    EXPECT_FALSE(s->call("Login", {"boss", "secret123"}).value("ok", false)) << "nothing is open";
}

TEST_F(Connection, AStartThatCannotReachItsServerSaysSoAndOffersTheWayOut) {
    const std::string where = freshDatabase();
    json form = serverForm(where, kSecret);
    // With dbname=t3 this is "later_t3": a name the server does not have until the test creates it
    // further down.
    const std::string missing = "later_" + fieldsOf(where)["dbname"];
    ASSERT_TRUE(writeServerSettings(file, ServerSettings{form["host"], 5432, missing, "halvora", kSecret}).has_value());
    auto s = start();
    json st = s->call("GetConnectionStatus");
    EXPECT_EQ(st["state"], "failed");
    // The mode tells what is open, not what is saved, so it is empty after a failed start.
    EXPECT_EQ(st["mode"], "");
    EXPECT_EQ(st["message"], "连接数据库服务器失败：服务器上没有名为“" + missing +
                                 "”的数据库，请检查数据库名称，或请管理员先建立它");
    // Here the same reason arrives as a rejection, with a general prefix in front of it.
    EXPECT_EQ(s->call("GetBootstrap")["error"], "数据库初始化失败：" + st["message"].get<std::string>());
    EXPECT_EQ(s->call("Login", {"boss", "secret123"})["ok"], false);
    EXPECT_FALSE(fs::exists(dbFile)) << "never quietly on this PC's file instead";
    json retried = s->call("RetryConnection");
    EXPECT_EQ(retried["ok"], false);
    EXPECT_EQ(retried["message"], st["message"]);
    // Nobody can sign in while nothing is open: the settings stay reachable.
    EXPECT_EQ(s->call("GetConnectionSettings")["database"], missing);

    // The server comes up with the database: a retry opens it.
    {
        // CREATE DATABASE needs a session on some existing database of the cluster, and the fresh
        // one serves for that.
        auto admin = openAgain(where);
        auto c = admin->lock();
        // The name is not quoted and PostgreSQL folds unquoted names to lower case, so the prefix
        // has to stay lower case to match the saved setting.
        ASSERT_TRUE(c.execScript("CREATE DATABASE " + missing).has_value());
    }
    retried = s->call("RetryConnection");
    EXPECT_EQ(retried["message"], "已连接数据库服务器") << retried.dump();
    EXPECT_EQ(s->call("GetConnectionStatus")["mode"], "server");
    EXPECT_EQ(s->call("GetBootstrap")["firstRun"], true);
}

TEST_F(Connection, AFailedStartCanGoBackToThisPcOrToAnotherServer) {
    const std::string where = freshDatabase();
    for (const char* way : {"local", "server"}) {
        SCOPED_TRACE(way);
        // Each round begins with an empty data folder; otherwise the file created by the "local"
        // round would spoil the check for its absence in the "server" round.
        fs::remove_all(data);
        fs::create_directories(data);
        // libpq takes a host beginning with a slash as a socket folder, so a folder that does not
        // exist stands for a server that is down.
        ASSERT_TRUE(writeServerSettings(file, ServerSettings{scratch.path() + "/no-server", 5432, "x", "halvora", kSecret})
                        .has_value());
        auto s = start();
        ASSERT_EQ(s->call("GetConnectionStatus")["state"], "failed");
        // A server still out of reach is refused and nothing is saved.
        json form = serverForm(where);
        form["host"] = scratch.path() + "/still-no-server";
        json refused = s->call("SaveConnectionSettings", {form});
        EXPECT_EQ(refused["ok"], false);
        EXPECT_NE(refused["message"].get<std::string>().find("无法连接到服务器"), std::string::npos) << refused.dump();
        // The refused host did not overwrite the saved one.
        EXPECT_EQ(saved()->settings.host, scratch.path() + "/no-server");

        // With nothing open, a choice that works is opened in place, without RetryConnection or a
        // new start.
        json r = s->call("SaveConnectionSettings", {std::string(way) == "local" ? json{{"mode", "local"}} : serverForm(where)});
        ASSERT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(r["message"], std::string(way) == "local" ? "已选择单机使用（本机数据）" : "已连接数据库服务器");
        EXPECT_EQ(s->call("GetConnectionStatus")["mode"], way);
        EXPECT_EQ(fs::exists(dbFile), std::string(way) == "local");
    }
}

TEST_F(Connection, ADamagedSettingsFileIsReportedAndReplacedWhole) {
    fs::create_directories(fs::path(file).parent_path());
    // This is well-formed JSON, yet it counts as damaged because the mode is unknown. The
    // temporary stream closes at the end of the statement, so the text is on disk before the
    // program starts.
    std::ofstream(file) << R"({"mode":"cloud"})";
    auto s = start();
    json st = s->call("GetConnectionStatus");
    EXPECT_EQ(st["state"], "failed");
    EXPECT_EQ(st["message"], "连接设置文件已损坏：" + file + "。请重新选择数据存放方式并保存");
    // The form falls back to local instead of failing, which leaves the user something to save
    // over the bad file.
    EXPECT_EQ(s->call("GetConnectionSettings")["mode"], "local");
    ASSERT_EQ(s->call("SaveConnectionSettings", {{{"mode", "local"}}})["ok"], true);
    EXPECT_EQ(s->call("GetConnectionStatus")["state"], "ready");
    EXPECT_FALSE(saved()->server);
}

// 测试连接's failures on the database `where`: what is changed in its form, and the message.
struct FailedTest {
    const char* what;
    // Merged over a form that would otherwise connect: the keys given here replace the form's, the
    // rest stay.
    json change;
    std::string want;  // what the message must hold
};

// A function and not a constant table, because the folder appears both in the changed host and in
// the expected message.
std::vector<FailedTest> failedTests(const std::string& elsewhere) {
    return {
        {"no server at that socket folder", {{"host", elsewhere}},
         "连接数据库服务器失败：无法连接到服务器 " + elsewhere + ":5432，请确认服务器已启动、地址和端口正确"},
        {"nothing listening on the port", {{"host", "127.0.0.1"}, {"port", 1}},
         "连接数据库服务器失败：无法连接到服务器 127.0.0.1:1，请确认服务器已启动、地址和端口正确"},
        {"no such database", {{"database", "nowhere"}},
         "连接数据库服务器失败：服务器上没有名为“nowhere”的数据库，请检查数据库名称，或请管理员先建立它"},
        {"no such user", {{"user", "nobody"}}, "连接数据库服务器失败：服务器上没有用户“nobody”，请检查用户名"},
        // A user named like the password: libpq's text would carry it, the message never does.
        {"a user named like the password", {{"user", kSecret}},
         "连接数据库服务器失败：服务器上没有用户“******”，请检查用户名"},
    };
}

// `elsewhere`: a folder with no server's socket in it.
void expectFailedTests(Start& s, const std::string& where, const std::string& elsewhere) {
    for (const auto& c : failedTests(elsewhere)) {
        // The form starts out valid and carries the password each time, so the failure comes from
        // the change alone and a leak would show in the answer.
        json form = serverForm(where, kSecret);
        form.update(c.change);
        json r = s.call("TestConnection", {form});
        EXPECT_EQ(r["ok"], false) << c.what;
        EXPECT_EQ(r["message"], c.want) << c.what;
        EXPECT_EQ(r.dump().find(kSecret), std::string::npos) << c.what;
    }
}

TEST_F(Connection, TestingNamesWhatIsWrongInChineseWithoutThePassword) {
    const std::string where = freshDatabase();
    auto s = start();
    // The scratch folder exists but holds no server socket, so the connection fails for want of a
    // server.
    expectFailedTests(*s, where, scratch.path());
    EXPECT_EQ(s->call("TestConnection", {serverForm(where, kSecret)})["message"],
              "连接成功：这是一个空数据库，首次使用时程序会在其中建立数据表");
    EXPECT_FALSE(fs::exists(file)) << "testing saves nothing";
    EXPECT_EQ(s->call("GetConnectionStatus")["mode"], "local");
    // Saving opens the database and sets up its tables, which is why the same test gives a
    // different message on the next line.
    ASSERT_EQ(s->call("SaveConnectionSettings", {serverForm(where)})["ok"], true);
    EXPECT_EQ(s->call("TestConnection", {serverForm(where)})["message"], "连接成功：服务器上的数据库已有本程序的数据");
}

// The program under a Chinese desktop for the scope, as the window sets its locale up
// (LANG=zh_CN.UTF-8, then ApplyDesktopLocale); the test process's own locale and variables after.
class ChineseDesktop {
public:
    // The other variables are cleared because LC_ALL and LC_MESSAGES override LANG, and LANGUAGE
    // can change which translation is picked.
    ChineseDesktop() {
        for (const char* n : kNames) {
            const char* v = std::getenv(n);
            // Copied into a string at once, since the pointer from getenv may not outlive the
            // unsetenv that follows.
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n);
        }
        ::setenv("LANG", "zh_CN.UTF-8", 1);
        // Has to come after the environment is set, because the locale is taken from it.
        ApplyDesktopLocale();
    }
    // A variable that was unset before is unset again, not left empty. saved_ holds its entries in
    // the order of kNames, so one index serves both.
    ~ChineseDesktop() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else ::unsetenv(kNames[i]);
        }
        // "C" is the locale every C program begins with.
        std::setlocale(LC_ALL, "C");
    }

private:
    static constexpr const char* kNames[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(Connection, FailuresReadTheSameUnderAChineseDesktop) {
    const std::string where = freshDatabase();
    auto s = start();
    // Declared after s and before next: the locale is process-wide, so it affects the running
    // program too and ends before s is shut down.
    ChineseDesktop zh;
    // What the mapping would otherwise be given: libpq's and the C library's own texts, translated.
    PGconn* raw = PQconnectdb(("host=" + scratch.path() + " dbname=x").c_str());
    // PQconnectdb returns an object even when it fails. The text belongs to that object, so it is
    // copied before PQfinish frees it.
    const std::string own = PQerrorMessage(raw);
    PQfinish(raw);
    // A precondition: if the system has no Chinese translation, the checks below would prove
    // nothing, so the test stops here.
    ASSERT_EQ(own.find("No such file or directory"), std::string::npos) << "not translated here: " << own;

    expectFailedTests(*s, where, scratch.path());
    // A start on a server it cannot reach: the failed-start screen's text.
    ASSERT_TRUE(writeServerSettings(file, ServerSettings{scratch.path(), 5432, "x", "halvora", kSecret}).has_value());
    auto next = start();
    EXPECT_EQ(next->call("GetConnectionStatus")["message"],
              "连接数据库服务器失败：无法连接到服务器 " + scratch.path() + ":5432，请确认服务器已启动、地址和端口正确");
}

TEST_F(Connection, TheFormsFieldsAreCheckedBeforeAnythingIsTried) {
    auto s = start();
    const json good = serverForm(freshDatabase());
    struct Case {
        json change;
        std::string want;
    };
    // Each case spoils one field. The ports lie just outside the range 1 to 65535, a host of
    // blanks counts as empty, and the explicit length of 5 keeps the zero byte inside the
    // password.
    const std::vector<Case> cases = {
        {{{"mode", "cloud"}}, "请选择数据存放方式"},
        {{{"host", "  "}}, "请填写服务器地址"},
        {{{"port", 0}}, "端口应为 1 到 65535 之间的整数"},
        {{{"port", 65536}}, "端口应为 1 到 65535 之间的整数"},
        {{{"database", ""}}, "请填写数据库名称"},
        {{{"user", ""}}, "请填写用户名"},
        {{{"password", std::string("ab\0cd", 5)}}, "连接设置不能包含控制字符"},
        {{{"host", "db\nhost"}}, "连接设置不能包含控制字符"},
        {{{"database", std::string(300, 'd')}}, "连接设置的内容过长"},
    };
    for (const auto& c : cases) {
        json form = good;
        form.update(c.change);
        EXPECT_EQ(s->call("SaveConnectionSettings", {form})["message"], c.want) << c.change.dump();
        // The unknown mode is tried with saving only; the other cases must give the same message
        // from both operations.
        if (form["mode"] == "server") {
            EXPECT_EQ(s->call("TestConnection", {form})["message"], c.want) << c.change.dump();
        }
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(s->call("GetConnectionStatus")["mode"], "local");
}

}  // namespace
}  // namespace hv::pgtest
