// Two seats on one server database, one signed in at each: an account the administrator at one
// seat deletes is signed out at the other seat's next call; a renamed one goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pg_support.h"
#include "seat.h"
#include "store/clock.h"

namespace hv::pgtest {
namespace {

namespace fs = std::filesystem;

class SessionsOnOneServer : public ::testing::Test {
protected:
    void SetUp() override {
        SetFixedClock(ParseDateTime("2025-06-01 09:00:00"));
        fs::create_directories(scratch_.path() + "/a");
        fs::create_directories(scratch_.path() + "/b");
    }
    void TearDown() override { SetFixedClock(std::nullopt); }
    ScratchDir scratch_{"hvsess"};
};

TEST_F(SessionsOnOneServer, AnAccountDeletedAtAnotherSeatIsSignedOutThereAtTheNextCall) {
    struct Case {
        const char* what;
        const char* role;                     // of the account seat B signs in with
        std::function<json(Seat&, int64_t)> change;  // done at seat A to that account
        bool signedIn;                        // B's session afterwards
        const char* adminCall;                // B's ListUsers: "" answers, else the refusal
        const char* username;                 // B's session's name afterwards
    };
    const Case cases[] = {
        {"renamed", "user",
         [](Seat& a, int64_t id) {
             return a.call("SaveUser", {{{"id", id}, {"username", "clerk2"}, {"displayName", "小李"}, {"role", "user"}}});
         },
         true, "仅管理员可执行该操作", "clerk"},
        {"deleted administrator", "admin", [](Seat& a, int64_t id) { return a.call("DeleteUser", {id}); }, false,
         "请先登录", ""},
        {"deleted operator", "user", [](Seat& a, int64_t id) { return a.call("DeleteUser", {id}); }, false, "请先登录",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string where = freshDatabase();
        Seat a(scratch_.path() + "/a", where), b(scratch_.path() + "/b", where);
        ASSERT_EQ(a.call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
        ASSERT_EQ(a.call("Login", {"boss", "secret123"})["ok"], true);
        auto made = a.call("SaveUser", {{{"username", "clerk"}, {"password", "clerk123"}, {"displayName", "小李"},
                                         {"role", c.role}}});
        ASSERT_EQ(made["ok"], true) << made.dump();
        ASSERT_EQ(b.call("Login", {"clerk", "clerk123"})["ok"], true);

        auto done = c.change(a, made["id"].get<int64_t>());
        ASSERT_EQ(done["ok"], true) << done.dump();

        json users = b.call("ListUsers", json::array());
        EXPECT_EQ(users.is_object() && users.contains("error") ? users["error"].get<std::string>() : "", c.adminCall);
        json session = b.call("GetSession", json::array());
        EXPECT_EQ(session["loggedIn"], c.signedIn);
        EXPECT_EQ(session["user"].is_null() ? "" : session["user"]["username"].get<std::string>(), c.username);
        auto saved = b.call("SaveCustomer", {{{"name", "华联超市"}}});
        EXPECT_EQ(saved["ok"], c.signedIn) << saved.dump();
        // Seat A's own session goes on whatever happened to the other account.
        EXPECT_EQ(a.call("ListUsers", json::array()).is_array(), true);
    }
}

// A restore on the server brings the accounts of the backup: a seat signed in with an account
// the backup does not hold as that same account is signed out, one it holds goes on.
TEST_F(SessionsOnOneServer, ARestoreByAnotherSeatKeepsOnlyTheSameAccountsSignedIn) {
    PickingShell shell;
    fs::create_directories(scratch_.path() + "/pc");
    std::string backup = scratch_.path() + "/pc-backup.db";
    {
        Seat pc(scratch_.path() + "/pc", "", &shell);
        ASSERT_EQ(pc.call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
        ASSERT_EQ(pc.call("Login", {"boss", "secret123"})["ok"], true);
        shell.next = backup;
        ASSERT_EQ(pc.call("BackupDatabase", json::array())["ok"], true);
    }
    SetFixedClock(ParseDateTime("2025-06-02 09:00:00"));
    const std::string where = freshDatabase();
    Seat a(scratch_.path() + "/a", where, &shell), b(scratch_.path() + "/b", where);
    // The server's first administrator bears the same name and id, made at another moment.
    ASSERT_EQ(a.call("CreateAdmin", {"boss", "other123", "新老板"})["ok"], true);
    ASSERT_EQ(a.call("Login", {"boss", "other123"})["ok"], true);
    ASSERT_EQ(b.call("Login", {"boss", "other123"})["ok"], true);
    shell.next = backup;
    auto restored = a.call("RestoreDatabase", json::array());
    ASSERT_EQ(restored["ok"], true) << restored.dump();

    EXPECT_EQ(b.call("GetSession", json::array())["loggedIn"], false);
    EXPECT_EQ(b.call("SaveCustomer", {{{"name", "华联超市"}}})["message"], "请先登录");
    ASSERT_EQ(b.call("Login", {"boss", "secret123"})["ok"], true);
    // Restored once more from the same file, the accounts are the same ones: B stays signed in.
    ASSERT_EQ(a.call("Login", {"boss", "secret123"})["ok"], true);
    ASSERT_EQ(a.call("RestoreDatabase", json::array())["ok"], true);
    EXPECT_EQ(b.call("GetSession", json::array())["loggedIn"], true);
    EXPECT_EQ(b.call("SaveCustomer", {{{"name", "华联超市"}}})["ok"], true);
}

}  // namespace
}  // namespace hv::pgtest
