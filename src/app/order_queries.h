// The statements order rows and payment rows are read with. The listings build their SQL here,
// and so does the benchmark that steps the very same SQL without decoding it.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// A statement text with the values for its placeholders, in order.
struct BoundQuery {
    std::string sql;
    std::vector<std::variant<int64_t, std::string>> args;

    Stmt prepare(Conn& c) const;
};

// The order statement: every OrderRow column, with the customer's name and the paid sum.
// Followed by " WHERE ..." by each reader.
extern const std::string kOrderStatement;
// The payment statement: every PaymentRow column; texts of a missing order or customer read empty.
extern const std::string kPaymentStatement;

// The order listing: keyword (trimmed here), status ("" or "全部" = any), customer (<= 0 = any),
// newest first, limit <= 0 meaning none.
BoundQuery orderListQuery(const OrderFilter& filter, int limit);

// The payment listing: keyword (trimmed here), month "YYYY-MM" or "" for every month, newest first.
BoundQuery paymentListQuery(const std::string& keyword, const std::string& month);

// The rows of a query that selects the order statement's (or the payment statement's) columns,
// read exactly as the listings read them. REQUIRES: the connection is held.
Result<std::vector<OrderRow>> readOrderRows(Conn& c, const BoundQuery& q);
Result<std::vector<PaymentRow>> readPaymentRows(Conn& c, const BoundQuery& q);

}  // namespace hv
