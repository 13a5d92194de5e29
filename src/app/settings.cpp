// The two system parameters: the reminder look-ahead and the log retention.
#include <string>

#include "app/app.h"

namespace hv {

Settings App::GetSettings() {
    return Settings{store_.GetSettingInt("reminder_days", 7), store_.GetSettingInt("log_retention_months", 3)};
}

int64_t App::GetReminderDays() { return store_.GetSettingInt("reminder_days", 7); }

SimpleResult App::SaveSettings(Settings s) {
    if (auto why = requireAdmin()) return {false, *why, 0, ""};
    if (s.reminderDays < 0 || s.reminderDays > 90) return {false, "提醒天数需在 0-90 之间", 0, ""};
    // Below one month the clean-up's cut-off would be now or later and empty the whole log.
    if (s.logRetentionMonths < 1) return {false, "日志保留月数至少 1 个月", 0, ""};
    auto d = db();
    if (!d) return {false, "保存失败：数据库未打开", 0, ""};
    {
        // Both values or neither: the settings writes run on this same connection, inside the
        // transaction.
        auto c = d->lock();
        Transaction tx(c);
        if (!tx.ok()) return {false, "保存失败：" + tx.error(), 0, ""};
        if (auto r = store_.SetSetting("reminder_days", std::to_string(s.reminderDays)); !r)
            return {false, "保存失败：" + r.error(), 0, ""};
        if (auto r = store_.SetSetting("log_retention_months", std::to_string(s.logRetentionMonths)); !r)
            return {false, "保存失败：" + r.error(), 0, ""};
        if (auto r = tx.commit(); !r) return {false, "保存失败：" + r.error(), 0, ""};
    }
    audit("修改", "更新系统参数");
    return {true, "设置已保存", 0, ""};
}

}  // namespace hv
