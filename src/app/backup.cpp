// Backup and restore of the whole database.
//
// A backup is a consistent snapshot (VACUUM INTO) taken while this call holds the one
// connection, so no other call writes half-way through it. The result is a plain SQLite file in
// rollback-journal mode with no companion files, written beside the target under a temporary
// name and renamed into place, so an interrupted backup never leaves a truncated file behind;
// a note in the data folder names that temporary file until it is gone, so the next start can
// remove what a crash left.
//
// A restore must never cost the firm its data, nor bring anything but data. The chosen file is
// copied into the data folder (with its write-ahead log) and only read; a new database is built
// from our schema with the candidate's rows (restore_candidate.h). Only then is the live
// database snapshotted into a safety copy, closed, and replaced by one rename. When the new file
// does not open, the safety copy is put back and reopened. After a successful restore the safety
// copy stays in restore-safety/ (the newest three), from where "undo the last restore" takes it
// back through the same checks.
//
// On a server (several seats) the backup is the same SQLite file, its rows read from the server
// as of one moment (engine_copy.h); a restore builds the same checked file and then replaces the
// server's rows by its rows in one transaction, the rows it held kept first as the safety copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/attachment_store.h"
#include "app/engine_copy.h"
#include "app/file_ops.h"
#include "app/restore_candidate.h"

namespace hv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSqliteHeader = "SQLite format 3";
constexpr const char* kSafetyDir = "restore-safety";
constexpr const char* kSafetyPrefix = "halvora_before_restore_";
constexpr size_t kSafetyCopiesKept = 3;
// Names the temporary file of a running backup, which lies in the user's folder, not ours.
constexpr const char* kPendingBackupPrefix = ".halvora-restore-pending-backup-";
constexpr const char* kBackupPartMark = ".part-";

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

std::string parentOf(const std::string& path) {
    auto p = fs::path(path).parent_path();
    return p.empty() ? std::string(".") : p.string();
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool eq = fs::equivalent(a, b, ec);
        if (!ec && eq) return true;
    }
    auto ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    auto cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// True when `path` is `dir` or lies anywhere below it.
bool inside(const std::string& path, const std::string& dir) {
    std::error_code ec;
    auto p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto d = fs::weakly_canonical(dir, ec);
    if (ec) return false;
    auto [dEnd, pIt] = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
    return dEnd == d.end();
}

bool nonEmptyFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool hasSqliteHeader(const std::string& head) { return head.size() >= 16 && head.compare(0, 15, kSqliteHeader) == 0; }

// Writes a consistent snapshot of the open database into the new file `to`, flushed to disk.
// REQUIRES: `c` is held by the caller for the whole snapshot.
Result<void> snapshot(Conn& c, const std::string& to) {
    removeDatabaseFiles(to);
    if (auto r = c.exec("VACUUM INTO ?", to); !r) {
        removeDatabaseFiles(to);
        return Err(r.error());
    }
    ::chmod(to.c_str(), 0644);
    if (auto r = fileOps().syncFile(to); !r) {
        removeDatabaseFiles(to);
        return r;
    }
    return {};
}

// Runs `step` on the SQLite file `path` (one of ours: a backup being written, a checked restore)
// and leaves it one self-contained rollback-journal file again.
Result<void> onFile(const std::string& path, const std::function<Result<void>(Conn&)>& step) {
    Result<void> outcome;
    {
        auto d = Database::Open(path, OpenOptions{.untrustedSchema = true});
        if (!d) return Err(d.error());
        auto c = (*d)->lock();
        outcome = step(c);
        if (auto r = c.execScript("PRAGMA journal_mode=DELETE"); outcome && !r) outcome = r;
    }
    fileOps().remove(path + "-wal");
    fileOps().remove(path + "-shm");
    return outcome;
}

// The server's rows as of one moment, in a new SQLite file `to` (the same file a single PC's
// backup is), flushed to disk. REQUIRES: `c` is a held server connection with no open transaction.
Result<void> serverSnapshot(Conn& c, const std::string& to) {
    Transaction tx(c);
    if (!tx.ok()) return Err(tx.error());
    // Other seats go on writing: every table is read as of the first read.
    if (auto r = c.execScript("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"); !r) return r;
    if (auto r = writeServerRows(c, to); !r) return r;
    ::chmod(to.c_str(), 0644);
    if (auto r = fileOps().syncFile(to); !r) {
        removeDatabaseFiles(to);
        return r;
    }
    return {};
}

// Replaces the server's rows by those of the checked file `built`, in one transaction with every
// table locked against the other seats. The rows it held are first written to `safetyTemp` (a
// backup file like any other), so the restore can be undone. Nothing changes on a failure.
Result<void> replaceOnServer(Database& server, const std::string& built, const std::string& safetyTemp) {
    auto bd = Database::Open(built, OpenOptions{.untrustedSchema = true});
    if (!bd) return Err("恢复失败：" + bd.error());
    auto b = (*bd)->lock();
    auto tables = tablesOf(b);
    if (!tables) return Err("恢复失败：" + tables.error());
    auto c = server.lock();
    Transaction tx(c);
    if (!tx.ok()) return Err("恢复失败：" + tx.error());
    if (auto r = lockServerTables(c, *tables); !r) return Err("恢复失败：" + r.error());
    if (auto r = writeServerRows(c, safetyTemp); !r) return Err("恢复失败：无法保存恢复前的数据：" + r.error());
    ::chmod(safetyTemp.c_str(), 0600);
    if (auto r = fileOps().syncFile(safetyTemp); !r) return Err("恢复失败：" + r.error());
    if (auto r = replaceServerRows(c, b, *tables); !r) return r;
    if (auto r = tx.commit(); !r) return Err("恢复失败：" + r.error());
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

bool isSafetyCopyName(const std::string& name) {
    return name.rfind(kSafetyPrefix, 0) == 0 && name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0;
}

// The safety copies in `dir`, newest first.
std::vector<fs::path> safetyCopies(const fs::path& dir) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!isSafetyCopyName(name) || !it->is_regular_file(ec)) continue;
        found.emplace_back(it->last_write_time(ec), it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.filename().string() > b.second.filename().string();
    });
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

void pruneSafetyCopies(const fs::path& dir) {
    auto copies = safetyCopies(dir);
    for (size_t i = kSafetyCopiesKept; i < copies.size(); ++i) fileOps().remove(copies[i].string());
}

// A new dated name for a safety copy in `dir`.
fs::path safetyCopyPath(const fs::path& dir) {
    const std::string base = kSafetyPrefix + FileStamp();
    fs::path p = dir / (base + ".db");
    std::error_code ec;
    for (int i = 2; fs::exists(p, ec); ++i) p = dir / (base + "_" + std::to_string(i) + ".db");
    return p;
}

// Safety copies hold every account's password hash: the folder is the owner's alone.
Result<fs::path> safetyDir(const std::string& dataDir) {
    fs::path dir = fs::path(dataDir) / kSafetyDir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) return Err("无法创建目录 " + dir.string());
    ::chmod(dir.c_str(), 0700);
    return dir;
}

void removeDirIfEmpty(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
}

bool writeNote(const std::string& path, const std::string& text) {
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush()) return false;
    }
    return fileOps().syncFile(path).has_value();
}

std::string readNote(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), {});
    return text.size() > 4096 ? std::string() : text;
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
    const std::string dir = store().dataDir();
    const std::string live = store().dbPath();
    if (!d || dir.empty()) return Err("数据库未打开");
    // Renaming a copy over the open database or its log would cut the running program off its
    // own data and lose the newest saves after a crash.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (sameFile(target, live + suffix)) return Err("不能覆盖正在使用的数据库文件");
    }
    {
        const auto name = fs::path(target).filename().string();
        const bool workFile = sameFile(parentOf(target), dir) &&
                              (name.rfind(kWorkFilePrefix, 0) == 0 || name.rfind("halvora.db", 0) == 0);
        if (workFile || inside(target, (fs::path(dir) / "attachments").string()) ||
            inside(target, (fs::path(dir) / kSafetyDir).string()))
            return Err("不能保存到数据目录中程序自用的文件或文件夹");
    }

    const std::string partial = tempBeside(target);
    const std::string note = (fs::path(dir) / (kPendingBackupPrefix + uniqueSuffix())).string();
    // Without the note (a full disk) the backup still removes its own file on failure; only a
    // crash in the middle would then leave it.
    if (!writeNote(note, partial)) fileOps().remove(note);
    auto written = writeReplacing(fileOps(), target, partial, [&](const std::string& temp) -> Result<void> {
        {
            auto c = d->lock();
            if (c.isServer()) return serverSnapshot(c, temp);
            if (auto r = c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); !r) return Err(r.error());
            if (auto r = snapshot(c, temp); !r) return r;
        }
        // The files of the attachments folder travel inside the backup (attachment_store.h); a
        // file removed since the snapshot is left out.
        // Not made here when missing: a folder without attachments stays as it is.
        const std::string attachments = (fs::path(dir) / "attachments").string();
        if (auto r = onFile(temp, [&](Conn& b) { return packAttachments(b, attachments); }); !r) return r;
        return fileOps().syncFile(temp);
    });
    if (!written) removeDatabaseFiles(partial);
    fileOps().remove(note);
    return written;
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
    return restoreFrom(source, "从备份恢复数据：" + source);
}

SimpleResult App::UndoLastRestore() {
    if (auto denied = requireAdmin()) return Fail(*denied);
    const std::string dir = store().dataDir();
    if (dir.empty()) return Fail("恢复失败：数据库未打开");
    auto copies = safetyCopies(fs::path(dir) / kSafetyDir);
    if (copies.empty()) return Fail("没有可撤销的恢复");
    const std::string source = copies.front().string();
    return restoreFrom(source, "撤销上次恢复，恢复至：" + source);
}

SimpleResult App::restoreFrom(const std::string& source, const std::string& logContent) {
    auto head = readHeadOf(source);
    if (!head) return Fail("读取备份文件失败：" + head.error());
    if (!hasSqliteHeader(*head)) return Fail(kNotABackup);

    std::lock_guard work(gFileWorkMu);
    const std::string dir = store().dataDir();
    const std::string live = store().dbPath();
    auto old = db();
    if (dir.empty() || !old) return Fail("恢复失败：数据库未打开");
    const bool onServer = old->lock().isServer();

    // ---- nothing below changes the live database until the new file has passed every check
    const std::string suffix = uniqueSuffix();
    const std::string candidate = (fs::path(dir) / (kWorkFilePrefix + suffix + "-candidate.db")).string();
    const std::string built = (fs::path(dir) / (kWorkFilePrefix + suffix + ".db")).string();
    auto discard = [&]() {
        removeDatabaseFiles(candidate);
        removeDatabaseFiles(built);
    };
    if (!onServer && sameFile(source, live)) {
        // The live file itself is being written by other calls and its newest changes may sit in
        // the write-ahead log: take a snapshot instead of copying its bytes.
        auto c = old->lock();
        if (auto r = snapshot(c, candidate); !r) return Fail("恢复失败：" + r.error());
    } else if (auto r = takeCandidate(source, candidate); !r) {
        discard();
        return Fail(r.error());
    }
    auto builtOk = buildFromCandidate(candidate, built);
    removeDatabaseFiles(candidate);
    if (builtOk && !onServer) {
        // A PC keeps attachments as files: those the backup carries go into the folder (never over
        // a file there), and the live table stays empty. A server keeps them as rows.
        // Not made here when missing: a folder without attachments stays as it is.
        const std::string attachments = (fs::path(dir) / "attachments").string();
        builtOk = onFile(built, [&](Conn& b) { return unpackAttachments(b, attachments); });
    }
    if (!builtOk) {
        discard();
        return Fail(builtOk.error());
    }
    if (auto r = fileOps().syncFile(built); !r) {
        discard();
        return Fail("恢复失败：" + r.error());
    }

    // ---- the swap: safety copy, close, replace, reopen
    auto sdir = safetyDir(dir);
    if (!sdir) {
        discard();
        return Fail("恢复失败：" + sdir.error());
    }
    const fs::path safetyTemp = *sdir / (kWorkFilePrefix + suffix + "-safety.db");
    const std::string safety = safetyCopyPath(*sdir).string();
    auto dropSafety = [&]() {
        removeDatabaseFiles(safetyTemp.string());
        removeDirIfEmpty(*sdir);
    };
    auto finished = [&]() -> SimpleResult {
        pruneSafetyCopies(*sdir);
        (void)fileOps().syncDir(sdir->string());
        setCurrent(std::nullopt);
        cleanupLogs();
        audit("导入", logContent, "成功", "");
        return {true, "数据已恢复，请重新登录", 0, source};
    };
    if (onServer) {
        // Nothing to swap: the server's rows are replaced in place, or not at all.
        auto r = replaceOnServer(*old, built, safetyTemp.string());
        discard();
        if (!r) {
            dropSafety();
            return Fail(r.error());
        }
        // The rows are restored; without its safety copy the restore just cannot be undone.
        if (!fileOps().rename(safetyTemp.string(), safety)) dropSafety();
        return finished();
    }
    {
        // Holding the connection keeps every other call out between the snapshot and the close,
        // so the safety copy holds exactly what the old database held.
        auto c = old->lock();
        (void)c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        auto r = snapshot(c, safetyTemp.string());
        if (r) {
            ::chmod(safetyTemp.c_str(), 0600);
            r = fileOps().rename(safetyTemp.string(), safety);
        }
        if (!r) {
            discard();
            dropSafety();
            return Fail("恢复失败：" + r.error());
        }
        c.closeDatabase();
    }
    (void)fileOps().syncDir(sdir->string());

    // Reopens whatever `live` now holds and publishes it; the closed handle stays published
    // (answering "数据库已关闭") when even that fails.
    auto reopen = [&]() -> Result<void> {
        auto d = openStore(live);
        if (!d) return Err(d.error());
        store().publish(*d);
        return {};
    };
    // Puts the safety copy back in place of a replacement that did not work out. When it cannot
    // be moved, it stays in its folder untouched.
    auto putBack = [&]() {
        fileOps().remove(live + "-wal");
        fileOps().remove(live + "-shm");
        if (fileOps().rename(safety, live)) (void)fileOps().syncDir(dir);
        (void)reopen();
        removeDirIfEmpty(*sdir);
    };

    // Log files left by the old database would be replayed onto the new one.
    fileOps().remove(live + "-wal");
    fileOps().remove(live + "-shm");
    if (nonEmptyFile(live + "-wal")) {
        discard();
        if (reopen()) {
            fileOps().remove(safety);
            removeDirIfEmpty(*sdir);
        }
        return Fail("恢复失败：无法删除旧数据库的日志文件");
    }

    if (auto r = fileOps().rename(built, live); !r) {
        discard();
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
    return finished();
}

void App::removeStaleWorkFiles() {
    const std::string dir = store().dataDir();
    if (dir.empty()) return;
    std::lock_guard work(gFileWorkMu);
    std::vector<std::string> removed;
    auto take = [&](const fs::path& p) {
        fileOps().remove(p.string());
        removed.push_back(p.filename().string());
    };
    std::vector<fs::path> legacyCopies;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        std::error_code tec;
        if (!it->is_regular_file(tec)) continue;
        if (name.rfind(kPendingBackupPrefix, 0) == 0) {
            // Only a file named the way a backup names its temporary file is ever removed.
            const fs::path partial = readNote(p);
            const std::string pname = partial.filename().string();
            struct stat st{};
            if (partial.is_absolute() && pname.size() > 1 && pname[0] == '.' &&
                pname.find(kBackupPartMark) != std::string::npos && ::lstat(partial.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode)) {
                removeDatabaseFiles(partial.string());
                removed.push_back(partial.string());
            }
            fileOps().remove(p.string());
        } else if (name.rfind(kWorkFilePrefix, 0) == 0) {
            take(p);
        } else if (isSafetyCopyName(name)) {
            // Earlier versions left safety copies of interrupted restores loose in the folder.
            legacyCopies.push_back(p);
        }
    }
    const fs::path sdirPath = fs::path(dir) / kSafetyDir;
    for (fs::directory_iterator it(sdirPath, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code tec;
        if (it->path().filename().string().rfind(kWorkFilePrefix, 0) == 0 && it->is_regular_file(tec)) take(it->path());
    }
    if (!legacyCopies.empty()) {
        if (auto sdir = safetyDir(dir)) {
            for (const auto& p : legacyCopies) {
                if (!fileOps().rename(p.string(), (*sdir / p.filename()).string())) continue;
                removed.push_back(p.filename().string() + " → " + kSafetyDir + "/");
            }
            auto before = safetyCopies(*sdir);
            pruneSafetyCopies(*sdir);
            for (size_t i = kSafetyCopiesKept; i < before.size(); ++i) removed.push_back(kSafetyDir + std::string("/") + before[i].filename().string());
        }
    }
    if (removed.empty()) return;
    std::string list;
    for (const auto& n : removed) list += (list.empty() ? "" : "、") + n;
    audit("删除", "启动时清理上次未完成的备份或恢复留下的临时文件：" + list, "成功", "");
}

}  // namespace hv
