// Hostile and broken files offered for restoring. Each is built from a real backup of the live
// store and then doctored the way an attacker or a broken tool would. Every one is either
// refused, with the live data and the data folder exactly as they were, or restored with only
// its data: nothing it carried besides rows keeps acting on the store.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "backup_support.h"

namespace hv::test {
namespace {

// Expected both when there are no accounts and when there are only ordinary ones.
constexpr const char* kNoAdmin = "所选备份中没有管理员账号，不能恢复";

// A copy of `backup` at `out` with `sql` run on it.
fs::path doctored(const fs::path& backup, const fs::path& out, const std::string& sql) {
    // Working on a copy lets one backup serve many cases, and overwriting allows a name to be used
    // again.
    fs::copy_file(backup, out, fs::copy_options::overwrite_existing);
    makeDatabase(out, sql);
    return out;
}

// A store with one administrator who signed in through the real operations, so that password
// checks mean something, and a little of everything.
struct Firm {
    TestApp t;
    Firm() {
        // The account has to exist before the login, and the login leaves a session open, which
        // expectRefused later requires to be still there.
        EXPECT_EQ(t.ok("CreateAdmin", {"老板", "old-secret", "老板"})["ok"], true);
        EXPECT_EQ(t.ok("Login", {"老板", "old-secret"})["ok"], true);
        // In a fresh store these rows get ids 1 to 5, while their names count from 0, so id 3 is
        // 客户2. The two orders below refer to ids 1 and 2.
        addCustomers(t, 5, "客户");
        t.exec("INSERT INTO orders(order_no, order_date, customer_id, project_name, quote_amount, created_at, updated_at) "
               "VALUES('DD20250101001', '2025-01-01', 1, '门头', 100, '2025-01-01 00:00:00', '2025-01-01 00:00:00'),"
               "('DD20250101002', '2025-01-01', 2, '灯箱', 50, '2025-01-01 00:00:00', '2025-01-01 00:00:00')");
    }
    // Gives a path in the test's own folder and creates nothing.
    fs::path file(const std::string& name) const { return t.dir().path() / name; }
};

// Takes a picture of the data, the order count and the file names of the data folder, offers the
// file, then compares all three. The file must be in place before the call, so that making it
// cannot show up as a difference.
void expectRefused(TestApp& t, const fs::path& file, const std::string& message, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string before = dump(t);
    const auto orders = t.count("SELECT COUNT(1) FROM orders");
    const auto files = filesIn(t.dataDir());
    auto r = restoreFrom(t, file);
    // Comparing the whole object also pins the zero id and the empty path, and would show an
    // unexpected extra key.
    EXPECT_EQ(r, (json{{"ok", false}, {"message", message}, {"id", 0}, {"path", ""}}));
    EXPECT_EQ(dump(t), before);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM orders"), orders);
    EXPECT_EQ(filesIn(t.dataDir()), files);
    // A refusal leaves the user signed in, whereas a completed restore asks for a new login.
    EXPECT_TRUE(t->current().has_value());
}

// Nothing but our own tables and indexes came along.
void expectOnlyOurSchema(TestApp& t) {
    // Counts every trigger and view, because the application's own schema has none; a schema that
    // gains one needs a different check here. The evil prefix on the next line is the one the
    // doctored scripts use.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM sqlite_master WHERE type IN ('trigger', 'view')"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM sqlite_master WHERE name LIKE 'evil%'"), 0);
}

TEST(RestoreCorpus, FilesThatBreakOurRulesAreRefusedAndChangeNothing) {
    // One store serves all the cases, which works because each refusal must leave it unchanged.
    Firm f;
    const fs::path backup = takeBackup(f.t);
    // Rebuilds users without the UNIQUE rule on username, so that a repeated name can be stored at
    // all. SELECT * copies by position, so the columns must stand in the same order as in the real
    // table.
    const std::string usersNoUnique =
        "CREATE TABLE users2(id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL, password_hash TEXT NOT NULL, "
        "display_name TEXT NOT NULL DEFAULT '', role TEXT NOT NULL DEFAULT 'user', created_at TEXT NOT NULL);"
        "INSERT INTO users2 SELECT * FROM users; DROP TABLE users; ALTER TABLE users2 RENAME TO users;";
    // CREATE TABLE AS copies columns and rows but no primary key, so ids in the new table may be
    // NULL or repeated.
    const std::string customersNoKey =
        "CREATE TABLE c2 AS SELECT * FROM customers; DROP TABLE customers; ALTER TABLE c2 RENAME TO customers;";
    // Half of a real backup still begins with a proper header, so looking at the first bytes alone
    // would not expose it.
    std::string truncated = readBytes(backup);
    truncated.resize(truncated.size() / 2);

    struct Case {
        const char* name;
        // Builds the file at the given path and returns that path. The lambdas capture the locals
        // above by reference and so have to run within this test.
        std::function<fs::path(const fs::path&)> make;
        std::string message;
    };
    const Case cases[] = {
        {"duplicate user names",
         [&](const fs::path& p) {
             // Leaving out id lets the table assign new ones, so the user name is the only clash.
             // The added row is an administrator too, which keeps the missing-administrator
             // refusal from being the one that answers.
             return doctored(backup, p, usersNoUnique +
                                            "INSERT INTO users(username, password_hash, role, created_at) "
                                            "SELECT username, 'mallory', 'admin', created_at FROM users;");
         },
         "所选备份的数据表 users 中有重复或无效的数据，不能恢复：UNIQUE constraint failed: users.username"},
        {"duplicate order numbers",
         [&](const fs::path& p) {
             // Raising the ids by 100 turns 1 and 2 into 101 and 102 and leaves the order number
             // as the only clash. The temporary table holds the changed rows and does not become
             // part of the file.
             return doctored(backup, p,
                             "CREATE TABLE o2 AS SELECT * FROM orders; DROP TABLE orders; ALTER TABLE o2 RENAME TO orders;"
                             "CREATE TEMP TABLE dup AS SELECT * FROM orders; UPDATE dup SET id = id + 100;"
                             "INSERT INTO orders SELECT * FROM dup;");
         },
         "所选备份的数据表 orders 中有重复或无效的数据，不能恢复：UNIQUE constraint failed: orders.order_no"},
        {"customers without their ids",
         [&](const fs::path& p) { return doctored(backup, p, customersNoKey + "UPDATE customers SET id = NULL WHERE id = 2;"); },
         "所选备份的数据表 customers 中有缺少编号的记录，不能恢复"},
        {"the same customer id twice",
         [&](const fs::path& p) {
             // Repeats the whole row of customer 1, which the rebuilt table accepts and a table
             // with a primary key does not.
             return doctored(backup, p, customersNoKey + "INSERT INTO customers SELECT * FROM customers WHERE id = 1;");
         },
         "所选备份的数据表 customers 中有重复或无效的数据，不能恢复：UNIQUE constraint failed: customers.id"},
        {"no accounts at all", [&](const fs::path& p) { return doctored(backup, p, "DELETE FROM users;"); }, kNoAdmin},
        {"only ordinary accounts", [&](const fs::path& p) { return doctored(backup, p, "UPDATE users SET role = 'user';"); },
         kNoAdmin},
        {"another program's database",
         [&](const fs::path& p) {
             // This is a sound SQLite file, so the refusal has to come from the tables it holds
             // and not from a failure to read it.
             makeDatabase(p, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes VALUES(1, 'hi');");
             return p;
         },
         kNotABackup},
        {"a view in place of the customers",
         [&](const fs::path& p) {
             // The view can be queried under the name customers, so finding that name is not
             // enough; it has to belong to a table.
             return doctored(backup, p,
                             "DROP TABLE customers; CREATE VIEW customers AS SELECT id, username AS name FROM users;");
         },
         kNotABackup},
        {"a truncated file",
         [&](const fs::path& p) {
             writeBytes(p, truncated);
             return p;
         },
         kNotABackup},
    };
    for (const auto& c : cases) {
        // Naming each file after its case keeps them apart.
        fs::path p = c.make(f.file(std::string(c.name) + ".db"));
        expectRefused(f.t, p, c.message, c.name);
    }
}

// Doctored files whose rows are sound: they restore, and whatever they carried besides rows
// is gone. Each check runs after the restore, signed in again through the real operations.
TEST(RestoreCorpus, OnlyTheRowsOfADoctoredFileComeAlong) {
    struct Case {
        const char* name;
        std::string sql;
        std::function<void(TestApp&)> check;
    };
    const Case cases[] = {
        {"a trigger that undoes password changes",
         "CREATE TRIGGER evil_keep AFTER UPDATE OF password_hash ON users BEGIN "
         "UPDATE users SET password_hash = OLD.password_hash WHERE id = OLD.id; END;",
         [](TestApp& t) {
             // With the trigger at work the change would still report success while the old hash
             // was put back. That is why the old password is tried afterwards and has to fail.
             EXPECT_EQ(t.ok("ChangePassword", {"old-secret", "new-secret"})["message"], "密码修改成功");
             t.ok("Logout");
             EXPECT_EQ(t.ok("Login", {"老板", "old-secret"})["ok"], false);
             EXPECT_EQ(t.ok("Login", {"老板", "new-secret"})["ok"], true);
         }},
        {"a trigger that makes every log row vanish",
         "CREATE TRIGGER evil_hide AFTER INSERT ON logs BEGIN DELETE FROM logs WHERE id = NEW.id; END;",
         [](TestApp& t) {
             // The restore writes this log row itself, so it would be the first to vanish if the
             // trigger had come along.
             EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '导入'"), 1);
             EXPECT_EQ(t.ok("SaveCustomer", {{{"name", "新客户"}}})["ok"], true);
             EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE content = '新增客户：新客户'"), 1);
         }},
        {"a trigger that wipes the orders on the restore's own log row",
         "CREATE TRIGGER evil_wipe AFTER INSERT ON logs BEGIN DELETE FROM orders; DELETE FROM customers; END;",
         [](TestApp& t) {
             // The log row written by the restore would fire this trigger, so intact counts show
             // that it was gone before that row was added.
             EXPECT_EQ(t.count("SELECT COUNT(1) FROM orders"), 2);
             EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 5);
         }},
        {"an extra view and table",
         "CREATE TABLE evil_table(x); CREATE VIEW evil_view AS SELECT * FROM users;",
         [](TestApp&) {}},
        {"customers without a primary key",
         "CREATE TABLE c2 AS SELECT * FROM customers; DROP TABLE customers; ALTER TABLE c2 RENAME TO customers;",
         [](TestApp& t) {
             // Without a primary key a new row would have no id to return. Reading the customer
             // back through the returned id shows that ids are assigned again, and id 3 shows that
             // the old ones were kept.
             auto saved = t.ok("SaveCustomer", {{{"name", "新客户"}}});
             ASSERT_EQ(saved["message"], "客户已保存");
             EXPECT_EQ(t.ok("GetCustomer", {saved["id"]})["name"], "新客户");
             EXPECT_EQ(t.ok("GetCustomer", {3})["name"], "客户2");
         }},
        {"accounts without a unique name",
         "CREATE TABLE u2(id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL, password_hash TEXT NOT NULL, "
         "display_name TEXT NOT NULL DEFAULT '', role TEXT NOT NULL DEFAULT 'user', created_at TEXT NOT NULL);"
         "INSERT INTO u2 SELECT * FROM users; DROP TABLE users; ALTER TABLE u2 RENAME TO users;",
         [](TestApp& t) {
             // The name is already taken, so the save must fail through the unique rule the file
             // had dropped; the count confirms that no second row got in.
             auto r = t.ok("SaveUser", {{{"username", "老板"}, {"password", "another1"}, {"role", "admin"}}});
             EXPECT_EQ(r["ok"], false) << r.dump();
             EXPECT_EQ(t.count("SELECT COUNT(1) FROM users WHERE username = '老板'"), 1);
         }},
        {"a sequence at the largest integer",
         "UPDATE sqlite_sequence SET seq = 9223372036854775807;",
         [](TestApp& t) {
             // AUTOINCREMENT cannot assign another id once its sequence stands at the largest
             // integer. Id 6, right after the five restored customers, shows that the file's
             // sequence value was not taken over.
             auto saved = t.ok("SaveCustomer", {{{"name", "新客户"}}});
             EXPECT_EQ(saved["message"], "客户已保存");
             EXPECT_EQ(saved["id"], 6);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a store of its own, since a successful restore replaces the data.
        Firm f;
        const fs::path backup = takeBackup(f.t);
        const fs::path p = doctored(backup, f.file("doctored.db"), c.sql);
        auto r = restoreFrom(f.t, p);
        ASSERT_EQ(r["ok"], true) << r.dump();
        expectOnlyOurSchema(f.t);
        EXPECT_EQ(f.t.count("SELECT COUNT(1) FROM orders"), 2);
        EXPECT_EQ(f.t.count("SELECT COUNT(1) FROM customers"), 5);
        // Has to come before the case's check, which calls operations as a signed-in
        // administrator. It also proves that the restored password still works.
        EXPECT_EQ(f.t.ok("Login", {"老板", "old-secret"})["ok"], true);
        c.check(f.t);
    }
}

// A database in write-ahead-log mode whose newest rows have not yet reached its main file.
TEST(RestoreCorpus, AFileInLogModeBringsTheRowsOnlyItsLogHolds) {
    Firm f;
    const fs::path backup = takeBackup(f.t);
    const fs::path live = f.file("wal-source.db");
    const fs::path chosen = f.file("wal-copy.db");
    fs::copy_file(backup, live);
    {
        // The connection has to stay open until both files are copied: closing the last one moves
        // the log into the main file and removes it.
        auto d = Database::Open(live.string());
        ASSERT_TRUE(d.has_value()) << d.error();
        auto c = (*d)->lock();
        // Automatic checkpoints are a setting of the connection, so they are turned off in the
        // same script and before the insert. The new row then stays in the log.
        ASSERT_TRUE(c.execScript("PRAGMA wal_autocheckpoint=0;"
                                 "INSERT INTO customers(name, created_at, updated_at) VALUES('只在日志里', '', '');")
                        .has_value());
        // The pair as it sits on disk while the writer is still running.
        fs::copy_file(live, chosen);
        // SQLite finds a log by the name of its database, so the copy takes the new name plus
        // -wal.
        fs::copy_file(live.string() + "-wal", chosen.string() + "-wal");
    }
    // An empty log would mean that the row had already reached the main file, and the test would
    // prove nothing.
    ASSERT_GT(fs::file_size(chosen.string() + "-wal"), 0u);
    auto r = restoreFrom(f.t, chosen);
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(f.t.count("SELECT COUNT(1) FROM customers WHERE name = '只在日志里'"), 1);
    // Five customers from the backup and the one from the log.
    EXPECT_EQ(f.t.count("SELECT COUNT(1) FROM customers"), 6);
    // The chosen pair is left as it was.
    EXPECT_TRUE(fs::exists(chosen.string() + "-wal"));
}

TEST(RestoreCorpus, SpecialFilesAreRefusedWithoutWaiting) {
    Firm f;
    const fs::path fifo = f.file("pipe.db");
    // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here.
    // The restore has to notice the file type first, or this test hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectRefused(f.t, fifo, "读取备份文件失败：所选路径不是普通文件", "a FIFO");

    // A log-mode file whose log is a FIFO: the log cannot be read, and the answer says so.
    const fs::path backup = takeBackup(f.t);
    const fs::path walMode = doctored(backup, f.file("wal-mode.db"), "PRAGMA journal_mode=WAL;");
    {
        std::string bytes = readBytes(walMode);
        // In the SQLite header these two bytes are the write and read format versions, and 2
        // stands for write-ahead logging. Setting them directly puts the file in log mode whatever
        // state the script above left it in.
        bytes[18] = 2;
        bytes[19] = 2;
        writeBytes(walMode, bytes);
    }
    ASSERT_EQ(::mkfifo((walMode.string() + "-wal").c_str(), 0600), 0);
    expectRefused(f.t, walMode, "读取备份文件的日志文件（-wal）失败：所选路径不是普通文件", "a FIFO as the log");
}

TEST(RestoreUndo, TheLastRestoreCanBeTakenBackAndThreeSafetyCopiesAreKept) {
    // Safety copies carry the time in their names, so a fixed clock makes the names predictable,
    // and moving it between restores keeps them distinct.
    FixedClock clock("2025-06-01 08:00:00");
    Firm f;
    const fs::path backup = takeBackup(f.t);
    EXPECT_EQ(f.t.ok("UndoLastRestore")["message"], "没有可撤销的恢复");

    // Four restores, each after a change of its own; each keeps the state it replaced.
    for (int i = 0; i < 4; ++i) {
        // Runs from 08:01 for i = 0 to 08:04 for i = 3. Four copies are made and three are kept,
        // so the one from 08:01 is missing from the list below.
        clock.set("2025-06-01 08:0" + std::to_string(i + 1) + ":00");
        // Adds a sixth customer that the backup does not hold. The copy made by the following
        // restore contains it, and the restore itself brings the count back to five.
        addCustomers(f.t, 1, "第" + std::to_string(i) + "次之前");
        ASSERT_EQ(restoreFrom(f.t, backup)["ok"], true);
        // The restore ended the session, and the next round needs an administrator again.
        ASSERT_EQ(f.t.ok("Login", {"老板", "old-secret"})["ok"], true);
    }
    const fs::path safety = f.t.dataDir() / "restore-safety";
    EXPECT_EQ(filesIn(safety), (std::set<std::string>{"halvora_before_restore_20250601_080200.db",
                                                      "halvora_before_restore_20250601_080300.db",
                                                      "halvora_before_restore_20250601_080400.db"}));
    EXPECT_EQ(f.t.count("SELECT COUNT(1) FROM customers"), 5);

    // An ordinary user is refused, and the undo further down still finds the latest copy.
    f.t.signInAs("clerk", "user");
    EXPECT_EQ(f.t.ok("UndoLastRestore")["message"], "仅管理员可执行该操作");
    ASSERT_EQ(f.t.ok("Login", {"老板", "old-secret"})["ok"], true);

    clock.set("2025-06-01 09:00:00");
    auto r = f.t.ok("UndoLastRestore");
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["message"], "数据已恢复，请重新登录");
    EXPECT_FALSE(f.t->current().has_value());
    // The newest copy was made just before the fourth restore, where i was 3, so it holds the five
    // customers and the one added in that round.
    EXPECT_EQ(f.t.count("SELECT COUNT(1) FROM customers WHERE name = '第3次之前0'"), 1);
    EXPECT_EQ(f.t.count("SELECT COUNT(1) FROM customers"), 6);
    // The entry is written after the data has been exchanged, so it is the newest row of the store
    // that came back, and it names the copy used.
    EXPECT_EQ(f.t.text("SELECT content FROM logs ORDER BY id DESC LIMIT 1"),
              "撤销上次恢复，恢复至：" + (safety / "halvora_before_restore_20250601_080400.db").string());
    // The undo kept what it replaced too, so it can itself be taken back.
    EXPECT_TRUE(fs::exists(safety / "halvora_before_restore_20250601_090000.db"));
    // The copy from 09:00 would be the fourth, so one of the older ones has made way for it.
    EXPECT_EQ(filesIn(safety).size(), 3u);
}

}  // namespace
}  // namespace hv::test
