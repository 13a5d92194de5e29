// Automatic backups: when the start-up and closing hooks make a copy (fixed clock), which copies
// are kept, that other files in the folder are never touched, that a failing file system neither
// throws nor blocks and is reported until the next success, and the settings and list
// operations the settings screen calls, restore from the list included.
#include <atomic>
#include <fstream>
#include <set>

#include "app/file_ops.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Automatic copies carry this prefix while manual ones start with "Halvora备份_", so a starts_with
// test is enough to tell the two apart.
constexpr const char* kAuto = "Halvora自动备份_";

// Reads through the error_code overloads, so a folder that does not exist gives an empty set
// instead of an exception. The tests use this to assert that no folder, or nothing in it, was
// made.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.insert(it->path().filename().string());
    return out;
}

// Filters by prefix alone and does not parse the stamp, so malformed names such as
// "Halvora自动备份_2020.db" are included as well. Expected sets must list them.
std::set<std::string> autoCopies(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& n : namesIn(dir))
        if (n.starts_with(kAuto)) out.insert(n);
    return out;
}

// Creates missing parent folders first, because a test may have just deleted the whole backup
// folder. The stream is a temporary, so the file is closed by the end of the statement.
void touch(const fs::path& p, const std::string& bytes = "SQLite format 3\0 not really") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Opens the copy read-only so that counting cannot alter the file under test. Any failure answers
// -1, which no real count can equal, so the caller's comparison fails too.
int64_t customersIn(const fs::path& db) {
    auto d = Database::Open(db.string(), OpenOptions{.untrustedSchema = true, .readOnly = true});
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error());
    if (!d) return -1;
    auto c = (*d)->lock();
    auto n = c.queryInt("SELECT COUNT(1) FROM customers");
    // Two layers are tested before the value is read: the query may have failed, or it may have
    // succeeded without a value.
    return n && *n ? **n : -1;
}

// The clock is declared before the app, so time is already fixed while the app is built and stays
// fixed until it is destroyed. Each test gets a fresh pair.
struct AutoBackups : ::testing::Test {
    FixedClock clock{"2025-03-05 09:00:00"};
    TestApp t;
    // This is the default location and does not follow the folder setting, so a test that
    // configures another folder has to look there itself.
    fs::path folder() const { return t.dataDir() / "backups"; }

    void SetUp() override { t.signInAs("boss"); }

    // Stores the customer through the operation rather than by SQL, as the application would. The
    // ASSERT leaves only this helper, so the calling test goes on after a failure.
    void addCustomer(const std::string& name) {
        auto r = t.ok("SaveCustomer", json::array({{{"name", name}}}));
        ASSERT_EQ(r["ok"], true) << r.dump();
    }
    // The text goes into a LIKE pattern, so a caller may pass % for a variable ending. An
    // underscore in a file name is also a wildcard, but it still matches itself.
    int64_t logRows(const std::string& contentLike, const std::string& result = "成功") {
        return t.count("SELECT COUNT(1) FROM logs WHERE action_type = '导出' AND content LIKE '" + contentLike +
                       "' AND result = '" + result + "'");
    }
};

TEST_F(AutoBackups, StartMakesACopyOnlyWhenTheNewestAutomaticOneIsADayOld) {
    struct Case {
        const char* what;
        std::vector<std::string> existing;  // files already in the backup folder
        bool enabled;
        bool expectCopy;
    };
    // The clock stands at 09:00:00 on 5 March. A copy stamped 090001 the day before is 86399
    // seconds old and holds off a new one; one stamped 090000 is 86400 seconds old and does not,
    // so the limit is inclusive. A stamp in the future must not count as recent, or one wrong
    // clock setting would suppress copies for days.
    const Case cases[] = {
        {"no copy yet", {}, true, true},
        {"newest 23:59:59 old", {"Halvora自动备份_20250301_080000.db", "Halvora自动备份_20250304_090001.db"}, true, false},
        {"newest exactly a day old", {"Halvora自动备份_20250304_090000.db"}, true, true},
        {"newest stamped in the future", {"Halvora自动备份_20250310_090000.db"}, true, true},
        {"a manual backup an hour old does not count", {"Halvora备份_20250305_080000.db"}, true, true},
        {"a second copy of the same second counts", {"Halvora自动备份_20250304_080000.db", "Halvora自动备份_20250305_080000_2.db"}, true, false},
        {"switched off", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one app and one fixed time, so a copy left by the previous case would
        // count as the newest and would also have the expected name.
        fs::remove_all(folder());
        for (const auto& n : c.existing) touch(folder() / n);
        // The upsert is needed because the row from the previous case is still there: the first
        // case inserts it and the later ones update it.
        t.exec(std::string("INSERT INTO settings(key, value) VALUES('auto_backup_enabled', '") + (c.enabled ? "1" : "0") +
               "') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        t->autoBackupAtStart();
        const fs::path made = folder() / "Halvora自动备份_20250305_090000.db";
        EXPECT_EQ(fs::exists(made), c.expectCopy);
        // Counting every name, not just the expected one, also catches a deleted old file or a
        // leftover temporary one.
        EXPECT_EQ(namesIn(folder()).size(), c.existing.size() + (c.expectCopy ? 1 : 0));
    }
}

TEST_F(AutoBackups, TheCopyIsAWholeDatabaseAndItsRowIsLogged) {
    addCustomer("甲");
    addCustomer("乙");
    // Plants an earlier failure, so that the empty error in the status below has to come from the
    // successful copy clearing it.
    t.exec("INSERT INTO settings(key, value) VALUES('auto_backup_error', '旧的失败')");
    t->autoBackupAtStart();
    const fs::path made = folder() / "Halvora自动备份_20250305_090000.db";
    ASSERT_TRUE(fs::is_regular_file(made));
    EXPECT_EQ(customersIn(made), 2);
    // The copy has already been opened and read by now, so this also shows that reading it left no
    // journal file beside it.
    EXPECT_EQ(namesIn(folder()), (std::set<std::string>{made.filename().string()})) << "no temporary file left";
    EXPECT_EQ(logRows("自动备份至：" + made.string()), 1);
    // A success clears the warning of an earlier failure.
    auto status = t.ok("GetAutoBackupStatus");
    EXPECT_EQ(status, (json{{"enabled", true}, {"lastBackupAt", "2025-03-05 09:00:00"}, {"error", ""}, {"errorAt", ""}}));
}

TEST_F(AutoBackups, OnlyTheNewestAutomaticCopiesAreKeptAndNoOtherFile) {
    // An empty folder selects the default one, which is where the files below are placed.
    auto r = t.ok("SaveAutoBackupSettings", json::array({{{"enabled", true}, {"folder", ""}, {"keep", 3}}}));
    ASSERT_EQ(r["ok"], true) << r.dump();
    const std::vector<std::string> others = {
        "Halvora备份_20200101_000000.db",   // made with the button: never removed
        "Halvora自动备份_2020.db",           // not a name of ours
        "Halvora自动备份_20201301_000000.db",  // no such month
        "notes.txt",
    };
    for (const auto& n : others) touch(folder() / n);
    // With the copy made at start there are five well-formed automatic names and room for three.
    // The two oldest go: 20250101_100000 and the plain 20250102_100000, because the _2 file of the
    // same second ranks as newer.
    for (const char* n : {"Halvora自动备份_20250101_100000.db", "Halvora自动备份_20250102_100000.db",
                          "Halvora自动备份_20250102_100000_2.db", "Halvora自动备份_20250103_100000.db"})
        touch(folder() / n);

    t->autoBackupAtStart();
    // The last two names are still present because they do not parse as a date and time: they
    // neither use up one of the three places nor get deleted.
    EXPECT_EQ(autoCopies(folder()), (std::set<std::string>{"Halvora自动备份_20250305_090000.db",
                                                             "Halvora自动备份_20250103_100000.db",
                                                             "Halvora自动备份_20250102_100000_2.db",
                                                             "Halvora自动备份_20201301_000000.db",
                                                             "Halvora自动备份_2020.db"}));
    for (const auto& n : others) EXPECT_TRUE(fs::exists(folder() / n)) << n;
}

TEST_F(AutoBackups, ClosingMakesACopyOnlyAfterAChangeSinceTheNewestOne) {
    // The folder is empty, so this makes the 09:00 copy that the later closings are compared with.
    t->autoBackupAtStart();  // 09:00
    clock.set("2025-03-05 10:00:00");
    t->autoBackupAtClose();
    EXPECT_EQ(autoCopies(folder()).size(), 1u) << "nothing changed";

    // A sign-in attempt and reading change nothing.
    const auto boss = t->current();
    t.ok("Login", json::array({"boss", "wrong password"}));
    // Proves that the attempt did add a log row. Without it the next check could pass simply
    // because nothing had been written.
    ASSERT_GT(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '登录'"), 0);
    // Puts back the session saved before the failed login, so that the following calls run as the
    // administrator whatever the attempt did to it.
    t->setCurrent(boss);
    t.ok("ListCustomers", json::array({"", ""}));
    t->autoBackupAtClose();
    EXPECT_EQ(autoCopies(folder()).size(), 1u) << "a sign-in is not a change";

    // The change at 11:00 falls between the 09:00 copy and the closing at 12:00, so it is newer
    // than the first copy and older than the second.
    clock.set("2025-03-05 11:00:00");
    addCustomer("丙");
    clock.set("2025-03-05 12:00:00");
    t->autoBackupAtClose();
    EXPECT_EQ(autoCopies(folder()), (std::set<std::string>{"Halvora自动备份_20250305_090000.db",
                                                             "Halvora自动备份_20250305_120000.db"}));
    EXPECT_EQ(customersIn(folder() / "Halvora自动备份_20250305_120000.db"), 1);
    t->autoBackupAtClose();
    EXPECT_EQ(autoCopies(folder()).size(), 2u) << "the change is in the newest copy already";

    // Switched off, a change is not copied at closing either.
    t.ok("SaveAutoBackupSettings", json::array({{{"enabled", false}, {"folder", ""}, {"keep", 30}}}));
    clock.set("2025-03-05 13:00:00");
    t->autoBackupAtClose();
    EXPECT_EQ(autoCopies(folder()).size(), 2u);
}

TEST_F(AutoBackups, AFailureIsLoggedAndShownUntilTheNextSuccessAndNeverThrows) {
    // Replaces just the flush to disk; the other file operations are inherited and work normally.
    // The counter lets the test prove that the fault was really reached.
    struct FullDisk : FileOps {
        std::atomic<int> calls{0};
        Result<void> syncFile(const std::string&) override {
            ++calls;
            return Err("设备上没有空间");
        }
    } full;
    addCustomer("甲");
    {
        // The replacement lasts until the end of this block, so the later copies use the real file
        // system again.
        ScopedFileOps scoped(&full);
        EXPECT_NO_THROW(t->autoBackupAtStart());
    }
    EXPECT_GT(full.calls.load(), 0);
    EXPECT_TRUE(autoCopies(folder()).empty());
    // autoCopies would miss a temporary file under another name, so the whole folder is checked
    // too.
    EXPECT_EQ(namesIn(folder()).size(), 0u) << "a partial copy was left behind";
    EXPECT_EQ(logRows("自动备份失败：设备上没有空间", "失败"), 1);
    auto status = t.ok("GetAutoBackupStatus");
    EXPECT_EQ(status["error"], "设备上没有空间");
    EXPECT_EQ(status["errorAt"], "2025-03-05 09:00:00");
    // The store goes on answering; an ordinary user sees the warning too.
    addCustomer("乙");
    t.signInAs("clerk", "user");
    EXPECT_EQ(t.ok("GetAutoBackupStatus")["error"], "设备上没有空间");

    // A folder that cannot be made: closing is not held up either.
    fs::path blocker = t.dir().path() / "plain-file";
    // A plain file stands where a parent folder is needed, so creating the folder below it must
    // fail.
    touch(blocker, "x");
    // Written by SQL because the settings operation refuses a folder that cannot be used, and the
    // hook must cope with one that became unusable later.
    t.exec("INSERT INTO settings(key, value) VALUES('auto_backup_dir', '" + (blocker / "sub").string() + "')");
    clock.set("2025-03-05 18:00:00");
    EXPECT_NO_THROW(t->autoBackupAtClose());
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE content LIKE '自动备份失败：无法创建备份目录%' AND result = '失败'"), 1);
    // The time moves from 09:00 to 18:00: the status reports the latest failure, not the first.
    EXPECT_EQ(t.ok("GetAutoBackupStatus")["errorAt"], "2025-03-05 18:00:00");

    // The next success ends the warning.
    t.exec("DELETE FROM settings WHERE key = 'auto_backup_dir'");
    clock.set("2025-03-06 09:00:00");
    t->autoBackupAtStart();
    EXPECT_EQ(autoCopies(folder()), (std::set<std::string>{"Halvora自动备份_20250306_090000.db"}));
    EXPECT_EQ(t.ok("GetAutoBackupStatus")["error"], "");
}

TEST_F(AutoBackups, SettingsHaveDefaultsAndAreCheckedBeforeTheyAreStored) {
    const std::string def = (t.dataDir() / "backups").string();
    // The stored folder stays empty while activeFolder gives the path it resolves to, so the
    // screen can show where copies go.
    EXPECT_EQ(t.ok("GetAutoBackupSettings"),
              (json{{"enabled", true}, {"folder", ""}, {"keep", 30}, {"activeFolder", def}}));

    fs::path blocker = t.dir().path() / "plain-file";
    touch(blocker, "x");
    struct Case {
        json input;
        std::string message;
    };
    // 0 and 1000 lie just outside the accepted range. An empty message marks the case whose text
    // ends in a system-dependent reason, so only its beginning is compared.
    const Case refused[] = {
        {{{"enabled", true}, {"folder", ""}, {"keep", 0}}, "保留份数需在 1-999 之间"},
        {{{"enabled", true}, {"folder", ""}, {"keep", 1000}}, "保留份数需在 1-999 之间"},
        {{{"enabled", true}, {"folder", "backups/here"}, {"keep", 5}}, "备份目录需填写完整路径"},
        {{{"enabled", true}, {"folder", (blocker / "sub").string()}, {"keep", 5}}, ""},
    };
    for (const auto& c : refused) {
        auto r = t.ok("SaveAutoBackupSettings", json::array({c.input}));
        EXPECT_EQ(r["ok"], false) << c.input.dump();
        if (!c.message.empty()) EXPECT_EQ(r["message"], c.message);
        else EXPECT_TRUE(r["message"].get<std::string>().starts_with("备份目录不可用：")) << r.dump();
    }
    // No row at all may exist: each refused input was turned down as a whole, and the defaults
    // read above are not stored rows.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM settings WHERE key LIKE 'auto_backup_%'"), 0);

    const fs::path picked = t.dir().path() / "elsewhere" / "copies";
    // The scripted shell needs its answer before the operation opens the dialog. A cancelled
    // dialog yields an empty string rather than a failed call.
    t.shell().answerPath(picked.string());
    EXPECT_EQ(t.ok("PickAutoBackupFolder"), picked.string());
    EXPECT_EQ(t.shell().shown.back().kind, DialogRequest::Kind::Folder);
    t.shell().answerCancel();
    EXPECT_EQ(t.ok("PickAutoBackupFolder"), "");

    // The blanks around the path must be trimmed before it is stored, as the settings read back
    // below show. The folder does not exist yet and has to be there after saving, even with copies
    // switched off.
    auto r = t.ok("SaveAutoBackupSettings",
                  json::array({{{"enabled", false}, {"folder", "  " + picked.string() + " "}, {"keep", 7}}}));
    EXPECT_EQ(r, (json{{"ok", true}, {"message", "自动备份设置已保存"}, {"id", 0}, {"path", ""}}));
    EXPECT_EQ(t.ok("GetAutoBackupSettings"),
              (json{{"enabled", false}, {"folder", picked.string()}, {"keep", 7}, {"activeFolder", picked.string()}}));
    EXPECT_TRUE(fs::is_directory(picked));
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '修改' AND content = '更新自动备份设置'"), 1);

    t.ok("SaveAutoBackupSettings", json::array({{{"enabled", true}, {"folder", picked.string()}, {"keep", 7}}}));
    t->autoBackupAtStart();
    EXPECT_EQ(autoCopies(picked), (std::set<std::string>{"Halvora自动备份_20250305_090000.db"}));
    // With another folder configured, the default one must not even be created.
    EXPECT_FALSE(fs::exists(folder()));

    t.signInAs("clerk", "user");
    // These operations refuse by failing the call itself, whereas saving and restoring below
    // return a normal result that carries the refusal as its message.
    for (const char* op : {"GetAutoBackupSettings", "PickAutoBackupFolder", "ListAutoBackups"}) {
        auto out = t.call(op);
        EXPECT_FALSE(out.ok) << op;
        EXPECT_EQ(out.error, "仅管理员可执行该操作") << op;
    }
    EXPECT_EQ(t.ok("SaveAutoBackupSettings", json::array({{{"enabled", true}, {"folder", ""}, {"keep", 3}}}))["message"],
              "仅管理员可执行该操作");
    EXPECT_EQ(t.ok("RestoreAutoBackup", json::array({"Halvora自动备份_20250305_090000.db"}))["message"],
              "仅管理员可执行该操作");
    t.signOut();
    EXPECT_EQ(t.call("GetAutoBackupStatus").error, "请先登录");
}

TEST_F(AutoBackups, TheListRestoresThroughTheValidatedRestore) {
    addCustomer("甲");
    t->autoBackupAtStart();
    // The second start is 24 hours and 30 minutes after the first copy, so it makes another. The
    // older copy holds one customer and the newer two, which later shows which one was restored.
    clock.set("2025-03-06 09:30:00");
    addCustomer("乙");
    t->autoBackupAtStart();
    touch(folder() / "Halvora自动备份_20250307_100000.db", "this is not a database, only text");

    auto list = t.ok("ListAutoBackups");
    // The text file is listed, and listed first: order and membership come from the file name, and
    // the content is not examined until a restore.
    ASSERT_EQ(list.size(), 3u) << list.dump();
    EXPECT_EQ(list[0]["name"], "Halvora自动备份_20250307_100000.db");
    EXPECT_EQ(list[1]["createdAt"], "2025-03-06 09:30:00");
    EXPECT_EQ(list[2]["name"], "Halvora自动备份_20250305_090000.db");
    EXPECT_EQ(list[2]["path"], (folder() / "Halvora自动备份_20250305_090000.db").string());
    EXPECT_EQ(list[2]["size"], static_cast<int64_t>(fs::file_size(folder() / "Halvora自动备份_20250305_090000.db")));

    // Names only from the list: nothing that leads out of the backup folder, nothing missing.
    touch(t.dir().path() / "Halvora自动备份_20250101_000000.db");
    // The first entry ends in a well-formed name, so checking the last path part alone would
    // accept it. The fourth begins with the name of a real copy and then climbs out of the folder,
    // so checking the prefix alone would accept that one.
    for (const std::string bad : {"../Halvora自动备份_20250101_000000.db", "/etc/passwd", "halvora.db",
                                  "Halvora自动备份_20250305_090000.db/../../halvora.db", ""}) {
        EXPECT_EQ(t.ok("RestoreAutoBackup", json::array({bad}))["message"], "所选文件不是自动备份") << bad;
    }
    // A well-formed name without a file gets its own message, so the name check and the existence
    // check are separate steps.
    EXPECT_EQ(t.ok("RestoreAutoBackup", json::array({"Halvora自动备份_20250301_090000.db"}))["message"],
              "备份文件不存在：Halvora自动备份_20250301_090000.db");
    EXPECT_EQ(t.ok("RestoreAutoBackup", json::array({"Halvora自动备份_20250307_100000.db"}))["message"],
              "所选文件不是有效的备份文件");
    // After all the refusals both customers are still there and the user is still signed in.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 2);
    EXPECT_TRUE(t->current().has_value());

    const std::string chosen = (folder() / "Halvora自动备份_20250305_090000.db").string();
    auto r = t.ok("RestoreAutoBackup", json::array({"Halvora自动备份_20250305_090000.db"}));
    EXPECT_EQ(r, (json{{"ok", true}, {"message", "数据已恢复，请重新登录"}, {"id", 0}, {"path", chosen}}));
    // One customer instead of two shows that the chosen older copy was used and not the newest.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 1);
    EXPECT_FALSE(t->current().has_value());
    // This row is read from the restored database, so it has to be written after the swap; a row
    // written before would have been replaced with the rest.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '导入' AND content = '从备份恢复数据：" + chosen + "'"), 1);
    EXPECT_TRUE(fs::exists(chosen)) << "restoring keeps the copy";
}

}  // namespace
}  // namespace hv::test
