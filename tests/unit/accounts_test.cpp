/*
 * Tests password hashing directly, then the account operations (first administrator, sign-in,
 * sign-out, password change, account management) by calling them by name on a TestApp. Each call's
 * answer is checked together with what it left in the users and logs tables, since a refusal must
 * also leave the right traces or none. A TestApp holds one session at a time, so a sign-in as
 * somebody else replaces the administrator's, and tests that go on managing accounts must sign in
 * again.
 */
#include <crypt.h>

#include <string>

#include "app/password.h"
#include "test_support.h"

namespace hv::test {
namespace {

// The newest log row as "action|content|result|operator".
std::string lastLog(TestApp& t) {
    // Newest goes by id and not by created_at, because rows written within the same second would
    // tie.
    return t.text(
        "SELECT action_type || '|' || content || '|' || result || '|' || operator FROM logs ORDER BY id DESC LIMIT 1");
}

json createAdmin(TestApp& t, const std::string& name, const std::string& pw, const std::string& display = "") {
    return t.ok("CreateAdmin", json::array({name, pw, display}));
}

// A wrong name or password is an ordinary answer with ok false and a message, not a rejected call,
// so it can be read from the returned value.
json login(TestApp& t, const std::string& name, const std::string& pw) {
    return t.ok("Login", json::array({name, pw}));
}

// Id 0 creates an account and another id edits that one. An empty password is refused when
// creating but keeps the stored hash when editing.
json saveUser(TestApp& t, int64_t id, const std::string& name, const std::string& pw, const std::string& display,
              const std::string& role) {
    return t.ok("SaveUser",
                json::array({{{"id", id}, {"username", name}, {"password", pw}, {"displayName", display}, {"role", role}}}));
}

// A bcrypt hash written by another program, in the given variant ("$2b$", "$2y$", "$2a$").
std::string foreignHash(const char* prefix, const std::string& pw) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes with length 0 let the library draw the salt itself; 10 is the cost,
    // written as "10" after the prefix.
    EXPECT_NE(crypt_gensalt_rn(prefix, 10, nullptr, 0, salt, sizeof salt), nullptr);
    // crypt_rn expects its work area zeroed before first use, which the braces do.
    crypt_data data{};
    const char* out = crypt_rn(pw.c_str(), salt, &data, sizeof data);
    EXPECT_NE(out, nullptr);
    return out ? std::string(out) : std::string();
}

TEST(Password, HashesAreBcrypt2aCost10AndVerify) {
    auto h = HashPassword("secret1");
    ASSERT_TRUE(h.has_value());
    // 7 characters of "$2a$10$", 22 of salt and 31 of digest make 60.
    EXPECT_EQ(h->size(), 60u);
    EXPECT_EQ(h->substr(0, 7), "$2a$10$");
    EXPECT_TRUE(VerifyPassword("secret1", *h));
    EXPECT_FALSE(VerifyPassword("secret2", *h));
    EXPECT_NE(*HashPassword("secret1"), *h) << "every hash has its own salt";
}

TEST(Password, OverlongOrNulPasswordsAreRefusedNotCut) {
    // 72 bytes is the longest password accepted; one byte more is refused below both when hashing
    // and when verifying.
    const std::string max(72, 'a');
    auto h = HashPassword(max);
    ASSERT_TRUE(h.has_value());
    EXPECT_TRUE(VerifyPassword(max, *h));
    // bcrypt itself reads only 72 bytes: a longer text must not match the 72-byte prefix.
    EXPECT_FALSE(VerifyPassword(max + "b", *h));
    EXPECT_FALSE(HashPassword(max + "b").has_value());
    // The explicit length 7 keeps the NUL and the text after it; built from the literal alone, the
    // string would end at "abc".
    EXPECT_FALSE(HashPassword(std::string("abc\0def", 7)).has_value());
    auto plain = HashPassword("abc");
    ASSERT_TRUE(plain.has_value());
    // A C string function would read this password as "abc" and find a match, so the NUL has to be
    // caught before the text reaches crypt.
    EXPECT_FALSE(VerifyPassword(std::string("abc\0def", 7), *plain));
}

TEST(Password, ForeignVariantsVerifyAndMalformedHashesNeverMatch) {
    for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
        // The password mixes Chinese characters with digits, so bytes above 127 are hashed too and
        // must give the same result in all three variants.
        auto h = foreignHash(prefix, "秘密口令123");
        EXPECT_EQ(h.substr(0, 4), prefix);
        EXPECT_TRUE(VerifyPassword("秘密口令123", h)) << prefix;
        EXPECT_FALSE(VerifyPassword("秘密口令124", h)) << prefix;
    }
    auto good = foreignHash("$2b$", "secret1");
    // The good hash is 60 characters, so these include one a character short and one a character
    // long. Others carry the tag of a different crypt method, the "*0" that crypt gives on
    // failure, the "$2x$" variant, and a cost of "1x" where the digits "10" stood.
    const std::vector<std::string> malformed = {"", "x", good.substr(0, 59), good + "A", "$1$" + good.substr(3),
                                                "$5$rounds=1000$abc$def", "*0", "$2x$" + good.substr(4),
                                                "$2b$1x" + good.substr(6)};
    for (const auto& bad : malformed) {
        EXPECT_FALSE(VerifyPassword("secret1", bad)) << bad;
    }
}

TEST(Accounts, FirstRunCreatesOneAdministratorAndStaysSignedOut) {
    TestApp t;
    auto b = t.ok("GetBootstrap");
    EXPECT_TRUE(b["firstRun"].get<bool>());
    EXPECT_FALSE(b["session"]["loggedIn"].get<bool>());
    EXPECT_TRUE(b["session"]["user"].is_null());
    EXPECT_EQ(b["info"]["nameEn"], "Halvora");

    // The name is trimmed of spaces and the tab before it is stored, and with no display name
    // given the trimmed name serves as that too.
    auto r = createAdmin(t, "  boss \t", "secret1");
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "管理员账号创建成功");
    EXPECT_EQ(r["id"].get<int64_t>(), t.count("SELECT id FROM users WHERE username='boss'"));
    EXPECT_EQ(t.text("SELECT display_name || '|' || role FROM users"), "boss|admin");
    auto hash = t.text("SELECT password_hash FROM users");
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_EQ(hash.substr(0, 7), "$2a$10$");
    // The operator is empty because nobody is signed in yet; creating the administrator does not
    // sign in either.
    EXPECT_EQ(lastLog(t), "新增|创建管理员账号：boss|成功|");

    b = t.ok("GetBootstrap");
    EXPECT_FALSE(b["firstRun"].get<bool>());
    EXPECT_FALSE(b["session"]["loggedIn"].get<bool>());

    r = createAdmin(t, "other", "secret2", "另一个");
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "管理员账号已存在，请直接登录");
    // The refused second attempt adds neither an account nor a log row.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM users"), 1);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 1);
}

TEST(Accounts, CreateAdminKeepsAGivenDisplayNameAndRefusesBadInput) {
    struct Case {
        std::string name, pw, want;
    };
    // U+3000, the wide space of Chinese text, counts as blank like an ordinary one. The 73-byte
    // password passes the minimum length and fails only at hashing, hence its different message.
    for (const auto& c : {Case{"", "secret1", "用户名不能为空，密码至少 6 位"},
                          Case{" \u3000 ", "secret1", "用户名不能为空，密码至少 6 位"},
                          Case{"boss", "12345", "用户名不能为空，密码至少 6 位"},
                          Case{"boss", "", "用户名不能为空，密码至少 6 位"},
                          Case{"boss", std::string(73, 'p'), "密码处理失败"}}) {
        // A new TestApp for each case, so the counts of 0 speak for that case alone.
        TestApp t;
        auto r = createAdmin(t, c.name, c.pw);
        EXPECT_FALSE(r["ok"].get<bool>()) << c.name << "/" << c.pw.size();
        EXPECT_EQ(r["message"], c.want) << c.name << "/" << c.pw.size();
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM users"), 0);
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0);
    }
    TestApp t;
    EXPECT_TRUE(createAdmin(t, "boss", "secret1", "王老板")["ok"].get<bool>());
    EXPECT_EQ(t.text("SELECT display_name FROM users"), "王老板");
}

TEST(Accounts, SignInSucceedsAndBothFailuresLookAlikeButLogDifferently) {
    TestApp t;
    createAdmin(t, "boss", "secret1", "王老板");

    struct Case {
        std::string name, pw, logRow;
    };
    // The answer is the same for an unknown name and a wrong password, so it does not tell which
    // names exist; only the log does. Names are trimmed but compare by case, so "Boss" is unknown.
    // Passwords are not trimmed, so "secret1 " with its trailing space is wrong.
    for (const auto& c : {Case{"boss", "wrong!!", "登录|账号 boss 密码错误|失败|boss"},
                          Case{" nobody ", "secret1", "登录|账号 nobody 不存在|失败|nobody"},
                          Case{"Boss", "secret1", "登录|账号 Boss 不存在|失败|Boss"},
                          Case{"BOSS", "secret1", "登录|账号 BOSS 不存在|失败|BOSS"},
                          Case{"boss", "secret1 ", "登录|账号 boss 密码错误|失败|boss"}}) {
        auto r = login(t, c.name, c.pw);
        EXPECT_FALSE(r["ok"].get<bool>()) << c.name;
        EXPECT_EQ(r["message"], "用户名或密码错误") << c.name;
        EXPECT_EQ(lastLog(t), c.logRow);
        EXPECT_FALSE(t.ok("GetSession")["loggedIn"].get<bool>());
    }

    // A blank name or password is turned away before it counts as an attempt, so the number of log
    // rows must not move.
    const auto before = t.count("SELECT COUNT(1) FROM logs");
    for (auto [name, pw] : {std::pair{"", "secret1"}, std::pair{"  ", "secret1"}, std::pair{"boss", ""}}) {
        auto r = login(t, name, pw);
        EXPECT_EQ(r["message"], "请输入用户名和密码");
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), before);

    auto r = login(t, " boss ", "secret1");
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "登录成功");
    EXPECT_EQ(lastLog(t), "登录|用户登录：boss|成功|boss");
    auto s = t.ok("GetSession");
    EXPECT_TRUE(s["loggedIn"].get<bool>());
    // The id answered by Login is the account's own id, the same one the session reports.
    EXPECT_EQ(s["user"]["id"], r["id"]);
    EXPECT_EQ(s["user"]["username"], "boss");
    EXPECT_EQ(s["user"]["displayName"], "王老板");
    EXPECT_EQ(s["user"]["role"], "admin");
    EXPECT_EQ(s["user"]["createdAt"], t.text("SELECT created_at FROM users"));
    // The page can take the session from either call, so both must describe it identically.
    EXPECT_EQ(t.ok("GetBootstrap")["session"], s);
}

TEST(Accounts, SignOutLogsOnceAndClearsTheSession) {
    TestApp t;
    createAdmin(t, "boss", "secret1");
    login(t, "boss", "secret1");
    t.ok("Logout");
    EXPECT_EQ(lastLog(t), "登录|用户退出：boss|成功|boss");
    EXPECT_FALSE(t.ok("GetSession")["loggedIn"].get<bool>());
    const auto rows = t.count("SELECT COUNT(1) FROM logs");
    // With nobody signed in there is no sign-out to record, so the second call succeeds without a
    // new row.
    t.ok("Logout");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), rows);
}

TEST(Accounts, PasswordLengthsCountBytes) {
    TestApp t;
    t.signInAs("boss");
    struct Case {
        std::string name, pw, want;
    };
    // The six Chinese characters take 18 bytes in UTF-8, well inside the range of 6 to 72. The
    // lower limit has its own message, while 73 bytes are refused by the hashing step.
    for (const auto& c : {Case{"six", "123456", "账号已创建"},
                           Case{"five", "12345", "密码至少 6 位"},
                           Case{"empty", "", "密码至少 6 位"},
                           Case{"han", "六个中文字符", "账号已创建"},
                           Case{"max", std::string(72, 'm'), "账号已创建"},
                           Case{"over", std::string(73, 'm'), "密码处理失败"}}) {
        auto r = saveUser(t, 0, c.name, c.pw, "", "user");
        EXPECT_EQ(r["message"], c.want) << c.name;
        const bool created = c.want == "账号已创建";
        EXPECT_EQ(r["ok"].get<bool>(), created) << c.name;
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM users WHERE username='" + c.name + "'"), created ? 1 : 0);
        if (created) {
            // Signing in shows that the stored hash belongs to the whole password, also at exactly
            // 72 bytes.
            EXPECT_TRUE(login(t, c.name, c.pw)["ok"].get<bool>()) << c.name;
            // The sign-in above replaced the administrator's session with an ordinary user's, who
            // may not create accounts. Each round therefore signs in a new administrator under a
            // name not used before.
            t.signInAs("boss_" + c.name);
        }
    }
    // A 73-byte text whose first 72 bytes are the password must not sign in.
    auto r = login(t, "max", std::string(73, 'm'));
    EXPECT_EQ(r["message"], "用户名或密码错误");
    EXPECT_EQ(lastLog(t), "登录|账号 max 密码错误|失败|max");
}

TEST(Accounts, HashesFromAnotherBcryptSignIn) {
    TestApp t;
    createAdmin(t, "boss", "secret1");
    for (const char* prefix : {"$2b$", "$2y$", "$2a$"}) {
        auto h = foreignHash(prefix, "restored!");
        // There is one account here, so the update needs no WHERE.
        t.exec("UPDATE users SET password_hash='" + h + "'");
        EXPECT_TRUE(login(t, "boss", "restored!")["ok"].get<bool>()) << prefix;
        // The password from before the update must stop working, or the check would not be reading
        // the replaced hash.
        EXPECT_FALSE(login(t, "boss", "secret1")["ok"].get<bool>()) << prefix;
    }
    // A stored text that is no hash at all counts as a wrong password, in the answer and in the
    // log, instead of raising an error.
    t.exec("UPDATE users SET password_hash='not a hash'");
    EXPECT_EQ(login(t, "boss", "restored!")["message"], "用户名或密码错误");
    EXPECT_EQ(lastLog(t), "登录|账号 boss 密码错误|失败|boss");
}

TEST(Accounts, ChangePasswordChecksTheOldOneAndKeepsTheSession) {
    TestApp t;
    createAdmin(t, "boss", "secret1");
    // Nobody is signed in yet, so even the right old password is refused.
    EXPECT_EQ(t.ok("ChangePassword", json::array({"secret1", "newpass1"}))["message"], "请先登录");
    login(t, "boss", "secret1");
    const auto hash = t.text("SELECT password_hash FROM users");
    struct Case {
        std::string oldPw, newPw, want;
    };
    // Each case breaks one condition and keeps the other valid: a new password too short, a wrong
    // old one, a new one too long to hash. The hash is compared after each, since none of them may
    // touch it.
    for (const auto& c : {Case{"secret1", "12345", "新密码至少 6 位"}, Case{"wrong!!", "newpass1", "原密码不正确"},
                          Case{"secret1", std::string(73, 'n'), "密码处理失败"}}) {
        auto r = t.ok("ChangePassword", json::array({c.oldPw, c.newPw}));
        EXPECT_FALSE(r["ok"].get<bool>());
        EXPECT_EQ(r["message"], c.want);
        EXPECT_EQ(t.text("SELECT password_hash FROM users"), hash);
    }
    auto r = t.ok("ChangePassword", json::array({"secret1", "newpass1"}));
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "密码修改成功");
    EXPECT_EQ(lastLog(t), "修改|修改登录密码|成功|boss");
    // Changing the password does not end the session that did it.
    EXPECT_TRUE(t.ok("GetSession")["loggedIn"].get<bool>());
    EXPECT_FALSE(login(t, "boss", "secret1")["ok"].get<bool>());
    EXPECT_TRUE(login(t, "boss", "newpass1")["ok"].get<bool>());
}

TEST(Accounts, AdministratorsManageOtherAccounts) {
    TestApp t;
    const int64_t me = t.signInAs("boss");
    // "manager" is not a known role and is stored as "user", so an unexpected value never grants
    // administrator rights.
    auto r = saveUser(t, 0, " clerk ", "clerk1", "", "manager");
    ASSERT_TRUE(r["ok"].get<bool>());
    const int64_t clerk = r["id"].get<int64_t>();
    EXPECT_EQ(lastLog(t), "新增|新增账号：clerk|成功|boss");
    EXPECT_EQ(t.text("SELECT username || '|' || display_name || '|' || role FROM users WHERE id=" +
                     std::to_string(clerk)),
              "clerk|clerk|user");

    auto users = t.ok("ListUsers");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]["username"], "boss");
    EXPECT_EQ(users[1]["username"], "clerk");
    // The list goes to the page, so it must carry neither the password nor its hash.
    EXPECT_FALSE(users[1].contains("password"));
    EXPECT_FALSE(users[1].contains("passwordHash"));

    EXPECT_EQ(saveUser(t, 0, "clerk", "another1", "", "user")["message"], "用户名已存在");
    EXPECT_EQ(saveUser(t, 0, "  ", "another1", "", "user")["message"], "用户名不能为空");
    // Administrators may not change their own role, but may save their other details, as the
    // display name shows two lines on.
    EXPECT_EQ(saveUser(t, me, "boss", "", "", "user")["message"], "不能修改当前登录账号的角色");
    EXPECT_EQ(t.text("SELECT role FROM users WHERE id=" + std::to_string(me)), "admin");
    // Saving an account under the name it already has is no duplicate; taking the clerk's name, as
    // in the next call, is.
    EXPECT_EQ(saveUser(t, me, "boss", "", "老板", "admin")["message"], "账号已更新");
    EXPECT_EQ(saveUser(t, me, "clerk", "", "", "admin")["message"], "用户名已存在");
    EXPECT_EQ(saveUser(t, 9999, "ghost", "", "", "user")["message"], "账号不存在");

    // An edit with an empty password keeps the old hash; with a new one, name and hash change together.
    const auto hash = t.text("SELECT password_hash FROM users WHERE id=" + std::to_string(clerk));
    r = saveUser(t, clerk, "clerk", "", "小李", "admin");
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["id"].get<int64_t>(), clerk);
    EXPECT_EQ(lastLog(t), "修改|修改账号：clerk|成功|boss");
    EXPECT_EQ(t.text("SELECT password_hash FROM users WHERE id=" + std::to_string(clerk)), hash);
    EXPECT_EQ(t.text("SELECT role FROM users WHERE id=" + std::to_string(clerk)), "admin");
    r = saveUser(t, clerk, "clerk2", "fresh12", "小李", "user");
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(t.text("SELECT username || '|' || role FROM users WHERE id=" + std::to_string(clerk)), "clerk2|user");
    // The new name and the new password have to work together, which shows that one edit stored
    // both.
    EXPECT_TRUE(login(t, "clerk2", "fresh12")["ok"].get<bool>());
}

TEST(Accounts, ARefusedNewPasswordLeavesTheAccountUnchanged) {
    TestApp t;
    t.signInAs("boss");
    const int64_t clerk = saveUser(t, 0, "clerk", "clerk1", "小李", "user")["id"].get<int64_t>();
    // One text holding every editable column, the hash included, so a single comparison finds a
    // change in any of them.
    const std::string row = "SELECT username || '|' || display_name || '|' || role || '|' || password_hash FROM users "
                            "WHERE id=" + std::to_string(clerk);
    const auto before = t.text(row);
    const auto logs = t.count("SELECT COUNT(1) FROM logs");
    for (auto [pw, want] : {std::pair{std::string("12345"), "密码至少 6 位"},
                            std::pair{std::string(73, 'x'), "密码处理失败"}}) {
        // Name, display name and role are all new here and only the password is bad. If the row
        // were written before the password was checked, some of them would already be stored.
        auto r = saveUser(t, clerk, "renamed", pw, "新名字", "admin");
        EXPECT_FALSE(r["ok"].get<bool>());
        EXPECT_EQ(r["message"], want);
        EXPECT_EQ(t.text(row), before);
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), logs);
}

TEST(Accounts, DeletionKeepsTheOwnAccountAndTheLastAdministrator) {
    TestApp t;
    const int64_t me = t.signInAs("boss");
    const int64_t clerk = saveUser(t, 0, "clerk", "clerk1", "", "user")["id"].get<int64_t>();
    const auto id = [](int64_t v) { return json::array({v}); };

    // Refused because it is the signed-in account, before the rule about the last administrator
    // matters.
    auto r = t.ok("DeleteUser", id(me));
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "不能删除当前登录账号");
    EXPECT_EQ(t.ok("DeleteUser", id(9999))["message"], "账号不存在");

    r = t.ok("DeleteUser", id(clerk));
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "账号已删除");
    EXPECT_EQ(lastLog(t), "删除|删除账号：clerk|成功|boss");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM users WHERE id=" + std::to_string(clerk)), 0);

    // The session still says administrator while the stored row no longer does: the other
    // administrator is then the last one.
    const int64_t chief = saveUser(t, 0, "chief", "chief1", "", "admin")["id"].get<int64_t>();
    t.exec("UPDATE users SET role='user' WHERE username='boss'");
    r = t.ok("DeleteUser", id(chief));
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "至少需要保留 1 个管理员账号");
    // The chief was the only stored administrator left; deleting that row would have brought the
    // number from 1 to 0.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM users WHERE id=" + std::to_string(chief)), 1);
}

TEST(Accounts, AdministratorOperationsRefuseOthers) {
    struct Case {
        const char* op;
        json args;
        bool rejects;  // a list operation rejects; the others answer ok false
    };
    const std::vector<Case> cases = {
        {"ListUsers", json::array(), true},
        {"ListLogs", json::array({json::object()}), true},
        {"SaveUser", json::array({{{"id", 0}, {"username", "x"}, {"password", "secret1"}, {"role", "admin"}}}), false},
        {"DeleteUser", json::array({1}), false},
        {"SaveSettings", json::array({{{"reminderDays", 30}, {"logRetentionMonths", 6}}}), false},
        {"CleanupLogs", json::array(), false},
    };
    for (bool signedIn : {true, false}) {
        TestApp t;
        // A row from the year 2000 is far older than the three months logs are kept, so a cleanup
        // that ran in spite of the refusal would remove it and the count below would be 0.
        t.exec("INSERT INTO logs(created_at, operator, action_type, content, result) VALUES('2000-01-01 00:00:00','a','新增','old','成功')");
        t.signInAs("clerk", "user");
        if (!signedIn) t.signOut();
        // Being signed out is reported before the missing role, so the same calls give two
        // different messages in the two rounds.
        const std::string want = signedIn ? "仅管理员可执行该操作" : "请先登录";
        for (const auto& c : cases) {
            auto r = t.call(c.op, c.args);
            if (c.rejects) {
                EXPECT_FALSE(r.ok) << c.op;
                EXPECT_EQ(r.error, want) << c.op;
            } else {
                ASSERT_TRUE(r.ok) << c.op << r.error;
                EXPECT_FALSE(r.value["ok"].get<bool>()) << c.op;
                EXPECT_EQ(r.value["message"], want) << c.op;
            }
        }
        // Still the one clerk: SaveUser has added nobody and DeleteUser has removed nobody.
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM users"), 1);
        // Only the old row is left, so the refused calls have written no log rows of their own
        // either.
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 1);
        // These are the defaults; the refused SaveSettings sent 30 and 6.
        EXPECT_EQ(t.ok("GetSettings"), json({{"reminderDays", 7}, {"logRetentionMonths", 3}}));
        if (!signedIn) {
            // Changing one's own password needs a session but no administrator role, so it is
            // checked only in the signed-out round.
            EXPECT_EQ(t.ok("ChangePassword", json::array({"a", "secret1"}))["message"], "请先登录");
        }
    }
}

TEST(Accounts, NoPasswordReachesTheLog) {
    TestApp t;
    // Every password below except "short" begins with this text, so one search of the log finds
    // any of them, right or wrong.
    const std::string pw = "Pw-7f3a9c";
    createAdmin(t, "boss", pw);
    login(t, "boss", pw + "x");
    login(t, "ghost", pw);
    login(t, "boss", pw);
    saveUser(t, 0, "clerk", pw + "2", "", "user");
    const int64_t clerk = t.count("SELECT id FROM users WHERE username='clerk'");
    saveUser(t, clerk, "clerk", pw + "3", "", "user");
    // Five bytes are too few, so this edit is refused; its password must not turn up in the log
    // either.
    saveUser(t, clerk, "clerk", "short", "", "user");
    t.ok("ChangePassword", json::array({pw, pw + "4"}));
    t.ok("ChangePassword", json::array({pw + "wrong", pw + "5"}));
    t.ok("Logout");
    // Makes sure that the calls above did log something, since the search below would also find
    // nothing in an empty table.
    EXPECT_GE(t.count("SELECT COUNT(1) FROM logs"), 7);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE instr(created_at || operator || action_type || content || "
                      "result, 'Pw-7f3a9c') > 0 OR instr(content, 'short') > 0"),
              0);
}

TEST(Accounts, AStoreThatDidNotOpenIsReportedBySignInAndBootstrap) {
    // The function that should name the data folder fails, so the app starts without a store and
    // keeps the reason for its later answers.
    App app(AppConfig{[]() -> Result<std::string> { return Err("磁盘不可用"); }, nullptr});
    app.startup();
    const std::string want = "数据库初始化失败：磁盘不可用";
    auto b = AppRegistry().call(app, "GetBootstrap", json::array());
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error, want);
    // Unlike GetBootstrap, which rejects, these two answer normally with ok false and put the same
    // text into the message.
    for (auto [op, args] : {std::pair{"CreateAdmin", json::array({"boss", "secret1", ""})},
                            std::pair{"Login", json::array({"boss", "secret1"})}}) {
        auto r = AppRegistry().call(app, op, args);
        ASSERT_TRUE(r.ok) << op;
        EXPECT_FALSE(r.value["ok"].get<bool>()) << op;
        EXPECT_EQ(r.value["message"], want) << op;
    }
    // The session is checked before the store is needed, so the answer is about signing in and not
    // about the database.
    auto r = AppRegistry().call(app, "ChangePassword", json::array({"secret1", "secret2"}));
    EXPECT_EQ(r.value["message"], "请先登录");
    // Without a store these reads fall back to an empty log and the default settings instead of
    // failing.
    EXPECT_EQ(AppRegistry().call(app, "GetLogInfo", json::array()).value,
              json({{"total", 0}, {"oldest", ""}, {"retentionMonths", 3}}));
    EXPECT_EQ(AppRegistry().call(app, "GetSettings", json::array()).value,
              json({{"reminderDays", 7}, {"logRetentionMonths", 3}}));
    app.shutdown();
}

}  // namespace
}  // namespace hv::test
