// The operation log: writing rows, trimming to the retention period, and the administrators'
// search over it.
#include <fmt/format.h>

#include "app/app.h"
#include "app/logs_rows.h"
#include "app/paging.h"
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
long long retentionMonths(Conn& c) {
    long long m = readSettingInt(c, kLogRetentionKey);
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
    auto c = lockDb();
    if (c) audit(*c, actionType, content, result, operatorName);
}

void App::audit(Conn& c, const std::string& actionType, const std::string& content, const std::string& result,
                const std::string& operatorName) {
    if (ensureReady()) return;
    writeLog(c, Now(), operatorName.empty() ? this->operatorName() : operatorName, actionType, content, result);
}

void App::cleanupLogs() {
    if (ensureReady()) return;
    auto c = lockDb();
    if (!c) return;
    const long long months = retentionMonths(*c);
    if (keepsEverything(months)) return;
    (void)deleteLogsBefore(*c, retentionCutoff(months));
}

SimpleResult App::CleanupLogs() {
    if (auto why = requireAdmin()) return Fail(*why);
    auto c = lockDb();
    if (!c) return Fail("清理失败：" + c.error());
    const long long months = retentionMonths(*c);
    int64_t removed = 0;
    if (!keepsEverything(months)) {
        auto r = deleteLogsBefore(*c, retentionCutoff(months));
        if (!r) return Fail("清理失败：" + r.error());
        removed = *r;
    }
    audit(*c, "删除", fmt::format("清理超过 {} 个月的操作日志 {} 条", months, removed));
    return Done(fmt::format("已清理 {} 条超期日志", removed));
}

Result<std::vector<LogEntry>> App::ListLogs(LogFilter filter) {
    if (auto why = requireAdmin()) return Err(*why);
    auto c = HV_TRY(lockDb());
    return listLogs(c, filter, filter.limit > 0 ? filter.limit : kDefaultLogLimit);
}

Result<LogPage> App::PageLogs(LogPageQuery q) {
    if (auto why = requireAdmin()) return Err(*why);
    if (auto refused = pageRefusal(q.offset, q.limit)) return Err(*refused);
    auto c = HV_TRY(lockDb());
    return pageLogs(c, q);
}

std::vector<std::string> App::LogActionTypes() { return {"登录", "新增", "修改", "删除", "导出", "导入"}; }

// A free object rather than a record: the log screen shows these three figures as they come, and
// the retention is answered even while the store is not ready (total 0, oldest "").
json App::GetLogInfo() {
    json info = json::object();
    info["total"] = 0;
    info["oldest"] = "";
    info["retentionMonths"] = store_.GetSettingInt(kLogRetentionKey);
    if (ensureReady()) return info;
    auto c = lockDb();
    if (!c) return info;
    info["total"] = countLogs(*c);
    info["oldest"] = oldestLog(*c);
    return info;
}

}  // namespace hv
