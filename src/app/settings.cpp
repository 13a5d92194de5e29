// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

SimpleResult App::SaveSettings(Settings s) { (void)s; return {false, "功能尚未完成", 0, ""}; }

}  // namespace hv

namespace hv {

Settings App::GetSettings() {
    return Settings{store_.GetSettingInt("reminder_days", 7), store_.GetSettingInt("log_retention_months", 3)};
}

int64_t App::GetReminderDays() { return store_.GetSettingInt("reminder_days", 7); }

}  // namespace hv
