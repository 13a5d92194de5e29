#include "store/database.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "store/pg_engine.h"

namespace hv {

namespace {
constexpr const char* kClosed = "数据库已关闭";

// A second lock on the same thread would wait for itself forever; say where it happened.
void refuseNestedLock(const std::atomic<std::thread::id>& holder) {
    if (holder.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    std::fputs("内部错误：同一线程重复锁定数据库连接\n", stderr);
    std::abort();
}
}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    if (!db_) {
        err_ = kClosed;
        return;
    }
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) fail(rc);
}

Stmt::Stmt(pg::Session* server, std::string_view sql) : pg_(std::make_unique<pg::Query>(server, sql)) {
    err_ = pg_->error();
}

Stmt::Stmt(Stmt&& o) noexcept
    : db_(o.db_), st_(o.st_), pg_(std::move(o.pg_)), err_(std::move(o.err_)), code_(o.code_) {
    o.st_ = nullptr;
}

int64_t Stmt::pgI64(int col) const { return pg_->i64(col); }
double Stmt::pgDbl(int col) const { return pg_->dbl(col); }
bool Stmt::pgIsNull(int col) const { return pg_->isNull(col); }
int Stmt::pgColumns() const { return pg_->columns(); }
void Stmt::pgBind(int i, std::optional<std::string> v) {
    if (ok()) pg_->bind(i, std::move(v));
}

Stmt::~Stmt() {
    if (st_) sqlite3_finalize(st_);
}

void Stmt::fail(int rc) {
    if (!err_.empty()) return;
    const char* m = db_ ? sqlite3_errmsg(db_) : nullptr;
    err_ = (m && *m) ? m : sqlite3_errstr(rc);
    const int extended = db_ ? sqlite3_extended_errcode(db_) : rc;
    // The connection's code belongs to its last call; it names this failure when its primary
    // code is the one this call answered.
    code_ = (extended & 0xff) == (rc & 0xff) ? extended : rc;
}

bool Stmt::isUniqueViolation() const {
    return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

void Stmt::bindRef(int i, const std::string& v) {
    if (pg_) return pgBind(i, v);
    if (st_ && ok()) {
        if (int rc = sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8); rc != SQLITE_OK)
            fail(rc);
    }
}

Stmt& Stmt::reset() {
    if (pg_) pg_->reset();
    if (st_) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    return *this;
}

bool Stmt::run() {
    while (step()) {
    }
    return ok();
}

void Stmt::bindOne(int i, std::nullptr_t) {
    if (pg_) return pgBind(i, std::nullopt);
    if (st_ && ok()) {
        if (int rc = sqlite3_bind_null(st_, i); rc != SQLITE_OK) fail(rc);
    }
}
void Stmt::bindOne(int i, double v) {
    if (pg_) {
        // The shortest text that reads back as the same double: the server stores what SQLite would.
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        return pgBind(i, std::string(buf, end));
    }
    if (st_ && ok()) {
        if (int rc = sqlite3_bind_double(st_, i, v); rc != SQLITE_OK) fail(rc);
    }
}
void Stmt::bindOne(int i, std::string_view v) {
    if (pg_) return pgBind(i, std::string(v));
    if (st_ && ok()) {
        if (int rc = sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8); rc != SQLITE_OK)
            fail(rc);
    }
}
// bytea travels as text in its hex form: \x and two hex digits a byte (the server's default
// output, and an input it always reads).
void Stmt::bindBlob(int i, std::string_view bytes) {
    if (pg_) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex = "\\x";
        hex.reserve(2 + bytes.size() * 2);
        for (unsigned char b : bytes) {
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        return pgBind(i, std::move(hex));
    }
    if (st_ && ok()) {
        if (int rc = sqlite3_bind_blob64(st_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT); rc != SQLITE_OK)
            fail(rc);
    }
}

void Stmt::bindInt(int i, int64_t v) {
    if (pg_) return pgBind(i, std::to_string(v));
    if (st_ && ok()) {
        if (int rc = sqlite3_bind_int64(st_, i, v); rc != SQLITE_OK) fail(rc);
    }
}

bool Stmt::step() {
    if (pg_) {
        if (!ok()) return false;
        if (pg_->step()) return true;
        if (!pg_->error().empty()) {
            err_ = pg_->error();
            // The unique refusal keeps SQLite's code, so callers tell it apart the same way.
            code_ = pg_->sqlstate() == pg::kUniqueViolation ? SQLITE_CONSTRAINT_UNIQUE : SQLITE_ERROR;
        }
        return false;
    }
    if (!st_ || !ok()) return false;
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail(rc);
    return false;
}

std::string Stmt::text(int col) const {
    if (pg_) return pg_->text(col);
    const unsigned char* p = sqlite3_column_text(st_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

std::string Stmt::blob(int col) const {
    if (pg_) {
        const std::string hex = pg_->text(col);
        if (hex.size() < 2 || hex.compare(0, 2, "\\x") != 0) return hex;
        auto digit = [](char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
        std::string out;
        out.reserve((hex.size() - 2) / 2);
        for (size_t k = 2; k + 1 < hex.size(); k += 2)
            out += static_cast<char>(digit(hex[k]) * 16 + digit(hex[k + 1]));
        return out;
    }
    const void* p = sqlite3_column_blob(st_, col);
    if (!p) return {};
    return std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

int Stmt::valueType(int col) const {
    if (pg_) return pgIsNull(col) ? SQLITE_NULL : SQLITE_TEXT;
    return sqlite3_column_type(st_, col);
}

Conn::Conn(std::shared_ptr<Database> owner, std::unique_lock<std::mutex> lk, sqlite3* db, pg::Session* server)
    : owner_(std::move(owner)), lk_(std::move(lk)), db_(db), server_(server) {
    if (owner_) owner_->holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

Conn::Conn(Conn&& o) noexcept
    : owner_(std::move(o.owner_)), lk_(std::move(o.lk_)), db_(o.db_), server_(o.server_) {}

int64_t Conn::changes() const {
    if (server_) return server_->changes;
    return db_ ? static_cast<int64_t>(sqlite3_changes64(db_)) : 0;
}

int64_t Conn::lastInsertId() const {
    if (server_) return pg::lastInsertId(*server_);
    return db_ ? static_cast<int64_t>(sqlite3_last_insert_rowid(db_)) : 0;
}

Conn::~Conn() {
    if (owner_ && lk_.owns_lock()) owner_->holder_.store(std::thread::id(), std::memory_order_relaxed);
}

void Conn::closeDatabase() {
    if (owner_) owner_->closeHeld();
    db_ = nullptr;
    server_ = nullptr;
}

Result<void> Conn::execScript(const std::string& sql) {
    if (server_) return pg::execScript(*server_, sql);
    if (!db_) return Err(kClosed);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string e = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return Err(e);
    }
    return {};
}

Transaction::Transaction(Conn& c) : c_(c) {
    // SQLite: BEGIN IMMEDIATE takes the write lock at once, so two writers never both read first.
    // PostgreSQL: BEGIN (rows are locked as they are written; unique keys refuse a lost race).
    auto r = c_.execScript(c_.isServer() ? "BEGIN" : "BEGIN IMMEDIATE");
    if (r) open_ = true;
    else err_ = r.error();
}

Transaction::~Transaction() {
    if (open_) (void)c_.execScript("ROLLBACK");
}

Result<void> Transaction::commit() {
    if (!open_) return Err(err_.empty() ? "事务未开始" : err_);
    auto r = c_.execScript("COMMIT");
    if (!r) return r;  // still open: the destructor rolls back
    open_ = false;
    return {};
}

Result<std::shared_ptr<Database>> Database::Open(const std::string& path, OpenOptions opts) {
    std::shared_ptr<Database> d(new Database());
    d->path_ = path;
    int flags = (opts.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &d->db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string e = d->db_ ? sqlite3_errmsg(d->db_) : sqlite3_errstr(rc);
        if (d->db_) sqlite3_close(d->db_);
        d->db_ = nullptr;
        return Err(e);
    }
    sqlite3_extended_result_codes(d->db_, 0);
    sqlite3_busy_timeout(d->db_, 8000);
    if (opts.untrustedSchema) sqlite3_db_config(d->db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    auto c = d->lock();
    if (opts.untrustedSchema) {
        if (auto r = c.execScript("PRAGMA trusted_schema=OFF"); !r) return Err(r.error());
    }
    if (!opts.readOnly) {
        if (auto r = c.execScript("PRAGMA journal_mode=WAL"); !r) return Err(r.error());
    }
    if (auto r = c.execScript("PRAGMA foreign_keys=ON"); !r) return Err(r.error());
    // The ping: reading the schema fails here for a file that is not a database.
    if (auto r = c.queryInt("SELECT COUNT(1) FROM sqlite_master"); !r) return Err(r.error());
    return d;
}

Result<std::shared_ptr<Database>> Database::OpenServer(const std::string& conninfo) {
    auto session = pg::connect(conninfo);
    if (!session) return Err(session.error());
    std::shared_ptr<Database> d(new Database());
    d->server_ = *session;
    return d;
}

Database::~Database() { close(); }

Conn Database::lock() {
    refuseNestedLock(holder_);
    std::unique_lock lk(mu_);
    // Each call starts on a live connection when the server can be reached: one lost since the
    // last call (the server restarted, the network dropped) is made again here, never midway
    // through a call. When it cannot be, the call's statements fail with the lost-connection
    // message and the next call tries again.
    if (server_) (void)pg::revive(*server_);
    return Conn(shared_from_this(), std::move(lk), db_, server_);
}

void Database::close() {
    refuseNestedLock(holder_);
    std::lock_guard lk(mu_);
    closeHeld();
}

void Database::closeHeld() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    if (server_) {
        pg::disconnect(server_);
        server_ = nullptr;
    }
}

}  // namespace hv
