// The payments' rows on a held connection: the payment statement and listings, the writes of a
// save, and the settlement rule that follows an order's payments.
// REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// The values one save of a payment writes.
struct PaymentSave {
    const PaymentInput& in;
    double amount = 0;  // rounded to cents
    std::string kind;   // one of vocab::kPaymentKinds
    std::string createdBy, now;
};

Result<std::vector<PaymentRow>> listPaymentsByOrder(Conn& c, int64_t orderId);
// keyword (trimmed here), month "YYYY-MM" or "" for every month, newest first.
Result<std::vector<PaymentRow>> listPayments(Conn& c, const std::string& keyword, const std::string& month);

// The kind a save stores: "" is `fallback` (a new payment's "其他", or the kind a changed payment
// had); anything else must be one of vocab::kPaymentKinds, else the refusal to show.
Result<std::string> paymentKind(const std::string& given, const std::string& fallback);

Result<int64_t> insertPayment(Conn& c, const PaymentSave& save);
Result<int64_t> updatePayment(Conn& c, const PaymentSave& save, int64_t id);

// Sets the order's settlement status from its quote and payments (no row: nothing happens).
Result<void> recalcOrderStatus(Conn& c, int64_t orderId);

// Recomputes, in one transaction, every order whose newest payment is not older than its last
// change: such an order had that payment's recomputation cut off (a crash of an earlier version
// between the two writes). A status set by hand after the payments is the user's choice and stays.
// Answers the numbers of the orders changed.
Result<std::vector<std::string>> repairMissedRecalculations(Conn& c);

}  // namespace hv
