// Receivables aging on a held connection: the bucket edges setting, the bucket rule shared by the
// aging report and the statement's aging, and each order's open amount as of a day.
// REQUIRES (every function taking a Conn): the connection is held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

inline constexpr int kAgingBuckets = 5;

// Three rising whole numbers of days, each 1..3650; the message says what is wrong.
std::optional<std::string> agingEdgesProblem(const AgingEdges& e);
// The stored edges; a missing or damaged setting answers 30/60/90.
AgingEdges readAgingEdges(Conn& c);
std::string agingEdgesText(const AgingEdges& e);

// "未到期", "1–30 天", "31–60 天", "61–90 天", "90 天以上" for the default edges.
std::vector<std::string> agingLabels(const AgingEdges& e);
// The bucket of an amount `daysPast` days past its due day (0 or less: not yet due).
int agingBucket(long daysPast, const AgingEdges& e);
// Days from the due date (the order date when there is no valid one) to asOf.
long agingDaysPast(const std::string& orderDate, const std::string& dueDate, const std::string& asOf);

// One order dated on or before asOf, with its quote and the payments dated on or before asOf,
// both in whole cents.
struct AgingLine {
    int64_t customerId = 0;
    std::string customerName;
    AgingOrder order;
    int64_t quoteCents = 0, paidCents = 0;
};

// Every such order of customers matching `customerId` (0: all) and `keyword` (name, contact or
// phone; trimmed here), by customer name, then order date and id.
Result<std::vector<AgingLine>> listAgingLines(Conn& c, const std::string& asOf, int64_t customerId,
                                              const std::string& keyword);

}  // namespace hv
