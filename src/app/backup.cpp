// Backup and restore of the whole database.
//
// A backup is a consistent snapshot (VACUUM INTO) taken while this call holds the one
// connection, so no other call writes half-way through it. The result is a plain SQLite file in
// rollback-journal mode with no companion files, written beside the target under a temporary
// name and renamed into place, so an interrupted backup never leaves a truncated file behind.
//
// A restore must never cost the firm its data. The chosen file is copied into the data folder
// and examined there before anything is closed: SQLite opens it, quick_check passes, the schema
// steps succeed on it, and every table the program reads then has every column it reads. Only
// then is the live database snapshotted into a dated safety copy, closed, and replaced by one
// rename. When the new file does not open, the safety copy is put back and reopened, so the
// program is never left without a working store; the safety copy goes once the new store has
// answered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/file_ops.h"

namespace hv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNotABackup = "所选文件不是有效的备份文件";
constexpr const char* kSqliteHeader = "SQLite format 3";

const std::vector<FileFilter>& dbFilter() {
    static const std::vector<FileFilter> f{{"数据库文件 (*.db)", {"*.db"}}};
    return f;
}

// One backup or restore at a time: a second restore must never meet a half-swapped store.
std::mutex gFileWorkMu;

std::string uniqueSuffix() {
    static std::atomic<unsigned> seq{0};
    return std::to_string(::getpid()) + "_" + std::to_string(seq++);
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool eq = fs::equivalent(a, b, ec);
        if (!ec) return eq;
    }
    auto ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    auto cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

bool nonEmptyFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The first bytes of the chosen file (fewer when it is shorter); the error is the system's text.
Result<std::string> readHead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err(std::strerror(errno));
    std::string head(100, '\0');
    size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            return Err(why);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    return head;
}

bool hasSqliteHeader(const std::string& head) { return head.size() >= 16 && head.compare(0, 15, kSqliteHeader) == 0; }

// A copy of a database in write-ahead-log mode carries none of its log. Marking the copy as a
// rollback-journal file (header bytes 18 and 19) lets it be opened read-only on its own.
Result<void> markRollbackJournal(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Err(std::strerror(errno));
    unsigned char v[2] = {0, 0};
    bool ok = ::pread(fd, v, 2, 18) == 2;
    if (ok && v[0] == 2 && v[1] == 2) {
        const unsigned char legacy[2] = {1, 1};
        ok = ::pwrite(fd, legacy, 2, 18) == 2;
    }
    std::string why = ok ? std::string() : std::strerror(errno);
    ::close(fd);
    if (!ok) return Err(why.empty() ? "文件过短" : why);
    return {};
}

void removeWithCompanions(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fileOps().remove(path + suffix);
}

// Writes a consistent snapshot of the open database into the new file `to`, flushed to disk.
// REQUIRES: `c` is held by the caller for the whole snapshot.
Result<void> snapshot(Conn& c, const std::string& to) {
    removeWithCompanions(to);
    if (auto r = c.exec("VACUUM INTO ?", to); !r) {
        removeWithCompanions(to);
        return Err(r.error());
    }
    ::chmod(to.c_str(), 0644);
    if (auto r = fileOps().syncFile(to); !r) {
        removeWithCompanions(to);
        return r;
    }
    return {};
}

Result<std::vector<std::string>> columnsOf(Conn& c, const std::string& table) {
    Stmt s = c.query("SELECT name FROM pragma_table_info(?)", table);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    if (!s.ok()) return Err(s.error());
    return out;
}

// Every table the program uses, with its columns, as the schema steps build them on a new file.
Result<std::vector<std::pair<std::string, std::vector<std::string>>>> referenceSchema() {
    auto mem = Database::Open(":memory:");
    if (!mem) return Err(mem.error());
    auto c = (*mem)->lock();
    if (auto r = migrate(c); !r) return Err(r.error());
    std::vector<std::string> tables;
    {
        Stmt s = c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        while (s.step()) tables.push_back(s.text(0));
        if (!s.ok()) return Err(s.error());
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (auto& t : tables) {
        auto cols = columnsOf(c, t);
        if (!cols) return Err(cols.error());
        out.emplace_back(t, std::move(*cols));
    }
    return out;
}

// After the schema steps, every table the program reads must be a real table carrying every
// column the program reads; the settings upsert must work (it needs the key's uniqueness).
Result<void> checkUsable(Conn& c) {
    auto ref = referenceSchema();
    if (!ref) return Err(ref.error());
    for (const auto& [table, want] : *ref) {
        auto n = c.queryInt("SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", table);
        if (!n) return Err(n.error());
        if (n->value_or(0) == 0) return Err("缺少数据表 " + table);
        auto have = columnsOf(c, table);
        if (!have) return Err(have.error());
        for (const auto& col : want) {
            if (std::find(have->begin(), have->end(), col) == have->end())
                return Err("数据表 " + table + " 缺少字段 " + col);
        }
    }
    if (auto r = c.exec("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO NOTHING", "reminder_days", "7");
        !r)
        return Err(r.error());
    return {};
}

// Examines the copy of the chosen file and brings it to the current schema, leaving it a plain
// rollback-journal file ready to be renamed into place. Any error means: not a usable backup.
Result<void> prepareCandidate(const std::string& path) {
    if (auto r = markRollbackJournal(path); !r) return r;
    {
        auto ro = Database::Open(path, OpenOptions{.untrustedSchema = true, .readOnly = true});
        if (!ro) return Err(ro.error());
        auto c = (*ro)->lock();
        auto verdict = c.queryText("PRAGMA quick_check");
        if (!verdict) return Err(verdict.error());
        if (verdict->value_or("") != "ok") return Err("quick_check: " + verdict->value_or(""));
    }
    auto rw = Database::Open(path, OpenOptions{.untrustedSchema = true});
    if (!rw) return Err(rw.error());
    {
        auto c = (*rw)->lock();
        if (auto r = migrate(c); !r) return r;
        if (auto r = checkUsable(c); !r) return r;
        if (auto r = c.execScript("PRAGMA journal_mode=DELETE"); !r) return r;
    }
    (*rw)->close();
    fileOps().remove(path + "-wal");
    fileOps().remove(path + "-shm");
    return {};
}

// Opens the database file as the store does at start, with the schema steps run before anyone
// else can see the handle. Restored files come from outside, so their schema is not trusted.
Result<std::shared_ptr<Database>> openStore(const std::string& path) {
    auto d = Database::Open(path, OpenOptions{.untrustedSchema = true});
    if (!d) return Err(d.error());
    auto c = (*d)->lock();
    if (auto r = migrate(c); !r) return Err(r.error());
    seedDefaults(c);
    return *d;
}

std::string safetyCopyPath(const std::string& dir) {
    const std::string base = "halvora_before_restore_" + FileStamp();
    fs::path p = fs::path(dir) / (base + ".db");
    std::error_code ec;
    for (int i = 2; fs::exists(p, ec); ++i) p = fs::path(dir) / (base + "_" + std::to_string(i) + ".db");
    return p.string();
}

}  // namespace

SimpleResult App::BackupDatabase() {
    if (auto denied = requireAdmin()) return Fail(*denied);
    auto* sh = shell();
    if (!sh) return Fail("打开保存对话框失败：当前环境无法显示对话框");
    auto picked = sh->showDialog(DialogRequest{DialogRequest::Kind::Save, "备份数据",
                                               "Halvora备份_" + FileStamp() + ".db", "", dbFilter()});
    if (!picked) return Fail("打开保存对话框失败：" + picked.error());
    if (!*picked || (*picked)->empty()) return Fail("已取消备份");
    const std::string target = **picked;
    if (auto r = writeBackup(target); !r) return Fail("备份失败：" + r.error());
    audit("导出", "数据备份至：" + target);
    return {true, "备份成功", 0, target};
}

Result<void> App::writeBackup(const std::string& target) {
    std::lock_guard work(gFileWorkMu);
    auto d = db();
    if (!d) return Err("数据库未打开");
    // Renaming a copy over the open database would cut the running program off its own data.
    if (sameFile(target, store().dbPath())) return Err("不能覆盖正在使用的数据库文件");
    return writeReplacing(fileOps(), target, [&](const std::string& partial) -> Result<void> {
        auto c = d->lock();
        if (auto r = c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); !r) return Err(r.error());
        return snapshot(c, partial);
    });
}

SimpleResult App::RestoreDatabase() {
    if (auto denied = requireAdmin()) return Fail(*denied);
    auto* sh = shell();
    if (!sh) return Fail("打开文件对话框失败：当前环境无法显示对话框");
    auto picked = sh->showDialog(DialogRequest{DialogRequest::Kind::Open, "选择备份文件", "", "", dbFilter()});
    if (!picked) return Fail("打开文件对话框失败：" + picked.error());
    if (!*picked || (*picked)->empty()) return Fail("已取消恢复");
    return restoreFromFile(**picked);
}

SimpleResult App::restoreFromFile(const std::string& source) {
    auto head = readHead(source);
    if (!head) return Fail("读取备份文件失败：" + head.error());
    if (!hasSqliteHeader(*head)) return Fail(kNotABackup);

    std::lock_guard work(gFileWorkMu);
    const std::string dir = store().dataDir();
    const std::string live = store().dbPath();
    auto old = db();
    if (dir.empty() || !old) return Fail("恢复失败：数据库未打开");

    // ---- nothing below changes the live database until the candidate has passed every check
    const std::string candidate = (fs::path(dir) / (".halvora-restore-" + uniqueSuffix() + ".db")).string();
    if (sameFile(source, live)) {
        // The live file itself is being written by other calls and its newest changes may sit in
        // the write-ahead log: take a snapshot instead of copying its bytes.
        auto c = old->lock();
        if (auto r = snapshot(c, candidate); !r) return Fail("恢复失败：" + r.error());
    } else if (auto r = fileOps().copyFile(source, candidate); !r) {
        removeWithCompanions(candidate);
        return Fail((r.error().reading ? "读取备份文件失败：" : "恢复失败：") + r.error().why);
    }
    if (auto r = prepareCandidate(candidate); !r) {
        removeWithCompanions(candidate);
        return Fail(kNotABackup);
    }
    if (auto r = fileOps().syncFile(candidate); !r) {
        removeWithCompanions(candidate);
        return Fail("恢复失败：" + r.error());
    }

    // ---- the swap: safety copy, close, replace, reopen
    const std::string safety = safetyCopyPath(dir);
    {
        // Holding the connection keeps every other call out between the snapshot and the close,
        // so the safety copy holds exactly what the old database held.
        auto c = old->lock();
        (void)c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        if (auto r = snapshot(c, safety); !r) {
            removeWithCompanions(candidate);
            return Fail("恢复失败：" + r.error());
        }
        c.closeDatabase();
    }
    (void)fileOps().syncDir(dir);

    // Reopens whatever `live` now holds and publishes it; the closed handle stays published
    // (answering "数据库已关闭") when even that fails.
    auto reopen = [&]() -> Result<void> {
        auto d = openStore(live);
        if (!d) return Err(d.error());
        store().publish(*d);
        return {};
    };
    // Puts the safety copy back in place of a replacement that did not work out. When it cannot
    // be moved, it stays in the data folder untouched.
    auto putBack = [&]() {
        fileOps().remove(live + "-wal");
        fileOps().remove(live + "-shm");
        if (fileOps().rename(safety, live)) (void)fileOps().syncDir(dir);
        (void)reopen();
    };

    // Log files left by the old database would be replayed onto the new one.
    fileOps().remove(live + "-wal");
    fileOps().remove(live + "-shm");
    if (nonEmptyFile(live + "-wal")) {
        removeWithCompanions(candidate);
        if (reopen()) fileOps().remove(safety);
        return Fail("恢复失败：无法删除旧数据库的日志文件");
    }

    if (auto r = fileOps().rename(candidate, live); !r) {
        removeWithCompanions(candidate);
        putBack();
        return Fail("恢复失败：" + r.error());
    }
    (void)fileOps().syncDir(dir);

    auto fresh = openStore(live);
    if (!fresh) {
        putBack();
        return Fail("恢复后重新打开数据库失败：" + fresh.error());
    }
    store().publish(*fresh);
    fileOps().remove(safety);
    (void)fileOps().syncDir(dir);

    setCurrent(std::nullopt);
    cleanupLogs();
    audit("导入", "从备份恢复数据：" + source, "成功", "");
    return {true, "数据已恢复，请重新登录", 0, source};
}

}  // namespace hv
