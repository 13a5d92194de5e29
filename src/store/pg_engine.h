// The PostgreSQL side of the store's connection (libpq). Conn and Stmt (database.h) keep one
// interface for both engines and hand their work here when the Database was opened on a server:
// statements run with text parameters, one result at a time, and the text of each statement of
// ours is carried from SQLite's dialect to PostgreSQL's by translate(). Not thread safe: a
// Session is used only by the holder of its Database's lock.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct pg_conn;
struct pg_result;

namespace hv::pg {

// One statement of ours in PostgreSQL's dialect. The two dialects side by side:
//   SQLite                         PostgreSQL
//   ?  (numbered in order)         $1, $2, … (?NNN reuses its number: ?2 → $2)
//   a LIKE ?                       a ILIKE $n ESCAPE ''   (SQLite's LIKE ignores ASCII case and
//                                                          has no escape character; columns are
//                                                          C-collated, so ILIKE folds ASCII only)
//   a NOT LIKE ?                   a NOT ILIKE $n ESCAPE ''
// Quoted texts, quoted names and -- comments are copied as they are.
std::string translate(std::string_view sql);

// The translated text, and where each ILIKE whose pattern is a parameter stands: at run time one
// whose pattern holds no ASCII letter becomes LIKE (see Query::run).
struct Translated {
    std::string sql;
    struct LikeSite {
        size_t at;  // offset of "ILIKE" in sql
        int param;  // number of its pattern's parameter
    };
    std::vector<LikeSite> likes;
};
Translated translateStatement(std::string_view sql);

// A double as SQLite reads a REAL as text: 15 significant digits, a whole number with ".0"
// ("80.0", "1.0e+20"), "Inf"/"-Inf"; the server would print "80" and "1e+20".
std::string realText(double v);

// One open connection.
struct Session {
    pg_conn* conn = nullptr;
    // Rows changed by the last INSERT, UPDATE or DELETE (SQLite's changes(): a SELECT keeps it).
    int64_t changes = 0;
    // Set when a call found the connection gone (or the server said it is shutting down): the
    // next use of the session connects again first (revive).
    bool lost = false;
};

// The start of every failure caused by a lost connection to the server.
inline constexpr std::string_view kDisconnected = "与数据库服务器的连接已断开";
// The start of the failure of a write whose answer was lost with the connection and whose
// outcome could not be learnt afterwards: it may have been saved. Never followed by a retry of
// our own; the person looks at the list first. Operations show it without their usual
// "保存失败：" (see Fail).
inline constexpr std::string_view kOutcomeUnknown = "与数据库服务器的连接已断开，无法确认本次操作是否已保存";

// For tests: called with the connection's socket right after a COMMIT was sent, before its
// answer is read (to cut the connection there). Null in the program.
void setAfterCommitSent(std::function<void(int socket)> hook);

// Between calls: when the connection is gone (a call found it so, or its socket says the server
// closed it), connects again with the same settings. Never called inside a transaction: work
// begun on the old connection died with it and must not go on half-done on a new one. True when
// the session is usable.
bool revive(Session& s);

// Connects with a libpq connection string ("host=/tmp/x dbname=y user=z"). The error is libpq's
// text; the password never appears in it.
Result<Session*> connect(const std::string& conninfo);
void disconnect(Session* s);

// Runs statements without parameters (BEGIN, COMMIT, schema text of our own).
Result<void> execScript(Session& s, const std::string& sql);
// The id the last insert of this session gave (lastval()); 0 when none was given.
int64_t lastInsertId(Session& s);

// The SQLSTATE of a unique or primary-key refusal.
inline constexpr std::string_view kUniqueViolation = "23505";

// One statement: parameters bound as text (nullopt: NULL), run at the first step, its rows read
// one at a time.
class Query {
public:
    Query(Session* s, std::string_view sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void bind(int i, std::optional<std::string> value);
    // True while a row is available; false when done or failed (see error()/sqlstate()).
    bool step();
    void reset();
    const std::string& error() const { return err_; }
    const std::string& sqlstate() const { return state_; }

    bool isNull(int col) const;
    int64_t i64(int col) const;
    double dbl(int col) const;
    std::string text(int col) const;
    int columns() const;

private:
    bool run();
    void clear();
    Session* s_;
    Translated sql_;
    std::vector<std::optional<std::string>> params_;
    pg_result* res_ = nullptr;
    int row_ = -1, rows_ = 0;
    bool ran_ = false;
    std::string err_, state_;
};

}  // namespace hv::pg
