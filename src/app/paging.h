// Paged reading: one slice of a listing with the count and the money totals of every row its
// filter matches, read by aggregate queries so that a page costs about the same at any offset.
// REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "models/page_records.h"
#include "store/clock.h"
#include "store/database.h"

namespace hv {

// The most rows one page may ask for, and the most matches a type-ahead search answers.
inline constexpr int64_t kMaxPageRows = 500;
inline constexpr int64_t kMaxSearchRows = 50;

// The refusal of a slice outside [0, …) × [1, kMaxPageRows]; nothing when it is allowed.
std::optional<std::string> pageRefusal(int64_t offset, int64_t limit);
// The refusal of a search limit outside [1, kMaxSearchRows]; nothing when it is allowed.
std::optional<std::string> searchRefusal(int64_t limit);

// Makes round_money(x) — the cents rounding of every listing — callable from this connection's
// SQL, so that totals add the rounded row figures exactly as the rows carry them.
Result<void> addMoneyRounding(Conn& c);

// dashboard_rows.cpp: the last due date the reminders show for a window of `days` days from `now`.
std::string reminderLastDay(const LocalTime& now, int64_t days);

// The order listing's slice; `receivables` keeps only what the receivables list keeps.
// `reminderLastDay` (receivables only), when given, keeps the orders the dashboard reminds of.
Result<OrderPage> pageOrders(Conn& c, const OrderPageQuery& q, bool receivables,
                             const std::string& reminderLastDay = "");
Result<PaymentPage> pagePayments(Conn& c, const PaymentPageQuery& q);
// customers.cpp: the customer register's slice.
Result<CustomerPage> pageCustomers(Conn& c, const CustomerPageQuery& q);

}  // namespace hv
