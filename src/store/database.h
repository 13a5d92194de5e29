// Database owns the one connection of the data store: a SQLite file (the default), or a
// PostgreSQL server when opened with OpenServer (pg_engine.h does that engine's work behind the
// same Conn and Stmt). All work on it is serialised by
// one mutex: `lock()` hands out a Conn that holds the connection until it goes out of scope, so
// a Transaction and every statement inside it run on the same connection without interleaving
// with other calls. The lock is not re-entrant: code that already holds the Conn passes it on
// (the area row modules take a `Conn&`), and a thread that locks twice is stopped at once with
// a message instead of silently joining whatever the outer holder had begun. Thread safe.
#pragma once
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "core/result.h"

namespace hv {

namespace pg {
struct Session;
class Query;
}  // namespace pg

// One prepared statement. Preparation or binding failures are kept and reported by ok()/error();
// step() then answers false at once. Finalised when destroyed.
class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql);
    // A statement on a server connection (see pg::translate for what its text may use).
    Stmt(pg::Session* server, std::string_view sql);
    Stmt(Stmt&& o) noexcept;
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;
    ~Stmt();

    template <class... A>
    Stmt& bindAll(A&&... args) {
        int i = 1;
        (bindOne(i++, std::forward<A>(args)), ...);
        return *this;
    }
    void bindOne(int i, std::nullptr_t);
    void bindOne(int i, double v);
    void bindOne(int i, std::string_view v);
    void bindOne(int i, const std::string& v) { bindOne(i, std::string_view(v)); }
    void bindOne(int i, const char* v) { bindOne(i, std::string_view(v)); }
    // Binds a text without copying it. REQUIRES: the text outlives the next step() or reset().
    void bindRef(int i, const std::string& v);
    // Binds bytes (file contents): SQLite's BLOB, the server's bytea (sent in its hex text form).
    void bindBlob(int i, std::string_view bytes);

    // Binds every argument, each text without a copy (the bill's lines are written this way,
    // one reset and one set of bindings per line). REQUIRES: the texts outlive the next step().
    template <class... A>
    Stmt& bindAllRef(const A&... args) {
        int i = 1;
        (bindRefOne(i++, args), ...);
        return *this;
    }

    // Makes the statement ready to run again with new bindings; a step failure is kept until
    // then, so a loop that resets per row still reports its first error.
    Stmt& reset();
    // Steps to the end (statements that answer no rows); false when it failed.
    bool run();
    template <class I>
        requires(std::is_integral_v<std::remove_cvref_t<I>>)
    void bindOne(int i, I v) {
        bindInt(i, static_cast<int64_t>(v));
    }

    // Advances to the next row: true when a row is available, false when done or failed.
    bool step();
    bool ok() const { return err_.empty(); }
    const std::string& error() const { return err_; }
    // SQLite's extended result code of the failure (0 while ok).
    int code() const { return code_; }
    // True when the failure is a UNIQUE or PRIMARY KEY constraint, told by the code, not the text.
    bool isUniqueViolation() const;

    int64_t i64(int col) const { return pg_ ? pgI64(col) : sqlite3_column_int64(st_, col); }
    double dbl(int col) const { return pg_ ? pgDbl(col) : sqlite3_column_double(st_, col); }
    std::string text(int col) const;
    // The bytes of a BLOB / bytea value ("" for NULL).
    std::string blob(int col) const;
    // SQLite's storage class of the value (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB,
    // SQLITE_NULL). The server hands every value over as text: SQLITE_TEXT or SQLITE_NULL there.
    int valueType(int col) const;
    bool isNull(int col) const { return pg_ ? pgIsNull(col) : sqlite3_column_type(st_, col) == SQLITE_NULL; }
    int columns() const { return pg_ ? pgColumns() : sqlite3_column_count(st_); }

private:
    template <class V>
    void bindRefOne(int i, const V& v) {
        if constexpr (std::is_same_v<V, std::string>) bindRef(i, v);
        else bindOne(i, v);
    }
    void bindInt(int i, int64_t v);
    void fail(int rc);
    int64_t pgI64(int col) const;
    double pgDbl(int col) const;
    bool pgIsNull(int col) const;
    int pgColumns() const;
    void pgBind(int i, std::optional<std::string> v);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::unique_ptr<pg::Query> pg_;
    std::string err_;
    int code_ = 0;
};

class Database;

// Exclusive use of the connection while it lives.
// Keeps its Database alive, so a connection taken before a restore swapped the handle stays
// valid until it is released.
class Conn {
public:
    Conn(std::shared_ptr<Database> owner, std::unique_lock<std::mutex> lk, sqlite3* db,
         pg::Session* server = nullptr);
    Conn(Conn&& o) noexcept;
    Conn& operator=(Conn&&) = delete;
    ~Conn();
    // The SQLite handle; null on a server connection.
    sqlite3* raw() const { return db_; }
    // True on a PostgreSQL connection: the few statements whose dialects differ ask this.
    bool isServer() const { return server_ != nullptr; }

    template <class... A>
    Stmt query(std::string_view sql, A&&... args) {
        Stmt s = server_ ? Stmt(server_, sql) : Stmt(db_, sql);
        s.bindAll(std::forward<A>(args)...);
        return s;
    }

    // Runs a statement to completion; answers the number of changed rows.
    template <class... A>
    Result<int64_t> exec(std::string_view sql, A&&... args) {
        Stmt s = query(sql, std::forward<A>(args)...);
        while (s.step()) {
        }
        if (!s.ok()) return Err(s.error());
        return changes();
    }

    // Runs an INSERT; answers the new row's id.
    template <class... A>
    Result<int64_t> insert(std::string_view sql, A&&... args) {
        Stmt s = query(sql, std::forward<A>(args)...);
        while (s.step()) {
        }
        if (!s.ok()) return Err(s.error());
        return lastInsertId();
    }

    // Rows changed by the last statement, and the id of the last inserted row.
    int64_t changes() const;
    int64_t lastInsertId() const;

    // First column of the first row as an integer / number / text; nullopt when there is no
    // row or the value is NULL.
    template <class... A>
    Result<std::optional<int64_t>> queryInt(std::string_view sql, A&&... args) {
        Stmt s = query(sql, std::forward<A>(args)...);
        std::optional<int64_t> v;
        if (s.step() && !s.isNull(0)) v = s.i64(0);
        if (!s.ok()) return Err(s.error());
        return v;
    }
    template <class... A>
    Result<std::optional<double>> queryDouble(std::string_view sql, A&&... args) {
        Stmt s = query(sql, std::forward<A>(args)...);
        std::optional<double> v;
        if (s.step() && !s.isNull(0)) v = s.dbl(0);
        if (!s.ok()) return Err(s.error());
        return v;
    }
    template <class... A>
    Result<std::optional<std::string>> queryText(std::string_view sql, A&&... args) {
        Stmt s = query(sql, std::forward<A>(args)...);
        std::optional<std::string> v;
        if (s.step() && !s.isNull(0)) v = s.text(0);
        if (!s.ok()) return Err(s.error());
        return v;
    }

    // Runs several statements without parameters (schema text of our own only).
    Result<void> execScript(const std::string& sql);

    // Closes the database now, on the connection held here (Database::close for a holder):
    // later statements on it fail with "数据库已关闭".
    void closeDatabase();

private:
    // Declared first so it is released last: the lock lives in the Database.
    std::shared_ptr<Database> owner_;
    std::unique_lock<std::mutex> lk_;
    sqlite3* db_;
    pg::Session* server_ = nullptr;
};

// Begins in the constructor and rolls back in the destructor unless committed, so every early
// return leaves the database as it was. REQUIRES: the Conn outlives the Transaction.
class Transaction {
public:
    explicit Transaction(Conn& c);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    bool ok() const { return err_.empty(); }
    const std::string& error() const { return err_; }
    Result<void> commit();

private:
    Conn& c_;
    bool open_ = false;
    std::string err_;
};

struct OpenOptions {
    // Restored files come from outside: their schema must not run functions of ours.
    bool untrustedSchema = false;
    bool readOnly = false;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens (creating when missing) the file with busy time-out 8000 ms, WAL and foreign keys,
    // then pings it. The error is SQLite's own text.
    static Result<std::shared_ptr<Database>> Open(const std::string& path, OpenOptions opts = {});
    // Connects to a PostgreSQL server (a libpq connection string). The error is libpq's text.
    static Result<std::shared_ptr<Database>> OpenServer(const std::string& conninfo);
    ~Database();

    // The connection, held until the Conn is gone. A thread that already holds it and locks
    // again is a programming error: it is reported and the process stops.
    Conn lock();
    const std::string& path() const { return path_; }
    // Closes the connection now (waiting for a call that holds it); later lock()s see a closed
    // handle whose statements fail with "数据库已关闭".
    void close();

private:
    friend class Conn;
    Database() = default;
    // REQUIRES: mu_ is held.
    void closeHeld();
    std::mutex mu_;
    std::atomic<std::thread::id> holder_{};
    sqlite3* db_ = nullptr;
    pg::Session* server_ = nullptr;
    std::string path_;
};

}  // namespace hv
