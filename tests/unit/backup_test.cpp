// Backup and restore through the registry, with scripted dialogs. The restore tests check the
// one promise that matters most: whatever file is chosen and whatever fails on the way, the
// firm's data stays whole and the store keeps answering.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "app/file_ops.h"
#include "backup_support.h"

namespace hv::test {
namespace {

// One app runs through all the dialog outcomes, and a single dump at the end is compared with the
// one from the start. The dump includes the logs table, so cancelled and failed dialogs must not
// be logged either.
TEST(BackupRestore, DialogsCancelAndFailWithoutChangingAnything) {
    FixedClock clock("2025-03-05 09:08:07");
    TestApp t;
    t.signInAs("boss");
    const std::string before = dump(t);

    // Each script queues one answer for the dialog that the operation is about to open.
    struct Case {
        const char* op;
        std::function<void(ScriptedShell&)> script;
        const char* message;
    };
    const Case cases[] = {
        {"BackupDatabase", [](ScriptedShell& s) { s.answerCancel(); }, "已取消备份"},
        {"RestoreDatabase", [](ScriptedShell& s) { s.answerCancel(); }, "已取消恢复"},
        {"BackupDatabase", [](ScriptedShell& s) { s.answerFail("没有窗口"); }, "打开保存对话框失败：没有窗口"},
        {"RestoreDatabase", [](ScriptedShell& s) { s.answerFail("没有窗口"); }, "打开文件对话框失败：没有窗口"},
        // A dialog closed without a name is a cancel, not a file called "".
        {"BackupDatabase", [](ScriptedShell& s) { s.answerPath(""); }, "已取消备份"},
        {"RestoreDatabase", [](ScriptedShell& s) { s.answerPath(""); }, "已取消恢复"},
    };
    for (const auto& c : cases) {
        // The answer has to be queued first, because the operation asks for it while it runs.
        c.script(t.shell());
        auto r = t.ok(c.op);
        EXPECT_EQ(r, (json{{"ok", false}, {"message", c.message}, {"id", 0}, {"path", ""}})) << c.op;
    }
    EXPECT_EQ(dump(t), before);
    EXPECT_TRUE(t->current().has_value());

    // One dialog per case. The count is asserted before indexing, and entries 0 and 1 belong to
    // the first two cases, a backup and a restore.
    ASSERT_EQ(t.shell().shown.size(), 6u);
    const auto& save = t.shell().shown[0];
    EXPECT_EQ(save.kind, DialogRequest::Kind::Save);
    EXPECT_EQ(save.title, "备份数据");
    // The suggested name takes its stamp from the clock with leading zeros kept: 09:08:07 becomes
    // 090807.
    EXPECT_EQ(save.defaultName, "Halvora备份_20250305_090807.db");
    const auto& open = t.shell().shown[1];
    EXPECT_EQ(open.kind, DialogRequest::Kind::Open);
    EXPECT_EQ(open.title, "选择备份文件");
    EXPECT_EQ(open.defaultName, "");
    for (const auto& d : {save, open}) {
        EXPECT_EQ(d.defaultDirectory, "");
        ASSERT_EQ(d.filters.size(), 1u);
        EXPECT_EQ(d.filters[0].name, "数据库文件 (*.db)");
        EXPECT_EQ(d.filters[0].patterns, std::vector<std::string>{"*.db"});
    }
}

// Runs once signed out and once as an ordinary user, since the two refusals have different
// messages.
TEST(BackupRestore, OnlyAdministratorsMayBackUpOrRestore) {
    TestApp t;
    for (const char* op : {"BackupDatabase", "RestoreDatabase"}) {
        EXPECT_EQ(t.ok(op)["message"], "请先登录") << op;
    }
    t.signInAs("clerk", "user");
    for (const char* op : {"BackupDatabase", "RestoreDatabase"}) {
        auto r = t.ok(op);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["message"], "仅管理员可执行该操作") << op;
    }
    // No dialog may have opened: permission is checked before the user is asked for a file.
    EXPECT_TRUE(t.shell().shown.empty());
    EXPECT_TRUE(t->current().has_value());
}

TEST(Backup, WritesAPlainCompleteDatabaseAndLogsIt) {
    TestApp t;
    t.signInAs("boss");
    addCustomers(t, 30, "客户");
    // A separate folder, so that its listing shows exactly what the backup wrote, without the
    // app's own files.
    fs::path outDir = t.dir().path() / "out";
    fs::create_directories(outDir);
    fs::path target = outDir / "Halvora备份.db";
    // An existing file at the chosen path has to be replaced completely; the checks below would
    // find any remains of it.
    writeBytes(target, "an older file at the same path");

    t.shell().answerPath(target.string());
    auto r = t.ok("BackupDatabase");
    EXPECT_EQ(r, (json{{"ok", true}, {"message", "备份成功"}, {"id", 0}, {"path", target.string()}}));

    // One file, nothing beside it: no journal, no log, no leftover partial copy.
    EXPECT_EQ(filesIn(outDir), std::set<std::string>{"Halvora备份.db"});
    std::string bytes = readBytes(target);
    // Guards the fixed positions read next.
    ASSERT_GT(bytes.size(), 100u);
    // The length is given explicitly because the literal contains a zero byte, at which a plain
    // conversion would stop after 15 characters.
    EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    // Bytes 18 and 19 of an SQLite header are the write and read format versions: 1 means rollback
    // journal, 2 write-ahead log. With 1 the backup can be moved as a single file and opened
    // without companion files.
    EXPECT_EQ(bytes[18], 1) << "rollback journal, not write-ahead log";
    EXPECT_EQ(bytes[19], 1);
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The owner may write and everybody may read, unlike the safety copy of a restore, whose
    // folder is closed to others.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    auto copy = Database::Open(target.string(), OpenOptions{.readOnly = true});
    ASSERT_TRUE(copy.has_value()) << copy.error();
    {
        auto c = (*copy)->lock();
        EXPECT_EQ(c.queryText("PRAGMA quick_check")->value_or(""), "ok");
        EXPECT_EQ(c.queryInt("SELECT COUNT(1) FROM customers")->value_or(-1), 30);
    }
    EXPECT_EQ(t.text("SELECT operator || '|' || action_type || '|' || content || '|' || result FROM logs "
                     "ORDER BY id DESC LIMIT 1"),
              "boss|导出|数据备份至：" + target.string() + "|成功");
}

TEST(Backup, RefusesToOverwriteTheLiveDatabase) {
    TestApp t;
    t.signInAs("boss");
    addCustomers(t, 3, "c");
    const std::string before = dump(t);
    // The user picks the very file the store has open. Replacing it would pull the database away
    // from under the running connection.
    t.shell().answerPath((t.dataDir() / "halvora.db").string());
    auto r = t.ok("BackupDatabase");
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["message"], "备份失败：不能覆盖正在使用的数据库文件");
    // The dump covers the logs, so this refusal leaves no row behind.
    EXPECT_EQ(dump(t), before);
    // A write after the refusal shows that the connection is still usable: three customers plus
    // one make four.
    addCustomers(t, 1, "after");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 4);
}

TEST(Backup, FailureToPlaceTheFileLeavesNothingBehind) {
    // Only the final rename fails, so the copy itself gets written and there is something to clean
    // up.
    struct RefuseRename : FileOps {
        Result<void> rename(const std::string&, const std::string&) override { return Err("磁盘已满"); }
    } ops;
    TestApp t;
    t.signInAs("boss");
    fs::path outDir = t.dir().path() / "out";
    fs::create_directories(outDir);
    // Installed after the set-up and active until the test ends. The replacement object is
    // declared earlier, so it outlives this guard.
    ScopedFileOps scoped(&ops);
    t.shell().answerPath((outDir / "b.db").string());
    auto r = t.ok("BackupDatabase");
    EXPECT_EQ(r["message"], "备份失败：磁盘已满");
    EXPECT_TRUE(filesIn(outDir).empty());
    // A failed manual backup writes no export row, whereas a failed automatic one is logged as a
    // failure.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '导出'"), 0);
}

// Each transaction of the writer adds one customer and one material, so a snapshot of a
// committed state always holds as many of one as of the other.
TEST(Backup, SnapshotTakenWhileAnotherThreadWritesIsACommittedState) {
    TestApp t;
    t.signInAs("boss");
    // The flag is atomic because the writer reads it without taking the mutex; the commit counter
    // is guarded by the mutex and announced through the condition variable.
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    int commits = 0;
    std::thread writer([&] {
        auto d = t->db();
        // The upper limit ends the writer even if the flag is never set.
        for (int i = 0; !stop && i < 20000; ++i) {
            // The connection is locked anew in each round, which gives the backup a chance to get
            // in between. The lock is declared before the transaction, so the transaction ends
            // first and the lock is released after it.
            auto c = d->lock();
            Transaction tx(c);
            (void)c.exec("INSERT INTO customers(name, created_at, updated_at) VALUES(?, '', '')", "c" + std::to_string(i));
            (void)c.exec("INSERT INTO materials(name, created_at, updated_at) VALUES(?, '', '')", "m" + std::to_string(i));
            if (!tx.commit()) break;
            // Counted after the commit has succeeded, so the counter never runs ahead of what is
            // stored.
            std::lock_guard lk(mu);
            ++commits;
            cv.notify_all();
        }
    });
    int seen = 0;
    {
        std::unique_lock lk(mu);
        // Waiting for 50 commits makes sure the backup starts with data present and the writer at
        // work. The number seen here was committed before the backup began.
        cv.wait(lk, [&] { return commits >= 50; });
        seen = commits;
    }
    fs::path target = takeBackup(t);
    // Set only after the backup has returned, so the writer is not told to stop while the copy is
    // being taken. The join comes before the local variables it uses go away.
    stop = true;
    writer.join();

    auto copy = Database::Open(target.string(), OpenOptions{.readOnly = true});
    ASSERT_TRUE(copy.has_value()) << copy.error();
    auto c = (*copy)->lock();
    EXPECT_EQ(c.queryText("PRAGMA quick_check")->value_or(""), "ok");
    // The two fallbacks differ, so two failed queries cannot pass as equal counts.
    auto customers = c.queryInt("SELECT COUNT(1) FROM customers")->value_or(-1);
    auto materials = c.queryInt("SELECT COUNT(1) FROM materials")->value_or(-2);
    EXPECT_EQ(customers, materials);
    // The snapshot may contain later commits, but it must not lack any that were finished before
    // the backup started.
    EXPECT_GE(customers, seen);
}

TEST(Restore, RefusesUnusableFilesAndChangesNothing) {
    TestApp t;
    t.signInAs("boss");
    // Enough rows with long remarks to fill several pages, which the damage below relies on.
    addCustomers(t, 200, "在用客户");
    const fs::path files = t.dir().path() / "files";
    fs::create_directories(files);

    // A real backup whose table pages are overwritten: the header and schema page still read.
    fs::path good = takeBackup(t, "good.db");
    std::string damaged = readBytes(good);
    // More than six pages of 4096 bytes, so that a good part of the file lies behind the two pages
    // left intact.
    ASSERT_GT(damaged.size(), 4096u * 6);
    // Starts at byte 8192, the third page. The pattern changes from byte to byte: at 8192 the low
    // byte of i * 31 is 0, giving 0x5A; at 8193 it is 0x1F, giving 0x45.
    for (size_t i = 4096 * 2; i < damaged.size(); ++i) damaged[i] = static_cast<char>(0x5A ^ (i * 31));

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string message;
    };
    // The files go from no database at all to valid databases with an unusable schema. A view
    // called customers has the right name but is not a table, and settings without a unique key
    // cannot take an ON CONFLICT(key) update. The last case creates nothing, so the system's own
    // error text appears.
    const Case cases[] = {
        {"notes.db", [](const fs::path& p) { writeBytes(p, "这不是数据库，只是一段普通的文字说明。\n"); }, kNotABackup},
        {"tiny.db", [](const fs::path& p) { writeBytes(p, "SQLite for"); }, kNotABackup},
        {"header-only.db", [](const fs::path& p) { writeBytes(p, std::string("SQLite format 3\0", 16) + std::string(200, 'x')); },
         kNotABackup},
        {"damaged.db", [&](const fs::path& p) { writeBytes(p, damaged); }, kNotABackup},
        {"no-password.db",
         [](const fs::path& p) {
             // This users table lacks password_hash. Some missing columns are added during a
             // restore, as the legacy test shows, but this one makes the file unacceptable.
             makeDatabase(p, "CREATE TABLE users(id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE, "
                             "display_name TEXT NOT NULL DEFAULT '', role TEXT NOT NULL DEFAULT 'user', "
                             "created_at TEXT NOT NULL);"
                             "INSERT INTO users(username, created_at) VALUES('mallory', '2024-01-01 00:00:00');");
         },
         kNotABackup},
        {"view-not-table.db",
         [](const fs::path& p) { makeDatabase(p, "CREATE VIEW customers AS SELECT 1 AS id, 'x' AS name;"); }, kNotABackup},
        {"settings-without-key.db",
         [](const fs::path& p) { makeDatabase(p, "CREATE TABLE settings(key TEXT, value TEXT NOT NULL DEFAULT '');"); },
         kNotABackup},
        {"missing.db", [](const fs::path&) {}, "读取备份文件失败：No such file or directory"},
    };

    // Taken after the good backup, so the log row of that backup is already part of the expected
    // state.
    const std::string rowsBefore = dump(t);
    const auto dataFilesBefore = filesIn(t.dataDir());
    for (const auto& c : cases) {
        fs::path p = files / c.name;
        c.make(p);
        auto r = restoreFrom(t, p);
        EXPECT_EQ(r, (json{{"ok", false}, {"message", c.message}, {"id", 0}, {"path", ""}})) << c.name;
        EXPECT_EQ(dump(t), rowsBefore) << c.name;
        // Compares the file names too: a refused file may leave neither a temporary copy nor a
        // safety folder in the data folder.
        EXPECT_EQ(filesIn(t.dataDir()), dataFilesBefore) << c.name;
        EXPECT_TRUE(t->current().has_value()) << c.name;
    }
    // The chosen files themselves are left as they were.
    EXPECT_EQ(readBytes(files / "damaged.db"), damaged);
    // And the store still takes changes.
    addCustomers(t, 1, "之后");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 201);
}

TEST(Restore, BackupRestoredStraightBackGivesTheSameDataAndSignsOut) {
    FixedClock clock("2025-03-05 10:00:00");
    TestApp t;
    t.signInAs("boss");
    addCustomers(t, 25, "客户");
    // Changes a setting as well, so that the comparison covers more than customers and a restore
    // that fell back to default settings would be noticed.
    t.exec("UPDATE settings SET value = '14' WHERE key = 'reminder_days'");
    const std::string atBackup = dump(t);  // the backup's own log row is written after its snapshot
    fs::path backup = takeBackup(t);

    // Changes after the backup are what the restore takes away.
    addCustomers(t, 5, "新");
    // The live store now holds 25 + 5 - 3 = 27 customers, the number expected in the safety copy
    // at the end.
    t.exec("DELETE FROM customers WHERE id <= 3");
    // Kept across the restore to see what a caller meets that fetched the handle before the swap.
    auto oldHandle = t->db();

    auto r = restoreFrom(t, backup);
    EXPECT_EQ(r, (json{{"ok", true}, {"message", "数据已恢复，请重新登录"}, {"id", 0}, {"path", backup.string()}}));
    EXPECT_FALSE(t->current().has_value());

    // The data is the backup's, plus the one "导入" row with nobody as operator.
    auto c = t->db()->lock();
    EXPECT_EQ(c.queryInt("SELECT COUNT(1) FROM logs WHERE action_type = '导入'")->value_or(-1), 1);
    // The text begins with the separator because the operator is empty.
    EXPECT_EQ(c.queryText("SELECT operator || '|' || content || '|' || result FROM logs ORDER BY id DESC LIMIT 1")
                  ->value_or(""),
              "|从备份恢复数据：" + backup.string() + "|成功");
    // With the restore's own row removed, the rest must equal the dump taken before the backup,
    // row for row.
    ASSERT_TRUE(c.exec("DELETE FROM logs WHERE action_type = '导入'").has_value());
    EXPECT_EQ(dump(c), atBackup);
    // The backup file uses a rollback journal, so the restored store has to be switched back to
    // write-ahead logging. The two settings below belong to the connection, not the file, and must
    // be applied again when the database is reopened.
    EXPECT_EQ(c.queryText("PRAGMA journal_mode")->value_or(""), "wal");
    EXPECT_EQ(c.queryInt("PRAGMA trusted_schema")->value_or(-1), 0);
    EXPECT_EQ(c.queryInt("PRAGMA foreign_keys")->value_or(-1), 1);

    // A call that still held the old handle meets a closed database, not freed memory.
    auto stale = oldHandle->lock().queryInt("SELECT COUNT(1) FROM customers");
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error(), "数据库已关闭");

    // No temporary copies are left in the data folder; the one safety copy, holding the data as
    // it was before the restore, sits in its own folder that only the owner can read.
    for (const auto& name : filesIn(t.dataDir()))
        EXPECT_TRUE(name == "halvora.db" || name == "halvora.db-wal" || name == "halvora.db-shm" ||
                    name == "restore-safety")
            << name;
    const fs::path safetyDir = t.dataDir() / "restore-safety";
    EXPECT_EQ(filesIn(safetyDir), std::set<std::string>{"halvora_before_restore_20250305_100000.db"});
    struct stat st{};
    ASSERT_EQ(::stat(safetyDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto safety = Database::Open((safetyDir / "halvora_before_restore_20250305_100000.db").string(),
                                 OpenOptions{.readOnly = true});
    ASSERT_TRUE(safety.has_value()) << safety.error();
    // 27 is the count just before the restore, not the backup's 25, so the safety copy really
    // holds the replaced data.
    EXPECT_EQ((*safety)->lock().queryInt("SELECT COUNT(1) FROM customers")->value_or(-1), 27);
}

// The live file's newest changes sit in its write-ahead log, not yet in its main file.
TEST(Restore, ChoosingTheLiveFileItselfKeepsItsNewestChanges) {
    TestApp t;
    t.signInAs("boss");
    addCustomers(t, 12, "最新");
    const std::string before = dump(t);
    // Source and target are the same file here. Copying the main file alone would lose the changes
    // that are still in the log.
    auto r = restoreFrom(t, t.dataDir() / "halvora.db");
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 12);
    // Removes the row that the restore itself added, so that the remaining rows can be compared
    // directly.
    t.exec("DELETE FROM logs WHERE action_type = '导入'");
    EXPECT_EQ(dump(t), before);
}

TEST(Restore, OlderOrForeignDatabaseGainsTheMissingTablesAndColumns) {
    TestApp t;
    t.signInAs("boss");
    fs::path legacy = t.dir().path() / "legacy.db";
    // This older layout has no material_name column and no settings, orders or logs tables, but
    // its users table does have password_hash, so it is accepted and completed.
    makeDatabase(legacy, R"(
        CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE,
          password_hash TEXT NOT NULL, display_name TEXT NOT NULL DEFAULT '', role TEXT NOT NULL DEFAULT 'user',
          created_at TEXT NOT NULL);
        INSERT INTO users(username, password_hash, role, created_at) VALUES('老板', 'x', 'admin', '2024-01-01 00:00:00');
        CREATE TABLE materials (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
          category TEXT NOT NULL DEFAULT '钢材', spec TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT '',
          purchase_price REAL NOT NULL DEFAULT 0, history_price REAL NOT NULL DEFAULT 0,
          stock REAL NOT NULL DEFAULT 0, remark TEXT NOT NULL DEFAULT '',
          created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
        INSERT INTO materials(name, created_at, updated_at) VALUES('角钢', '2024-01-01 00:00:00', '2024-01-01 00:00:00');
        PRAGMA journal_mode=WAL;)");

    auto r = restoreFrom(t, legacy);
    EXPECT_EQ(r["ok"], true) << r.dump();
    // The added column must read as an empty string for the old row. A NULL would turn the whole
    // concatenation into NULL.
    EXPECT_EQ(t.text("SELECT name || '|' || material_name FROM materials"), "角钢|");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM sqlite_master WHERE type='table' AND name IN ('users','orders','logs')"), 3);
    // The file brought no settings table, so this value comes from the defaults filled in during
    // the restore.
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key='log_retention_months'"), "3");
}

// File-system faults in the middle of the swap. Each leaves the previous database in place, open
// and answering, with the user still signed in.
TEST(Restore, FaultsWhileReplacingTheFileKeepThePreviousDatabase) {
    // Fails only when a restore's temporary file is moved onto the live name. Other renames pass
    // through, so the previous database can still be put back.
    struct RefuseRenameOntoLive : FileOps {
        Result<void> rename(const std::string& from, const std::string& to) override {
            if (fs::path(to).filename() == "halvora.db" && from.find(".halvora-restore-") != std::string::npos)
                return Err("模拟的重命名失败");
            return FileOps::rename(from, to);
        }
    };
    // The rename "succeeds" but the disk keeps a torn file: the reopen must fail and roll back.
    struct TornReplace : FileOps {
        Result<void> rename(const std::string& from, const std::string& to) override {
            if (fs::path(to).filename() == "halvora.db" && from.find(".halvora-restore-") != std::string::npos) {
                // Removes the source as a real rename would, so the caller sees the expected end
                // state apart from the content.
                FileOps::remove(from);
                // A valid 16-byte signature followed by filler: the file looks like SQLite at
                // first sight, and the fault shows only when it is opened.
                writeBytes(to, std::string("SQLite format 3\0", 16) + std::string(8192, '\x7f'));
                return {};
            }
            return FileOps::rename(from, to);
        }
    };
    // Leaves a partial file before reporting the error, so the restore has something to clean up.
    struct DiskFull : FileOps {
        std::expected<void, CopyFailure> copyFile(const std::string&, const std::string& to) override {
            writeBytes(to, "partial");
            return std::unexpected(CopyFailure{false, "No space left on device"});
        }
    };
    // Only files with the restore's temporary name fail to flush; everything else is flushed
    // normally.
    struct FlushFails : FileOps {
        Result<void> syncFile(const std::string& path) override {
            if (path.find(".halvora-restore-") != std::string::npos) return Err("Input/output error");
            return FileOps::syncFile(path);
        }
    };
    RefuseRenameOntoLive refuse;
    TornReplace torn;
    DiskFull full;
    FlushFails flush;
    struct Case {
        const char* name;
        FileOps* ops;
        std::string prefix;
    };
    // Only the beginning of each message is compared, because the reopening error ends in a detail
    // that the table does not fix.
    const Case cases[] = {
        {"rename refused", &refuse, "恢复失败：模拟的重命名失败"},
        {"torn file", &torn, "恢复后重新打开数据库失败："},
        {"disk full", &full, "恢复失败：No space left on device"},
        {"flush fails", &flush, "恢复失败：Input/output error"},
    };
    for (const auto& c : cases) {
        // A new app for each fault, so that one case cannot hide or cause the failure of the next.
        TestApp t;
        t.signInAs("boss");
        addCustomers(t, 10, "备份时");
        fs::path backup = takeBackup(t);
        // The live store now has 17 customers and the backup 10, so a restore that took effect in
        // part would change the dump.
        addCustomers(t, 7, "之后");
        const std::string before = dump(t);
        {
            // The fault is active during the restore only; the backup before it and the checks
            // after it use the real file system.
            ScopedFileOps scoped(c.ops);
            auto r = restoreFrom(t, backup);
            EXPECT_EQ(r["ok"], false) << c.name;
            // rfind with position 0 looks only at the start, so the result 0 means that the
            // message begins with the prefix.
            EXPECT_EQ(r["message"].get<std::string>().rfind(c.prefix, 0), 0u) << c.name << ": " << r["message"];
        }
        EXPECT_EQ(dump(t), before) << c.name;
        EXPECT_TRUE(t->current().has_value()) << c.name;
        addCustomers(t, 1, "再写");
        // 10 + 7 + 1 = 18: the old data is complete and the reopened database still accepts
        // writes.
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 18) << c.name;
        // Stricter than after a successful restore: here the restore-safety folder must not remain
        // either.
        for (const auto& name : filesIn(t.dataDir()))
            EXPECT_TRUE(name == "halvora.db" || name == "halvora.db-wal" || name == "halvora.db-shm")
                << c.name << ": " << name;
    }
}

}  // namespace
}  // namespace hv::test
