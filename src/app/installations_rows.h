// The installation schedule's rows on a held connection, and the checks of an order's
// installation fields. REQUIRES (every function reading rows): the connection is held.
#pragma once
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// Trims the installation fields of an order being saved (the note keeps its blanks) and checks
// them: the date empty or "YYYY-MM-DD", the time, address and note within their lengths.
Denied checkInstallation(OrderInput& in);

// Empty when the query can be answered, else why not (dates, their order). Trims the dates and
// the installer.
Denied checkInstallationQuery(InstallationQuery& q);

// The installations of a checked query in schedule order: by date, then by the time of day the
// time text stands for (InstallTimeMinutes); times that name none come after those that do, in
// text order, and an empty time last; ties by order id.
Result<std::vector<Installation>> listInstallations(Conn& c, const InstallationQuery& q);

// Where an order is installed, as the schedule answers it: its own address, else its customer's
// as it is now; "" for an unknown order.
Result<std::string> installAddressOf(Conn& c, int64_t orderId);

// Every installer named on an order, trimmed, distinct, in text order.
Result<std::vector<std::string>> listInstallers(Conn& c);

}  // namespace hv
