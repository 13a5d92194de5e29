// The statements order rows and payment rows are read with. The listings build their SQL here,
// and so does the benchmark that steps the very same SQL without decoding it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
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

// An order o's paid sum. SQLite adds one order's payments in the order it searches
// payments(order_id, amount): smallest amount first. The server's form adds them in that order
// too, so a sum on a half cent rounds to the same cent on both engines. Listings work this out
// for every row, so the order comes from a sorted sub-select, which the same index yields
// without sorting and which PostgreSQL adds up in the order it comes (SUM(x ORDER BY x) would
// sort each order's few payments anew: a third more time for a hundred thousand orders).
inline constexpr std::string_view kPaidOfOrder =
    "COALESCE((SELECT SUM(p.amount) FROM payments p WHERE p.order_id = o.id), 0)";
inline constexpr std::string_view kServerPaidOfOrder =
    "COALESCE((SELECT SUM(s.amount) FROM (SELECT p.amount FROM payments p WHERE p.order_id = o.id ORDER BY p.amount) "
    "AS s), 0)";

// The order statement: every OrderRow column, with the customer's name and the paid sum.
// Followed by " WHERE ..." by each reader. kOrderStatement is SQLite's form; orderStatement(c)
// the one of c's engine (the server's adds the sums in SQLite's order).
extern const std::string kOrderStatement;
const std::string& orderStatement(const Conn& c);
// The payment statement: every PaymentRow column; texts of a missing order or customer read empty.
extern const std::string kPaymentStatement;

// The order listing: keyword (trimmed here), status ("" or "全部" = any), customer (<= 0 = any),
// newest first, limit <= 0 meaning none.
BoundQuery orderListQuery(const OrderFilter& filter, int limit);
// The same on c's engine.
BoundQuery orderListQuery(const Conn& c, const OrderFilter& filter, int limit);

// The payment listing: keyword (trimmed here), month "YYYY-MM" or "" for every month, newest first.
BoundQuery paymentListQuery(const std::string& keyword, const std::string& month);

// The rows of a query that selects the order statement's (or the payment statement's) columns,
// read exactly as the listings read them. REQUIRES: the connection is held.
Result<std::vector<OrderRow>> readOrderRows(Conn& c, const BoundQuery& q);
Result<std::vector<PaymentRow>> readPaymentRows(Conn& c, const BoundQuery& q);

}  // namespace hv
