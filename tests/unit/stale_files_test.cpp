// What interrupted backups and restores leave behind, and where a backup may not be written.
// A real interruption is a process that dies in the middle: the tests fork, let the child die at
// the worst moment, and start the program again on the same folder.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "app/file_ops.h"
#include "backup_support.h"

namespace hv::test {
namespace {

// Runs `work` in a child process that ends at once, without clean-up, when `diesAt` says so.
void dieDuring(const std::function<bool(const std::string& from, const std::string& to)>& diesAt,
               const std::function<void()>& work) {
    struct Dying : FileOps {
        std::function<bool(const std::string&, const std::string&)> at;
        Result<void> rename(const std::string& from, const std::string& to) override {
            if (at(from, to)) ::_exit(0);
            return FileOps::rename(from, to);
        }
    };
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Dying ops;
        ops.at = diesAt;
        ScopedFileOps scoped(&ops);
        work();
        ::_exit(3);  // the work finished: the interruption never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child was not interrupted where it should have been";
}

TEST(StartUp, RemovesWhatInterruptedBackupsAndRestoresLeft) {
    TestApp t;
    t.signInAs("boss");
    addCustomers(t, 20, "客户");
    const fs::path backup = takeBackup(t);
    const fs::path outDir = t.dir().path() / "out";
    fs::create_directories(outDir);

    dieDuring([](const std::string& from, const std::string&) { return from.find(".part-") != std::string::npos; },
              [&] {
                  t.shell().answerPath((outDir / "备份.db").string());
                  (void)t.ok("BackupDatabase");
              });
    dieDuring([](const std::string&, const std::string& to) { return fs::path(to).filename() == "halvora.db"; },
              [&] { (void)restoreFrom(t, backup); });
    // An earlier version left its safety copies loose in the data folder.
    fs::copy_file(backup, t.dataDir() / "halvora_before_restore_20240101_000000.db");

    auto leftovers = [&] {
        std::set<std::string> out;
        for (const auto& name : filesIn(t.dataDir()))
            if (name.starts_with(".halvora-") || name.starts_with("halvora_before_restore_")) out.insert(name);
        for (const auto& name : filesIn(outDir)) out.insert("out/" + name);
        return out;
    };
    ASSERT_GE(leftovers().size(), 4u) << "the interruptions left nothing to clean up";

    // The program starts again on the same folder.
    auto again = t.startAgain();
    EXPECT_EQ(leftovers(), std::set<std::string>{});
    const auto kept = filesIn(t.dataDir() / "restore-safety");
    EXPECT_TRUE(kept.contains("halvora_before_restore_20240101_000000.db"));
    for (const auto& name : kept) EXPECT_TRUE(name.starts_with("halvora_before_restore_")) << name;

    auto c = again->db()->lock();
    EXPECT_EQ(c.queryInt("SELECT COUNT(1) FROM customers")->value_or(-1), 20);
    auto row = c.queryText("SELECT action_type || '|' || content FROM logs WHERE content LIKE '启动时清理%'");
    ASSERT_TRUE(row && *row) << "no log row names the clean-up";
    EXPECT_TRUE((*row)->starts_with("删除|启动时清理上次未完成的备份或恢复留下的临时文件：")) << **row;
    EXPECT_NE((*row)->find("备份.db.part-"), std::string::npos) << **row;
}

TEST(StartUp, NothingToCleanWritesNoLogRow) {
    TestApp t;
    auto again = t.startAgain();
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE content LIKE '启动时清理%'"), 0);
}

// The database's own log and shared-memory file, and the folders the program keeps, are never
// a place for a backup: replacing them would lose the newest saves after a crash.
TEST(Backup, RefusesTargetsAmongTheLiveDatabasesWorkingFiles) {
    TestApp t;
    t.signInAs("boss");
    addCustomers(t, 8, "最新");
    fs::create_directories(t.dataDir() / "restore-safety");
    (void)t->store().AttachmentDir();
    const fs::path live = t.dataDir() / "halvora.db";
    ASSERT_TRUE(fs::exists(live.string() + "-wal"));
    const std::string wal = readBytes(live.string() + "-wal");
    const std::string ownFile = "备份失败：不能覆盖正在使用的数据库文件";
    const std::string workFile = "备份失败：不能保存到数据目录中程序自用的文件或文件夹";
    const std::pair<fs::path, std::string> cases[] = {
        {live.string() + "-wal", ownFile},
        {live.string() + "-shm", ownFile},
        {live.string() + "-journal", ownFile},
        {t.dataDir() / "attachments" / "b.db", workFile},
        {t.dataDir() / "restore-safety" / "b.db", workFile},
        {t.dataDir() / ".halvora-restore-b.db", workFile},
        {t.dataDir() / "sub" / ".." / "halvora.db-wal", ownFile},
    };
    fs::create_directories(t.dataDir() / "sub");
    for (const auto& [target, message] : cases) {
        t.shell().answerPath(target.string());
        auto r = t.ok("BackupDatabase");
        EXPECT_EQ(r, (json{{"ok", false}, {"message", message}, {"id", 0}, {"path", ""}})) << target;
    }
    EXPECT_EQ(readBytes(live.string() + "-wal"), wal);
    EXPECT_FALSE(fs::exists(t.dataDir() / "attachments" / "b.db"));
    EXPECT_FALSE(fs::exists(t.dataDir() / "restore-safety" / "b.db"));
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 8);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '导出'"), 0);

    // A backup into the data folder under a name of its own is fine.
    t.shell().answerPath((t.dataDir() / "手工备份.db").string());
    EXPECT_EQ(t.ok("BackupDatabase")["ok"], true);
}

}  // namespace
}  // namespace hv::test
