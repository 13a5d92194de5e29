/*
 * Writes, trims, searches and counts the operation log. The list and the paged view both turn
 * their filter into one WHERE text plus the values it binds, and the page's total reuses that same
 * pair, so rows and total follow the same conditions. Searches report their errors to the caller,
 * whereas writing a row and the two summary figures swallow them.
 */
#include "app/logs_rows.h"

#include <fmt/format.h>

#include "app/rows.h"
#include "core/keyword.h"
#include "core/text.h"
#include "core/vocab.h"
#include "store/host_name.h"

namespace hv {

namespace {

// Used both to build the SELECT list and to read the rows back, so a column is added in one place.
const RowLayout<LogEntry> kLogColumns = {
    {"id", "id"},
    {"createdAt", "created_at"},
    {"operator", "operator"},
    {"actionType", "action_type"},
    {"content", "content"},
    {"result", "result"},
    {"hostName", "host_name"},
};

}  // namespace

void writeLog(Conn& c, const std::string& createdAt, const std::string& operatorName, const std::string& actionType,
              const std::string& content, const std::string& result) {
    (void)c.exec("INSERT INTO logs(created_at, operator, action_type, content, result, host_name) VALUES(?,?,?,?,?,?)",
                 createdAt, operatorName, actionType, content, result, ThisHostName());
}

// The comparison is strict, so a row stamped exactly at the cut-off stays. It compares text, so
// the cut-off must have the same year-first format as the stored stamps.
Result<int64_t> deleteLogsBefore(Conn& c, const std::string& cutoff) {
    return c.exec("DELETE FROM logs WHERE created_at < ?", cutoff);
}

namespace {

// The filter's conditions after "FROM logs", with the values they bind in order.
struct LogConditions {
    // The n-th question mark in this text takes values[n - 1], so a condition and its value must
    // be added together.
    std::string where;
    std::vector<std::string> values;
};

Result<LogConditions> logConditions(const LogFilter& filter) {
    // The length is checked on the trimmed text, the same form that is searched below, so
    // surrounding blanks do not count against it.
    for (const auto& text : {filter.keyword, filter.operator_}) {
        if (auto tooLong = keywordTooLong(Trim(text))) return Err(*tooLong);
    }
    // The always-true start lets every later condition begin with AND, whichever of them are
    // present.
    LogConditions out{" WHERE 1=1", {}};
    // The bounds cover whole days: from and to both 2024-05-01 match stamps from 00:00:00 to
    // 23:59:59 of that day. Either end may be left empty.
    if (!filter.from.empty()) {
        out.where += " AND created_at >= ?";
        out.values.push_back(filter.from + " 00:00:00");
    }
    if (!filter.to.empty()) {
        out.where += " AND created_at <= ?";
        out.values.push_back(filter.to + " 23:59:59");
    }
    if (!filter.actionType.empty() && filter.actionType != vocab::kAll) {
        out.where += " AND action_type = ?";
        out.values.push_back(filter.actionType);
    }
    if (auto op = Trim(filter.operator_); !op.empty()) {
        out.where += " AND operator LIKE ?";
        out.values.push_back("%" + op + "%");
    }
    if (auto kw = Trim(filter.keyword); !kw.empty()) {
        out.where += " AND content LIKE ?";
        out.values.push_back("%" + kw + "%");
    }
    return out;
}

// Bind positions start at 1 while the vector starts at 0, hence i + 1.
Stmt bound(Conn& c, const std::string& sql, const std::vector<std::string>& values) {
    Stmt s = c.query(sql);
    for (size_t i = 0; i < values.size(); ++i) s.bindOne(static_cast<int>(i + 1), values[i]);
    return s;
}

}  // namespace

Result<std::vector<LogEntry>> listLogs(Conn& c, const LogFilter& filter, int64_t limit) {
    const auto cond = HV_TRY(logConditions(filter));
    // The limit is a number of our own formatting, never text from the request.
    Stmt s = bound(c, fmt::format("SELECT {} FROM logs{} ORDER BY id DESC LIMIT {}", kLogColumns.select(), cond.where, limit),
                   cond.values);
    return readRows(s, kLogColumns);
}

Result<LogPage> pageLogs(Conn& c, const LogPageQuery& q) {
    const auto cond = HV_TRY(logConditions(q));
    LogPage page;
    {
        // Offset and limit are numbers of our own formatting, never text from the request.
        Stmt s = bound(c,
                       fmt::format("SELECT {} FROM logs{} ORDER BY id DESC LIMIT {} OFFSET {}", kLogColumns.select(),
                                   cond.where, q.limit, q.offset),
                       cond.values);
        // The rows are read inside their own block so that this statement is gone before the count
        // runs on the same connection.
        page.rows = HV_TRY(readRows(s, kLogColumns));
    }
    if (!q.withTotals) return page;
    // The count leaves out limit and offset. With 130 matches, offset 100 and limit 50, the page
    // holds 30 rows and the total is 130.
    Stmt s = bound(c, "SELECT COUNT(1) FROM logs" + cond.where, cond.values);
    if (s.step()) page.total = s.i64(0);
    if (!s.ok()) return Err(s.error());
    return page;
}

int64_t countLogs(Conn& c) {
    auto n = c.queryInt("SELECT COUNT(1) FROM logs");
    // Two layers are tested: whether the query succeeded, then whether it gave a value.
    return n && *n ? **n : 0;
}

std::string oldestLog(Conn& c) {
    // MIN over an empty table yields NULL rather than no row, which the inner test below turns
    // into "".
    auto o = c.queryText("SELECT MIN(created_at) FROM logs");
    return o && *o ? **o : std::string();
}

}  // namespace hv
