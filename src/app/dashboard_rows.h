// The home screen's figures on a held connection. A figure whose query fails reads 0 and a
// failing list is empty, so the dashboard always answers. REQUIRES: the connection is held.
#pragma once
#include "models/records.h"
#include "store/clock.h"
#include "store/database.h"

namespace hv {

// Every figure of the dashboard as of `now`, the reminders over the stored look-ahead.
Dashboard dashboardFigures(Conn& c, const LocalTime& now);

}  // namespace hv
