#include "app/logs_rows.h"

#include <fmt/format.h>

#include "app/rows.h"
#include "core/keyword.h"
#include "core/text.h"
#include "core/vocab.h"

namespace hv {

namespace {

const RowLayout<LogEntry> kLogColumns = {
    {"id", "id"},
    {"createdAt", "created_at"},
    {"operator", "operator"},
    {"actionType", "action_type"},
    {"content", "content"},
    {"result", "result"},
};

}  // namespace

void writeLog(Conn& c, const std::string& createdAt, const std::string& operatorName, const std::string& actionType,
              const std::string& content, const std::string& result) {
    (void)c.exec("INSERT INTO logs(created_at, operator, action_type, content, result) VALUES(?,?,?,?,?)", createdAt,
                 operatorName, actionType, content, result);
}

Result<int64_t> deleteLogsBefore(Conn& c, const std::string& cutoff) {
    return c.exec("DELETE FROM logs WHERE created_at < ?", cutoff);
}

Result<std::vector<LogEntry>> listLogs(Conn& c, const LogFilter& filter, int64_t limit) {
    for (const auto& text : {filter.keyword, filter.operator_}) {
        if (auto tooLong = keywordTooLong(Trim(text))) return Err(*tooLong);
    }
    std::string sql = "SELECT " + kLogColumns.select() + " FROM logs WHERE 1=1";
    std::vector<std::string> values;
    if (!filter.from.empty()) {
        sql += " AND created_at >= ?";
        values.push_back(filter.from + " 00:00:00");
    }
    if (!filter.to.empty()) {
        sql += " AND created_at <= ?";
        values.push_back(filter.to + " 23:59:59");
    }
    if (!filter.actionType.empty() && filter.actionType != vocab::kAll) {
        sql += " AND action_type = ?";
        values.push_back(filter.actionType);
    }
    if (auto op = Trim(filter.operator_); !op.empty()) {
        sql += " AND operator LIKE ?";
        values.push_back("%" + op + "%");
    }
    if (auto kw = Trim(filter.keyword); !kw.empty()) {
        sql += " AND content LIKE ?";
        values.push_back("%" + kw + "%");
    }
    sql += " ORDER BY id DESC";
    // The limit is a number of our own formatting, never text from the request.
    sql += fmt::format(" LIMIT {}", limit);

    Stmt s = c.query(sql);
    for (size_t i = 0; i < values.size(); ++i) s.bindOne(static_cast<int>(i + 1), values[i]);
    return readRows(s, kLogColumns);
}

int64_t countLogs(Conn& c) {
    auto n = c.queryInt("SELECT COUNT(1) FROM logs");
    return n && *n ? **n : 0;
}

std::string oldestLog(Conn& c) {
    auto o = c.queryText("SELECT MIN(created_at) FROM logs");
    return o && *o ? **o : std::string();
}

}  // namespace hv
