// The rows the printed documents read beyond the orders' and customers' own: one payment with
// its order, customer and receiver for the receipt, and a customer's orders and payments in date
// order for the statement. REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// receiver: the display name of the user who recorded the payment, else the user name.
struct ReceiptPayment {
    PaymentRow payment;
    std::string receiver;
};

struct LedgerOrder {
    int64_t id = 0;
    std::string orderNo, orderDate, projectName, dueDate;
    double quote = 0;
};

struct LedgerPayment {
    int64_t id = 0, orderId = 0;
    std::string orderNo, payDate, method;
    double amount = 0;
};

// nullopt when there is no such payment.
Result<std::optional<ReceiptPayment>> readReceiptPayment(Conn& c, int64_t paymentId);
// The customer's orders by order date, then id.
Result<std::vector<LedgerOrder>> listLedgerOrders(Conn& c, int64_t customerId);
// The payments of the customer's orders by payment date, then id.
Result<std::vector<LedgerPayment>> listLedgerPayments(Conn& c, int64_t customerId);

}  // namespace hv
