// The home screen's figures, gathered fresh on every call under one lock, so they all come from
// the same rows. The rows live in dashboard_rows.
#include "app/app.h"
#include "app/dashboard_rows.h"

namespace hv {

Result<Dashboard> App::GetDashboard() {
    if (auto denied = requireLogin()) return Err(*denied);
    const LocalTime now = ClockNow();
    auto c = lockDb();
    if (!c) return Dashboard{};
    return dashboardFigures(*c, now);
}

}  // namespace hv
