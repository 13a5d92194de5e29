#include "app/restore_candidate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/file_ops.h"
#include "store/store.h"

namespace hv {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

// Table and column names below are our schema's own, never the candidate's text.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// A file name as an SQLite URI path: only the characters the URI syntax reserves are escaped.
std::string uriPath(const std::string& path) {
    std::string out;
    for (char ch : path) {
        if (ch == '%' || ch == '?' || ch == '#') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(ch));
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

struct Column {
    std::string name;
    bool key = false;
};

Result<std::vector<Column>> columnsOf(Conn& c, const std::string& schema, const std::string& table) {
    Stmt s = c.query("SELECT name, pk FROM pragma_table_info(?, ?)", table, schema);
    std::vector<Column> out;
    while (s.step()) out.push_back({s.text(0), s.i64(1) > 0});
    if (!s.ok()) return Err(s.error());
    return out;
}

Result<std::vector<std::string>> ourTables(Conn& c) {
    Stmt s = c.query("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    if (!s.ok()) return Err(s.error());
    return out;
}

// Copies the rows of one known table; a table the candidate lacks stays empty (older files).
// The error is the user-visible refusal.
Result<void> copyTable(Conn& c, const std::string& table) {
    auto kind = c.queryText("SELECT type || '|' || upper(substr(ltrim(COALESCE(sql, '')), 1, 12)) FROM cand.sqlite_master "
                            "WHERE name = ? COLLATE NOCASE",
                            table);
    if (!kind) return Err(kNotABackup);
    if (!*kind) {
        // Every database this program writes has its accounts table.
        if (table == "users") return Err(kNotABackup);
        return {};
    }
    // A view, a virtual table or anything else under a known name is not our data.
    if (**kind != "table|CREATE TABLE") return Err(kNotABackup);

    auto want = columnsOf(c, "main", table);
    auto have = columnsOf(c, "cand", table);
    if (!want || !have) return Err(kNotABackup);
    std::vector<std::string> present;
    for (const auto& want_col : *want) {
        bool found = std::any_of(have->begin(), have->end(),
                                 [&](const Column& h) { return lower(h.name) == lower(want_col.name); });
        if (found) present.push_back(want_col.name);
        else if (!isUpgradeColumn(table, want_col.name)) return Err(kNotABackup);
    }
    // Missing keys would be given fresh ids on insert, cutting the rows off whatever names them.
    for (const auto& col : *want) {
        if (!col.key) continue;
        auto nulls = c.queryInt("SELECT COUNT(1) FROM cand." + quoted(table) + " WHERE " + quoted(col.name) + " IS NULL");
        if (!nulls) return Err(kNotABackup);
        if (nulls->value_or(0) > 0) return Err("所选备份的数据表 " + table + " 中有缺少编号的记录，不能恢复");
    }
    std::string list;
    for (const auto& name : present) list += (list.empty() ? "" : ", ") + quoted(name);
    auto r = c.exec("INSERT INTO main." + quoted(table) + "(" + list + ") SELECT " + list + " FROM cand." + quoted(table));
    if (!r) return Err(refusedRows(table, r.error()));
    return {};
}

// A sequence that the candidate kept above its largest id (rows deleted at the end) is kept, so
// ids are not handed out twice; a value far beyond the rows is not ours and is not taken over.
void carrySequences(Conn& c) {
    auto hasSeq = c.queryInt("SELECT COUNT(1) FROM cand.sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'");
    if (!hasSeq || hasSeq->value_or(0) == 0) return;
    (void)c.exec(
        "UPDATE main.sqlite_sequence SET seq = (SELECT s.seq FROM cand.sqlite_sequence s WHERE s.name = "
        "main.sqlite_sequence.name AND typeof(s.seq) = 'integer' AND s.seq > main.sqlite_sequence.seq AND "
        "s.seq <= main.sqlite_sequence.seq + 1000000 LIMIT 1) WHERE EXISTS (SELECT 1 FROM cand.sqlite_sequence s "
        "WHERE s.name = main.sqlite_sequence.name AND typeof(s.seq) = 'integer' AND s.seq > main.sqlite_sequence.seq "
        "AND s.seq <= main.sqlite_sequence.seq + 1000000)");
}

Result<void> fill(Conn& c, const std::string& candidate) {
    if (auto r = c.exec("ATTACH DATABASE ? AS cand", "file:" + uriPath(candidate) + "?mode=ro"); !r) return Err(kNotABackup);
    auto verdict = c.queryText("PRAGMA cand.quick_check");
    if (!verdict || verdict->value_or("") != "ok") return Err(kNotABackup);
    auto tables = ourTables(c);
    if (!tables) return Err("恢复失败：" + tables.error());
    {
        Transaction tx(c);
        if (!tx.ok()) return Err("恢复失败：" + tx.error());
        // The accounts first: a file without them is refused before any other table is read.
        std::stable_partition(tables->begin(), tables->end(), [](const std::string& t) { return t == "users"; });
        for (const auto& t : *tables) {
            if (auto r = copyTable(c, t); !r) return r;
        }
        carrySequences(c);
        auto admins = c.queryInt("SELECT COUNT(1) FROM main.users WHERE role = 'admin'");
        if (!admins) return Err("恢复失败：" + admins.error());
        if (admins->value_or(0) == 0) return Err(kNoAdministrator);
        seedDefaults(c);
        if (auto r = tx.commit(); !r) return Err("恢复失败：" + r.error());
    }
    if (auto r = c.exec("DETACH DATABASE cand"); !r) return Err("恢复失败：" + r.error());
    if (auto r = c.execScript("PRAGMA journal_mode=DELETE"); !r) return Err("恢复失败：" + r.error());
    return {};
}

bool isWalMode(const std::string& head) {
    return head.size() >= 20 && head[18] == 2 && head[19] == 2;
}

}  // namespace

std::string refusedRows(const std::string& table, const std::string& why) {
    return "所选备份的数据表 " + table + " 中有重复或无效的数据，不能恢复：" + why;
}

void removeDatabaseFiles(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fileOps().remove(path + suffix);
}

Result<std::string> readHeadOf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Err(std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Err("所选路径不是普通文件");
    }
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

Result<void> takeCandidate(const std::string& source, const std::string& copy) {
    auto head = readHeadOf(source);
    if (!head) return Err("读取备份文件失败：" + head.error());
    removeDatabaseFiles(copy);
    auto fail = [&](std::string message) -> Result<void> {
        removeDatabaseFiles(copy);
        return Err(std::move(message));
    };
    if (auto r = fileOps().copyFile(source, copy); !r)
        return fail((r.error().reading ? "读取备份文件失败：" : "恢复失败：") + r.error().why);
    // In write-ahead-log mode the newest rows may live only in the log beside the file.
    const std::string wal = source + "-wal";
    if (isWalMode(*head)) {
        struct stat st{};
        if (::lstat(wal.c_str(), &st) == 0) {
            auto walHead = readHeadOf(wal);
            if (!walHead) return fail("读取备份文件的日志文件（-wal）失败：" + walHead.error());
            if (auto r = fileOps().copyFile(wal, copy + "-wal"); !r)
                return fail((r.error().reading ? "读取备份文件的日志文件（-wal）失败：" : "恢复失败：") + r.error().why);
        }
    }
    // Opening the copy folds its log into it; DELETE mode leaves one self-contained file.
    {
        auto d = Database::Open(copy, OpenOptions{.untrustedSchema = true});
        if (!d) return fail(kNotABackup);
        auto c = (*d)->lock();
        if (auto r = c.execScript("PRAGMA journal_mode=DELETE"); !r) return fail(kNotABackup);
    }
    fileOps().remove(copy + "-wal");
    fileOps().remove(copy + "-shm");
    return {};
}

Result<void> buildFromCandidate(const std::string& candidate, const std::string& built) {
    removeDatabaseFiles(built);
    Result<void> outcome;
    {
        // The candidate's schema is attached to this connection: none of its functions run.
        auto d = Database::Open(built, OpenOptions{.untrustedSchema = true});
        if (!d) {
            outcome = Err("恢复失败：" + d.error());
        } else {
            auto c = (*d)->lock();
            if (auto r = migrate(c); !r) outcome = Err("恢复失败：" + r.error());
            else outcome = fill(c, candidate);
        }
    }
    if (!outcome) removeDatabaseFiles(built);
    else {
        fileOps().remove(built + "-wal");
        fileOps().remove(built + "-shm");
    }
    return outcome;
}

}  // namespace hv
