// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

Result<std::vector<LogEntry>> App::ListLogs(LogFilter filter) { (void)filter; return Err("功能尚未完成"); }
std::vector<std::string> App::LogActionTypes() { return {}; }
SimpleResult App::CleanupLogs() { return {false, "功能尚未完成", 0, ""}; }
json App::GetLogInfo() { return {}; }
void App::cleanupLogs() {  }

}  // namespace hv

namespace hv {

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

}  // namespace hv
