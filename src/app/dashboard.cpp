// The home screen's figures, gathered fresh on every call under one lock, so they all come from
// the same rows. The rows live in dashboard_rows.
#include "app/app.h"
#include "app/dashboard_rows.h"
#include "app/paging.h"

namespace hv {

Result<Dashboard> App::GetDashboard() {
    if (auto denied = requireLogin()) return Err(*denied);
    const LocalTime now = ClockNow();
    auto c = lockDb();
    if (!c) return Dashboard{};
    return dashboardFigures(*c, now);
}

Result<DashboardBrief> App::GetDashboardBrief(int64_t reminderLimit) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto refused = pageRefusal(0, reminderLimit)) return Err(*refused);
    const LocalTime now = ClockNow();
    auto c = lockDb();
    if (!c) return DashboardBrief{};
    DashboardBrief out;
    static_cast<Dashboard&>(out) = dashboardFigures(*c, now);
    out.reminderCount = static_cast<int64_t>(out.reminders.size());
    if (out.reminderCount > reminderLimit) out.reminders.resize(static_cast<size_t>(reminderLimit));
    return out;
}

}  // namespace hv
