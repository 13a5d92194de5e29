/*
 * Copies table rows between two connections by building SELECT and INSERT statements from a table
 * description read out of the SQLite side. A backup creates the file, describes its tables, fills
 * them from the server and raises the file's sequence counters. A restore deletes and refills each
 * server table, then sets the server's sequences. Both directions go through the same row copy,
 * which picks each value's binding from the column's declared kind or from SQLite's stored type.
 */
#include "app/engine_copy.h"

#include <algorithm>
#include <cctype>

#include "app/restore_candidate.h"
#include "store/store.h"

namespace hv {

namespace {

// Table and column names are our schema's own (read from a file we made), never outside text.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Sorts a declared type by substring, case-insensitively, and the first match wins: "bigint" gives
// 'i', "DOUBLE PRECISION" gives 'r', and an empty or unknown type gives 't'.
char kindOf(std::string declared) {
    std::transform(declared.begin(), declared.end(), declared.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    if (declared.find("INT") != std::string::npos) return 'i';
    if (declared.find("REAL") != std::string::npos || declared.find("DOUB") != std::string::npos ||
        declared.find("FLOA") != std::string::npos)
        return 'r';
    if (declared.find("BLOB") != std::string::npos) return 'b';
    return 't';
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + quoted(n);
    return out;
}

// Binds value `k` of the row `r` read from `from` to parameter k+1 of `w`. A text the server
// cannot hold (a NUL inside: libpq's texts end there) is refused rather than cut short.
Result<void> bindValue(Stmt& w, const Stmt& r, int k, char kind, bool fromServer, bool toServer) {
    const int p = k + 1;
    // NULL is tested before the kind, since a declared kind cannot tell a missing value from an
    // empty one.
    if (fromServer) {
        // Every value comes as text: the column's declared kind says what it is.
        if (r.isNull(k)) w.bindOne(p, nullptr);
        else if (kind == 'i') w.bindOne(p, r.i64(k));
        else if (kind == 'r') w.bindOne(p, r.dbl(k));
        else if (kind == 'b') w.bindBlob(p, r.blob(k));
        else w.bindOne(p, r.text(k));
        return {};
    }
    // SQLite keeps what each value was stored as, whatever the column declares.
    switch (r.valueType(k)) {
        case SQLITE_NULL: w.bindOne(p, nullptr); break;
        case SQLITE_INTEGER: w.bindOne(p, r.i64(k)); break;
        case SQLITE_FLOAT: w.bindOne(p, r.dbl(k)); break;
        default: {
            // Bytes in a BLOB column stay bytes; anything else reaches a text column as its text.
            if (kind == 'b') {
                w.bindBlob(p, r.valueType(k) == SQLITE_BLOB ? r.blob(k) : r.text(k));
                break;
            }
            // The NUL check applies only when writing to the server; a SQLite target takes the
            // text whole.
            std::string v = r.text(k);
            if (toServer && v.find('\0') != std::string::npos) return Err("文本中含有空字符");
            w.bindOne(p, v);
        }
    }
    return {};
}

}  // namespace

Result<std::vector<TableColumns>> tablesOf(Conn& sqlite) {
    std::vector<TableColumns> out;
    {
        // The name filter leaves out SQLite's internal tables, sqlite_sequence among them, so
        // counters are never copied as ordinary rows.
        Stmt s = sqlite.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        while (s.step()) out.push_back(TableColumns{s.text(0), {}, {}, false});
        if (!s.ok()) return Err(s.error());
    }
    for (auto& t : out) {
        Stmt s = sqlite.query("SELECT name, type, pk FROM pragma_table_info(?)", t.table);
        while (s.step()) {
            t.names.push_back(s.text(0));
            t.kinds.push_back(kindOf(s.text(1)));
            // pk is the column's 1-based place in the primary key and 0 outside it, so this asks
            // for an integer key column named id.
            if (s.text(0) == "id" && s.i64(2) > 0 && t.kinds.back() == 'i') t.serialId = true;
        }
        if (!s.ok()) return Err(s.error());
    }
    return out;
}

Result<void> copyRows(Conn& from, Conn& to, const TableColumns& t) {
    const std::string list = joined(t.names);
    std::string marks;
    // Three columns give "?, ?, ?". Both statements use the same column list, so the two engines
    // may keep their columns in different orders.
    for (size_t k = 0; k < t.names.size(); ++k) marks += k ? ", ?" : "?";
    Stmt r = from.query("SELECT " + list + " FROM " + quoted(t.table));
    Stmt w = to.query("INSERT INTO " + quoted(t.table) + "(" + list + ") VALUES(" + marks + ")");
    if (!w.ok()) return Err(w.error());
    while (r.step()) {
        // SQLite refuses new bindings on a statement that has run until it is reset.
        w.reset();
        for (size_t k = 0; k < t.names.size(); ++k) {
            if (auto b = bindValue(w, r, static_cast<int>(k), t.kinds[k], from.isServer(), to.isServer()); !b)
                return b;
        }
        if (!w.run()) return Err(w.error());
    }
    // The loop also ends when reading fails, so without this check a cut-off copy would pass for a
    // complete one.
    if (!r.ok()) return Err(r.error());
    return {};
}

Result<void> writeServerRows(Conn& server, const std::string& to) {
    removeDatabaseFiles(to);
    Result<void> outcome;
    {
        auto d = Database::Open(to);
        if (!d) return Err(d.error());
        auto c = (*d)->lock();
        // The lambda gathers the failures of every step into one outcome, so the cleanup below
        // runs after the connection and database have gone out of scope.
        outcome = [&]() -> Result<void> {
            if (auto r = migrate(c); !r) return r;
            auto tables = tablesOf(c);
            if (!tables) return Err(tables.error());
            Transaction tx(c);
            if (!tx.ok()) return Err(tx.error());
            for (const auto& t : *tables) {
                if (auto r = copyRows(server, c, t); !r) return Err(t.table + "：" + r.error());
                if (!t.serialId) continue;
                // A sequence past the highest id (rows deleted at the end) stays past it.
                auto last = server.queryInt("SELECT pg_sequence_last_value(pg_get_serial_sequence(?, 'id')::regclass)",
                                            t.table);
                if (!last) return Err(last.error());
                // The server reports NULL for a sequence that has not handed out a value yet, so
                // there is nothing to carry over.
                if (!*last) continue;
                // SQLite adds a table's counter row at its first AUTOINCREMENT insert, so a table
                // that received no rows needs one before the UPDATE can match.
                if (auto r = c.exec("INSERT INTO sqlite_sequence(name, seq) SELECT ?, 0 WHERE NOT EXISTS "
                                    "(SELECT 1 FROM sqlite_sequence WHERE name = ?)",
                                    t.table, t.table);
                    !r)
                    return Err(r.error());
                // The counter is only ever raised. With ids up to 7 copied and a server sequence
                // at 9, seq goes from 7 to 9 and the next id is 10.
                if (auto r = c.exec("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?", **last, t.table,
                                    **last);
                    !r)
                    return Err(r.error());
            }
            if (auto r = tx.commit(); !r) return r;
            // This has to follow the commit, because SQLite cannot leave WAL mode inside a
            // transaction.
            return c.execScript("PRAGMA journal_mode=DELETE");
        }();
    }
    if (!outcome) removeDatabaseFiles(to);
    return outcome;
}

Result<void> lockServerTables(Conn& server, const std::vector<TableColumns>& tables) {
    std::vector<std::string> names;
    for (const auto& t : tables) names.push_back(t.table);
    // One statement names all the tables. EXCLUSIVE mode still lets other sessions run plain
    // SELECTs, and PostgreSQL accepts LOCK TABLE only inside a transaction.
    if (auto r = server.exec("LOCK TABLE " + joined(names) + " IN EXCLUSIVE MODE"); !r) return Err(r.error());
    return {};
}

Result<void> replaceServerRows(Conn& server, Conn& built, const std::vector<TableColumns>& tables) {
    // A failure here leaves earlier tables already replaced, so the caller must roll back its
    // transaction on error.
    for (const auto& t : tables) {
        if (auto r = server.exec("DELETE FROM " + quoted(t.table)); !r) return Err("恢复失败：" + r.error());
        if (auto r = copyRows(built, server, t); !r) return Err(refusedRows(t.table, r.error()));
    }
    // Inserting explicit ids does not advance a PostgreSQL sequence, so each is set from the new
    // rows. setval is not undone by a rollback, which is why it must stay after all the copying.
    for (const auto& t : tables) {
        if (!t.serialId) continue;
        auto highest = server.queryInt("SELECT COALESCE(MAX(id), 0) FROM " + quoted(t.table));
        if (!highest) return Err("恢复失败：" + highest.error());
        auto carried = built.queryInt("SELECT seq FROM sqlite_sequence WHERE name = ?", t.table);
        // A missing counter row or a failed read counts as 0, leaving the highest id to decide.
        // Highest id 7 with a file counter of 9 gives 9, so the next id is 10.
        const int64_t next = std::max(highest->value_or(0), carried ? carried->value_or(0) : 0);
        // setval cannot go below 1: an empty table starts again at 1 (is_called false).
        auto r = server.queryInt("SELECT setval(pg_get_serial_sequence(?, 'id')::regclass, ?, ?)", t.table,
                                 next > 0 ? next : 1, next > 0 ? "true" : "false");
        if (!r) return Err("恢复失败：" + r.error());
    }
    return {};
}

}  // namespace hv
