// Indexes beyond the six of the base schema, added where listings need them. Each only
// speeds up reads of existing columns; existing tables and columns stay as they are.
#include "store/extra_indexes.h"

namespace hv {

namespace {

const char* const kExtraIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_payments_date ON payments(pay_date)",
    // Every order row carries its paid sum: with the amount in the index the sum is read from
    // the index alone instead of one table lookup per payment.
    "CREATE INDEX IF NOT EXISTS idx_payments_order_amount ON payments(order_id, amount)",
    // Payment listings of one month compare the month part of the date.
    "CREATE INDEX IF NOT EXISTS idx_payments_month ON payments(substr(pay_date, 1, 7))",
    // Customer totals sum the quotes of each customer's orders from the index alone.
    "CREATE INDEX IF NOT EXISTS idx_orders_customer_quote ON orders(customer_id, quote_amount)",
    // Order numbers of one day are counted with a case-insensitive prefix match (LIKE), which
    // only a NOCASE index can serve.
    "CREATE INDEX IF NOT EXISTS idx_orders_no_nocase ON orders(order_no COLLATE NOCASE)",
    // The dashboard's due reminders read only unsettled orders with a due date, in date order.
    "CREATE INDEX IF NOT EXISTS idx_orders_due_open ON orders(due_date) WHERE due_date <> '' AND status <> '已结清'",
    // The dashboard counts unsettled orders not yet invoiced from this index alone.
    "CREATE INDEX IF NOT EXISTS idx_orders_invoice_open ON orders(invoice_status) WHERE status <> '已结清'",
    // A page of all payments far down the list skips its offset in this narrow index of the ids
    // instead of walking the table's own rows.
    "CREATE INDEX IF NOT EXISTS idx_payments_id ON payments(id)",
};
}  // namespace

std::span<const char* const> extraIndexes() { return kExtraIndexes; }

}  // namespace hv
