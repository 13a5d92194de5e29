// The orders' rows on a held connection: the one order listing every area reads, one order,
// its bill of materials, the order numbers and the remembered order types, and the writes of a
// save. REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/rows.h"
#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// The values one save of an order writes: the input with its defaults filled, and the figures
// and names computed from it.
struct OrderSave {
    const OrderInput& in;
    std::string orderNo;      // new orders: trimmed (or generated); updates: as received
    std::string projectName;  // trimmed
    double quote = 0;
    // The bill's cost (quantity × each line's cost price); 0 for a bill without cost prices, whose
    // profit then reads as the whole quote.
    double materialCost = 0;
    std::string createdBy, now;
    std::string stage;  // new orders: the first production stage; never changed by an update
};

// The order listing (see orderListQuery), handed to `visit` row by row as it is read, so a long
// list is never held whole; stops at the first failure of `visit` and answers it. limit <= 0: no
// limit.
Result<void> forEachOrder(Conn& c, const OrderFilter& filter, int limit, const RowVisitor<OrderRow>& visit);
// The same listing as a list.
// The order listing as the receivables list starts from it: every row that still owes (more
// than half a cent after rounding), or under a status filter other than 已结清 every row of that
// status; the caller keeps those of the rows it gets. REQUIRES: the connection is held.
Result<std::vector<OrderRow>> listReceivableRows(Conn& c, const OrderFilter& filter);
Result<std::vector<OrderRow>> listOrders(Conn& c, const OrderFilter& filter, int limit);
Result<std::optional<OrderRow>> loadOrderRow(Conn& c, int64_t id);
Result<std::vector<BOMItem>> loadBOM(Conn& c, int64_t orderId);

// The next free number of today: "AD" + date + a three-digit sequence.
std::string nextOrderNo(Conn& c);

// The new order's id. REQUIRES: a transaction is open (the bill follows in it). A failure sets
// `*duplicateNo` (when given) to whether the order number is already taken.
Result<int64_t> insertOrder(Conn& c, const OrderSave& save, bool* duplicateNo = nullptr);
// The number of rows changed: 0 when there is no such order, or it was saved since its editor
// read `in.baseUpdatedAt`.
Result<int64_t> updateOrder(Conn& c, const OrderSave& save, int64_t id, bool* duplicateNo = nullptr);
// Writes the counting lines of a bill in the order received, each with the amount it was priced
// at (priceBill), replacing none.
// REQUIRES: a transaction is open (the caller rolls back on an error).
Result<void> saveBOM(Conn& c, int64_t orderId, const std::vector<BOMItem>& lines);

// The order-type choices: the remembered ones that decode, then the types orders use; trimmed,
// distinct, in that order.
std::vector<std::string> orderTypeOptions(Conn& c);
// Adds a new trimmed type to the remembered ones; a failure is ignored.
void rememberOrderType(Conn& c, const std::string& type);

// The order's stored updated_at ("" when there is no such order).
Result<std::string> readOrderStamp(Conn& c, int64_t id);

// A bill line counts (is stored and priced) when it names a material and has a quantity.
bool countsInBill(const BOMItem& line);

}  // namespace hv
