// The records of the paged readings: which slice of a list to read, and the slice with the count
// and money totals of every row the filter matches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"

namespace hv {

// The order listing's filter with the slice [offset, offset + limit) of its rows. The count and
// totals cost a pass over every matching row; a screen that already has them for its filter asks
// for further pages with withTotals false (the answer's total and sums then stay 0).
// reminders (receivables only): just the orders the dashboard's due reminders list.
struct OrderPageQuery {
    std::string keyword, status;
    int64_t customerId = 0;
    int64_t offset = 0, limit = 0;
    bool withTotals = true;
    bool reminders = false;
    std::string stage;  // "" = any
};

struct CustomerPageQuery {
    std::string keyword, category;
    int64_t offset = 0, limit = 0;
    bool withTotals = true;
};

struct PaymentPageQuery {
    std::string keyword, month;
    int64_t offset = 0, limit = 0;
    bool withTotals = true;
};

// The operation log's filter with a slice of its rows; `limit` is the page's size.
struct LogPageQuery : LogFilter {
    int64_t offset = 0;
    bool withTotals = true;
};

struct LogPage {
    std::vector<LogEntry> rows;
    int64_t total = 0;
};

// The dashboard with only the first reminders (in their order) and the number of all of them.
struct DashboardBrief : Dashboard {
    int64_t reminderCount = 0;
};

struct OrderSums {
    double quoteAmount = 0, paidAmount = 0, dueAmount = 0;
};

struct CustomerSums {
    double totalQuote = 0, totalPaid = 0, totalDue = 0;
};

struct PaymentSums {
    double amount = 0;
};

struct OrderPage {
    std::vector<OrderRow> rows;
    int64_t total = 0;
    OrderSums sums;
};

struct CustomerPage {
    std::vector<CustomerRow> rows;
    int64_t total = 0;
    CustomerSums sums;
};

struct PaymentPage {
    std::vector<PaymentRow> rows;
    int64_t total = 0;
    PaymentSums sums;
};

}  // namespace hv

HV_RECORD(hv::OrderPageQuery, keyword, status, customerId, offset, limit, withTotals, reminders, stage)
HV_RECORD(hv::CustomerPageQuery, keyword, category, offset, limit, withTotals)
HV_RECORD(hv::PaymentPageQuery, keyword, month, offset, limit, withTotals)
HV_RECORD_DERIVED(hv::LogPageQuery, hv::LogFilter, offset, withTotals)
HV_RECORD(hv::LogPage, rows, total)
HV_RECORD_DERIVED(hv::DashboardBrief, hv::Dashboard, reminderCount)
HV_RECORD(hv::OrderSums, quoteAmount, paidAmount, dueAmount)
HV_RECORD(hv::CustomerSums, totalQuote, totalPaid, totalDue)
HV_RECORD(hv::PaymentSums, amount)
HV_RECORD(hv::OrderPage, rows, total, sums)
HV_RECORD(hv::CustomerPage, rows, total, sums)
HV_RECORD(hv::PaymentPage, rows, total, sums)
