// The operation log: writing rows, trimming to the retention period, and the administrators'
// search over it.
#include <fmt/format.h>

#include "app/app.h"
#include "core/text.h"

namespace hv {

namespace {

constexpr int64_t kDefaultLogLimit = 1000;

// The moment `months` calendar months before now, same day and time of day; a day the
// target month lacks rolls into the following month (31 May less 3 months is 3 March).
std::string retentionCutoff(long long months) {
    LocalTime t = ClockNow();
    t.month -= static_cast<int>(months);
    return FormatDateTime(NormaliseLocal(t));
}

// Retention months from the settings, capped so the calendar arithmetic cannot overflow on a
// value stored by hand.
long long retentionMonths(const Store& s) {
    long long m = s.GetSettingInt("log_retention_months", 3);
    return m > 12000 ? 12000 : m;
}

// A retention below one month (only possible in a database edited by hand or written by an
// older version) would put the cut-off at now or later and wipe the whole log; such a value
// keeps everything instead.
bool keepsEverything(long long months) { return months < 1; }

}  // namespace

void App::audit(const std::string& actionType, const std::string& content, const std::string& result,
                const std::string& operatorName) {
    if (ensureReady()) return;
    auto d = db();
    if (!d) return;
    std::string op = operatorName;
    if (op.empty()) op = this->operatorName();
    auto c = d->lock();
    (void)c.exec("INSERT INTO logs(created_at, operator, action_type, content, result) VALUES(?,?,?,?,?)", Now(), op,
                 actionType, content, result);
}

void App::cleanupLogs() {
    if (ensureReady()) return;
    auto d = db();
    if (!d) return;
    const long long months = retentionMonths(store_);
    if (keepsEverything(months)) return;
    const std::string cutoff = retentionCutoff(months);
    auto c = d->lock();
    (void)c.exec("DELETE FROM logs WHERE created_at < ?", cutoff);
}

SimpleResult App::CleanupLogs() {
    if (auto why = requireAdmin()) return {false, *why, 0, ""};
    auto d = db();
    if (!d) return {false, "清理失败：数据库未打开", 0, ""};
    const long long months = retentionMonths(store_);
    int64_t removed = 0;
    if (!keepsEverything(months)) {
        const std::string cutoff = retentionCutoff(months);
        auto c = d->lock();
        auto r = c.exec("DELETE FROM logs WHERE created_at < ?", cutoff);
        if (!r) return {false, "清理失败：" + r.error(), 0, ""};
        removed = *r;
    }
    audit("删除", fmt::format("清理超过 {} 个月的操作日志 {} 条", months, removed));
    return {true, fmt::format("已清理 {} 条超期日志", removed), 0, ""};
}

Result<std::vector<LogEntry>> App::ListLogs(LogFilter filter) {
    if (auto why = requireAdmin()) return Err(*why);
    auto d = db();
    if (!d) return Err("数据库未打开");

    std::string sql = "SELECT id, created_at, operator, action_type, content, result FROM logs WHERE 1=1";
    std::vector<std::string> values;
    if (!filter.from.empty()) {
        sql += " AND created_at >= ?";
        values.push_back(filter.from + " 00:00:00");
    }
    if (!filter.to.empty()) {
        sql += " AND created_at <= ?";
        values.push_back(filter.to + " 23:59:59");
    }
    if (!filter.actionType.empty() && filter.actionType != "全部") {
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
    sql += fmt::format(" LIMIT {}", filter.limit > 0 ? filter.limit : kDefaultLogLimit);

    auto c = d->lock();
    Stmt s = c.query(sql);
    for (size_t i = 0; i < values.size(); ++i) s.bindOne(static_cast<int>(i + 1), values[i]);
    std::vector<LogEntry> out;
    while (s.step()) out.push_back(LogEntry{s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    if (!s.ok()) return Err(s.error());
    return out;
}

std::vector<std::string> App::LogActionTypes() { return {"登录", "新增", "修改", "删除", "导出", "导入"}; }

json App::GetLogInfo() {
    json info = json::object();
    info["total"] = 0;
    info["oldest"] = "";
    info["retentionMonths"] = store_.GetSettingInt("log_retention_months", 3);
    if (ensureReady()) return info;
    auto d = db();
    if (!d) return info;
    auto c = d->lock();
    if (auto n = c.queryInt("SELECT COUNT(1) FROM logs"); n && *n) info["total"] = **n;
    if (auto o = c.queryText("SELECT MIN(created_at) FROM logs"); o && *o) info["oldest"] = **o;
    return info;
}

}  // namespace hv
