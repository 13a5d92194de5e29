#include "store/pg_engine.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "store/untranslated_messages.h"

namespace hv::pg {

namespace {

bool isWordChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// libpq's message without its trailing newline.
std::string messageOf(const char* m, const char* fallback) {
    std::string s = (m && *m) ? m : fallback;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Our texts are UTF-8, and dates and numbers are compared as SQLite compares them. Run on every
// new connection, the first and each one after a reconnect. No JIT: it compiles every statement
// that reads a whole table (every full list, every total) for 150–250 ms, more than such a
// statement takes to run here.
bool setUpSession(PGconn* conn) {
    PGresult* r = PQexec(conn, "SET client_encoding = 'UTF8'; SET standard_conforming_strings = on;"
                               " SET client_min_messages = error; SET jit = off");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
}

// A failure that means the connection is gone, or about to be: libpq lost it, the server refused
// it (class 08), or the server is shutting down or restarting (57P01–57P03).
bool isConnectionLoss(PGconn* conn, const char* sqlstate) {
    if (PQstatus(conn) != CONNECTION_OK) return true;
    if (!sqlstate) return false;
    const std::string_view st(sqlstate);
    return st.starts_with("08") || st == "57P01" || st == "57P02" || st == "57P03";
}

// The message of a call that failed because the connection is gone; libpq's own text (English)
// is not shown. Work that cannot have reached the disk (a transaction never committed, a read)
// is "not done"; a write whose answer was lost and whose outcome is not known says so.
std::string lostMessage(bool unknown) {
    return unknown ? std::string(kOutcomeUnknown) + "：请在服务器恢复后先刷新列表查看，确认没有保存再重新操作"
                   : std::string(kDisconnected) + "，本次操作未完成，请在服务器恢复后重试";
}

std::function<void(int)>& afterCommitSent() {
    static std::function<void(int)> hook;
    return hook;
}

// Two-key advisory locks in this class: a transaction of ours takes the one of its own id just
// before its COMMIT, so whoever asks about that id later can wait for it to end. (The schema's
// migration lock is a one-key lock: another space.)
constexpr int kCommitLockClass = 7262020;

// What a transaction about to commit leaves behind for finding out how it ended.
struct PendingCommit {
    bool noted = false;    // false: the server could not say (too old) — the outcome stays unknown
    std::string xid;       // "" when the transaction wrote nothing (no id was given to it)
    int backendPid = 0;    // the server process that runs it
};

// Notes the transaction's id and takes the lock of that id (held until it ends). An error when
// that failed: lost (COMMIT then never sent, nothing saved), or refused, which aborted the
// transaction (its COMMIT would only roll back).
Result<void> noteCommit(Session& s, PendingCommit& p) {
    p.backendPid = PQbackendPID(s.conn);
    if (PQserverVersion(s.conn) < 130000) return {};  // no pg_current_xact_id before 13
    const std::string sql = fmt::format(
        "SELECT x::text, pg_advisory_xact_lock({}, ((x::text::bigint % 4294967296) - 2147483648)::int4) "
        "FROM (SELECT pg_current_xact_id_if_assigned() AS x) s WHERE x IS NOT NULL",
        kCommitLockClass);
    PGresult* r = PQexec(s.conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    if (ok) {
        p.noted = true;
        if (PQntuples(r) == 1) p.xid = PQgetvalue(r, 0, 0);
    }
    std::string error = ok ? "" : messageOf(PQresultErrorMessage(r), "执行失败");
    PQclear(r);
    if (ok) return {};
    if (PQstatus(s.conn) != CONNECTION_OK) {
        s.lost = true;
        return Err(lostMessage(false));
    }
    return Err("未能提交：" + error);
}

// Runs one statement on the connection and answers the first column of its first row ("" for
// none), or nullopt when it failed.
std::optional<std::string> ask(PGconn* conn, const char* sql, std::vector<std::string> params) {
    std::vector<const char*> values;
    for (const auto& v : params) values.push_back(v.c_str());
    PGresult* r = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    std::optional<std::string> out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
        out = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
}

enum class Outcome { Committed, Aborted, Unknown };

// How a transaction whose COMMIT lost its answer ended, asked on a new connection: its lock is
// waited for (its server process may still be finishing the COMMIT), and when that process
// lingers — the server never heard the connection go — it is ended, which settles the
// transaction one way or the other, and waited for again. Then the server's record of the id
// tells. Leaves the session connected when it could be.
Outcome settleCutCommit(Session& s, const PendingCommit& p) {
    if (!p.noted) return Outcome::Unknown;
    if (p.xid.empty()) return Outcome::Aborted;  // it wrote nothing: nothing can have been saved
    PQreset(s.conn);
    if (PQstatus(s.conn) != CONNECTION_OK || !setUpSession(s.conn)) return Outcome::Unknown;
    const unsigned long long xid = std::strtoull(p.xid.c_str(), nullptr, 10);
    const std::string low = std::to_string(xid % 4294967296ULL);
    const std::string key = std::to_string(static_cast<long long>(xid % 4294967296ULL) - 2147483648LL);
    const std::string wait =
        fmt::format("SELECT pg_advisory_xact_lock_shared({}, $1::int4)::text", kCommitLockClass);
    auto waited = [&](const char* timeout) {
        if (!ask(s.conn, (std::string("SET lock_timeout = '") + timeout + "'").c_str(), {})) return false;
        const bool got = ask(s.conn, wait.c_str(), {key}).has_value();
        (void)ask(s.conn, "RESET lock_timeout", {});
        return got;
    };
    if (!waited("3s")) {
        (void)ask(s.conn,
                  "SELECT pg_terminate_backend(pid)::text FROM pg_stat_activity WHERE pid = $1::int4 "
                  "AND backend_xid::text = $2",
                  {std::to_string(p.backendPid), low});
        if (!waited("10s")) return Outcome::Unknown;
    }
    auto status = ask(s.conn, "SELECT pg_xact_status($1::xid8)", {p.xid});
    if (status == "committed") return Outcome::Committed;
    if (status == "aborted") return Outcome::Aborted;
    return Outcome::Unknown;
}

// COMMIT, and when its answer is lost with the connection, what became of the transaction.
Result<void> commit(Session& s) {
    if (s.lost) return Err(lostMessage(false));  // COMMIT never sent: the server rolled it back
    // A failed statement aborts the whole transaction here (SQLite goes on); its COMMIT would
    // answer success and roll back, so it is refused instead (the Transaction then rolls back).
    if (PQtransactionStatus(s.conn) == PQTRANS_INERROR) return Err("事务中有语句失败，未能提交");
    PendingCommit pending;
    if (auto noted = noteCommit(s, pending); !noted) return noted;
    const bool sent = PQsendQuery(s.conn, "COMMIT") == 1;
    if (!sent && PQstatus(s.conn) == CONNECTION_OK) return Err(messageOf(PQerrorMessage(s.conn), "提交失败"));
    if (sent && afterCommitSent()) afterCommitSent()(PQsocket(s.conn));
    // COMMIT's own answer means it committed, whatever the connection does afterwards. (A
    // transaction the server had aborted answers "ROLLBACK" instead.)
    bool committed = false;
    std::string error, state;
    if (sent) {
        while (PGresult* r = PQgetResult(s.conn)) {
            if (PQresultStatus(r) == PGRES_COMMAND_OK) {
                if (std::string_view(PQcmdStatus(r)).starts_with("COMMIT")) committed = true;
                else if (error.empty()) error = "事务中有语句失败，未能提交";
            } else if (error.empty()) {
                const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                state = code ? code : "";
                error = messageOf(PQresultErrorMessage(r), "提交失败");
            }
            PQclear(r);
        }
    }
    if (committed) {
        if (PQstatus(s.conn) != CONNECTION_OK) s.lost = true;
        return {};
    }
    if (sent && !isConnectionLoss(s.conn, state.empty() ? nullptr : state.c_str())) return Err(error);
    // Lost: the COMMIT (or part of it) may have reached the server before the connection went.
    s.lost = true;
    switch (settleCutCommit(s, pending)) {
        case Outcome::Committed:
            s.lost = false;
            s.changes = 0;
            return {};
        case Outcome::Aborted:
            // The new connection is fine, but this call stops here: the next one starts afresh.
            return Err(lostMessage(false));
        case Outcome::Unknown:
            break;
    }
    return Err(lostMessage(true));
}

// An INSERT, UPDATE or DELETE (our statements start with their verb).
bool isWrite(std::string_view sql) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    size_t end = i;
    while (end < sql.size() && isWordChar(sql[end])) ++end;
    const std::string_view verb = sql.substr(i, end - i);
    return sameWord(verb, "INSERT") || sameWord(verb, "UPDATE") || sameWord(verb, "DELETE");
}

}  // namespace

std::string translate(std::string_view sql) { return translateStatement(sql).sql; }

Translated translateStatement(std::string_view sql) {
    Translated t;
    std::string& out = t.sql;
    out.reserve(sql.size() + 16);
    int largest = 0;
    bool afterLike = false;  // the operand after LIKE is next
    size_t likeAt = 0;       // where that LIKE's ILIKE stands
    size_t i = 0;
    while (i < sql.size()) {
        const char ch = sql[i];
        if (ch == '\'' || ch == '"') {
            // A quoted text or name, a doubled quote inside it included.
            size_t end = i + 1;
            while (end < sql.size()) {
                if (sql[end] == ch) {
                    if (end + 1 < sql.size() && sql[end + 1] == ch) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            end = std::min(end + 1, sql.size());
            out.append(sql.substr(i, end - i));
            i = end;
            afterLike = false;
            continue;
        }
        if (ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t end = sql.find('\n', i);
            if (end == std::string_view::npos) end = sql.size();
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (ch == '?') {
            size_t end = i + 1;
            while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
            int n = end > i + 1 ? std::atoi(std::string(sql.substr(i + 1, end - i - 1)).c_str()) : ++largest;
            if (n > largest) largest = n;
            out += '$';
            out += std::to_string(n);
            if (afterLike) {
                out += " ESCAPE ''";
                t.likes.push_back({likeAt, n});
            }
            afterLike = false;
            i = end;
            continue;
        }
        if (isWordChar(ch) && (i == 0 || !isWordChar(sql[i - 1]))) {
            size_t end = i;
            while (end < sql.size() && isWordChar(sql[end])) ++end;
            std::string_view word = sql.substr(i, end - i);
            if (sameWord(word, "LIKE")) {
                likeAt = out.size();
                out += "ILIKE";
                afterLike = true;
            } else {
                out.append(word);
                afterLike = false;
            }
            i = end;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(ch))) afterLike = false;
        out += ch;
        ++i;
    }
    return t;
}

Result<Session*> connect(const std::string& conninfo) {
    // The failure text is mapped to our own words by what it says, so it stays untranslated.
    const UntranslatedMessages original;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (!conn) return Err("无法连接数据库服务器");
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string e = messageOf(PQerrorMessage(conn), "无法连接数据库服务器");
        PQfinish(conn);
        return Err(e);
    }
    if (!setUpSession(conn)) {
        std::string e = messageOf(PQerrorMessage(conn), "设置连接失败");
        PQfinish(conn);
        return Err(e);
    }
    auto* s = new Session;
    s->conn = conn;
    return s;
}

void disconnect(Session* s) {
    if (!s) return;
    if (s->conn) PQfinish(s->conn);
    delete s;
}

bool revive(Session& s) {
    if (!s.conn) return false;
    if (!s.lost && PQstatus(s.conn) == CONNECTION_OK) {
        // Between calls nothing is due from the server, so anything its socket holds is its
        // goodbye (a shutdown notice, the closed connection): reading it marks the connection
        // bad without waiting. libpq's socket never blocks here.
        if (PQtransactionStatus(s.conn) != PQTRANS_IDLE) return true;
        if (PQconsumeInput(s.conn) && PQstatus(s.conn) == CONNECTION_OK) return true;
    }
    // PQreset connects again with the very settings of the first connection; statements carry
    // no server-side state of ours (no prepared statements), so only the session settings are
    // made again.
    PQreset(s.conn);
    if (PQstatus(s.conn) != CONNECTION_OK || !setUpSession(s.conn)) {
        s.lost = true;
        return false;
    }
    s.lost = false;
    s.changes = 0;
    return true;
}

void setAfterCommitSent(std::function<void(int)> hook) { afterCommitSent() = std::move(hook); }

Result<void> execScript(Session& s, const std::string& sql) {
    if (sql == "COMMIT") return commit(s);
    if (s.lost) return Err(lostMessage(false));
    PGresult* r = PQexec(s.conn, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    std::string e;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        if (isConnectionLoss(s.conn, r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr)) {
            s.lost = true;
            e = lostMessage(false);
        } else {
            e = messageOf(PQresultErrorMessage(r), "执行失败");
        }
    }
    PQclear(r);
    if (!e.empty()) return Err(e);
    return {};
}

int64_t lastInsertId(Session& s) {
    // lastval() fails in a session that has given no id yet; inside a transaction that failure
    // would abort it, so it runs under a savepoint of its own.
    const bool inTx = PQtransactionStatus(s.conn) == PQTRANS_INTRANS;
    if (inTx) (void)execScript(s, "SAVEPOINT hv_lastval");
    PGresult* r = PQexec(s.conn, "SELECT lastval()");
    int64_t id = 0;
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    if (ok) id = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    if (inTx) (void)execScript(s, ok ? "RELEASE SAVEPOINT hv_lastval" : "ROLLBACK TO SAVEPOINT hv_lastval");
    return id;
}

Query::Query(Session* s, std::string_view sql) : s_(s), sql_(translateStatement(sql)) {
    if (!s_ || !s_->conn) err_ = "数据库已关闭";
    // A connection lost earlier in this call stays lost until the next call reconnects.
    else if (s_->lost) err_ = lostMessage(false);
}

Query::~Query() { clear(); }

void Query::clear() {
    if (res_) PQclear(res_);
    res_ = nullptr;
    row_ = -1;
    rows_ = 0;
    ran_ = false;
}

void Query::bind(int i, std::optional<std::string> value) {
    if (i < 1) return;
    if (params_.size() < static_cast<size_t>(i)) params_.resize(static_cast<size_t>(i));
    params_[static_cast<size_t>(i) - 1] = std::move(value);
}

bool Query::run() {
    ran_ = true;
    std::vector<const char*> values;
    values.reserve(params_.size());
    for (const auto& p : params_) values.push_back(p ? p->c_str() : nullptr);
    // Under the C collation ILIKE folds ASCII letters only, so a pattern without one (a Chinese
    // keyword, a number) matches exactly the texts LIKE matches — and LIKE reads them bytewise
    // instead of lowering every text first, a third of the time on a keyword search.
    const std::string* text = &sql_.sql;
    std::string chosen;
    for (const auto& like : sql_.likes) {
        const size_t n = static_cast<size_t>(like.param);
        if (n > params_.size() || !params_[n - 1]) continue;
        const std::string& pattern = *params_[n - 1];
        if (std::any_of(pattern.begin(), pattern.end(),
                        [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }))
            continue;
        if (chosen.empty()) chosen = sql_.sql;
        chosen.replace(like.at, 5, " LIKE");
        text = &chosen;
    }
    const bool autocommit = PQtransactionStatus(s_->conn) == PQTRANS_IDLE;
    res_ = PQexecParams(s_->conn, text->c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                        nullptr, 0);
    const ExecStatusType st = PQresultStatus(res_);
    if (st == PGRES_TUPLES_OK) {
        rows_ = PQntuples(res_);
        return true;
    }
    if (st == PGRES_COMMAND_OK) {
        // INSERT, UPDATE and DELETE answer how many rows they changed; other commands leave it.
        const char* n = PQcmdTuples(res_);
        if (n && *n) s_->changes = std::strtoll(n, nullptr, 10);
        return true;
    }
    const char* state = res_ ? PQresultErrorField(res_, PG_DIAG_SQLSTATE) : nullptr;
    state_ = state ? state : "";
    if (isConnectionLoss(s_->conn, state)) {
        s_->lost = true;
        // A write outside a transaction commits by itself: its answer lost, it may have been saved.
        err_ = lostMessage(autocommit && isWrite(sql_.sql));
    } else {
        // The message alone, as SQLite gives it: libpq's whole text adds the severity, the line of
        // the statement and where a function raised it.
        const char* primary = res_ ? PQresultErrorField(res_, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        err_ = messageOf(primary ? primary : res_ ? PQresultErrorMessage(res_) : PQerrorMessage(s_->conn), "执行失败");
    }
    return false;
}

bool Query::step() {
    if (!err_.empty()) return false;
    if (!ran_ && !run()) return false;
    if (row_ + 1 >= rows_) {
        row_ = rows_;
        return false;
    }
    ++row_;
    return true;
}

void Query::reset() {
    clear();
    params_.clear();
}

bool Query::isNull(int col) const {
    if (!res_ || row_ < 0 || row_ >= rows_ || col < 0 || col >= PQnfields(res_)) return true;
    return PQgetisnull(res_, row_, col) != 0;
}

// SQLite answers 0 for a NULL read as a number and truncates a real read as an integer; a
// PostgreSQL boolean ("t"/"f") reads as SQLite's 1/0.
int64_t Query::i64(int col) const {
    if (isNull(col)) return 0;
    const char* v = PQgetvalue(res_, row_, col);
    if (std::strcmp(v, "t") == 0) return 1;
    if (std::strcmp(v, "f") == 0) return 0;
    if (std::strpbrk(v, ".eE")) return static_cast<int64_t>(std::strtod(v, nullptr));
    return std::strtoll(v, nullptr, 10);
}

double Query::dbl(int col) const {
    if (isNull(col)) return 0;
    const char* v = PQgetvalue(res_, row_, col);
    if (std::strcmp(v, "t") == 0) return 1;
    if (std::strcmp(v, "f") == 0) return 0;
    return std::strtod(v, nullptr);
}

std::string realText(double v) {
    if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
    if (v == 0) return "0.0";  // -0.0 as well
    std::string t = fmt::format("{:.15g}", v);
    if (t.find_first_of(".en") != std::string::npos) {
        if (const size_t e = t.find('e'); e != std::string::npos && t.find('.') == std::string::npos) t.insert(e, ".0");
        return t;
    }
    return t + ".0";
}

std::string Query::text(int col) const {
    if (isNull(col)) return {};
    // A double precision column (oid 701) reads as SQLite reads a REAL as text.
    if (PQftype(res_, col) == 701) return realText(std::strtod(PQgetvalue(res_, row_, col), nullptr));
    return std::string(PQgetvalue(res_, row_, col), static_cast<size_t>(PQgetlength(res_, row_, col)));
}

int Query::columns() const {
    if (!err_.empty()) return 0;
    // SQLite knows a statement's columns before it runs; here the statement runs first.
    if (!ran_) const_cast<Query*>(this)->run();
    return res_ ? PQnfields(res_) : 0;
}

}  // namespace hv::pg
