// The two system parameters: the reminder look-ahead and the log retention.
#include <string>

#include "app/app.h"

namespace hv {

Settings App::GetSettings() {
    return Settings{store_.GetSettingInt(kReminderDaysKey), store_.GetSettingInt(kLogRetentionKey)};
}

int64_t App::GetReminderDays() { return store_.GetSettingInt(kReminderDaysKey); }

SimpleResult App::SaveSettings(Settings s) {
    if (auto why = requireAdmin()) return Fail(*why);
    if (s.reminderDays < 0 || s.reminderDays > 90) return Fail("提醒天数需在 0-90 之间");
    // Below one month the clean-up's cut-off would be now or later and empty the whole log.
    if (s.logRetentionMonths < 1) return Fail("日志保留月数至少 1 个月");
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    {
        // Both values or neither.
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        if (auto r = writeSetting(*c, kReminderDaysKey.key, std::to_string(s.reminderDays)); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = writeSetting(*c, kLogRetentionKey.key, std::to_string(s.logRetentionMonths)); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    audit(*c, "修改", "更新系统参数");
    return Done("设置已保存");
}

}  // namespace hv
