#include "app/payments_rows.h"

#include "app/order_queries.h"
#include "app/rows.h"
#include "core/keyword.h"
#include "core/money.h"
#include "core/text.h"
#include "core/vocab.h"
#include "store/clock.h"

namespace hv {

namespace {

// The payment statement's columns; texts of a missing order or customer read empty.
const RowLayout<PaymentRow> kPaymentColumns = {
    {"id", "p.id"},
    {"orderId", "p.order_id"},
    {"orderNo", "COALESCE(o.order_no,'')"},
    {"customerName", "COALESCE(c.name,'')"},
    {"projectName", "COALESCE(o.project_name,'')"},
    {"amount", "p.amount"},
    {"payDate", "p.pay_date"},
    {"method", "p.method"},
    {"invoiceFlag", "p.invoice_flag"},
    {"remark", "p.remark"},
    {"createdBy", "p.created_by"},
    {"createdAt", "p.created_at"},
    {"kind", "p.kind"},
};

constexpr WriteColumn<PaymentSave> kPaymentWrites[] = {
    {"order_id", [](const PaymentSave& s) -> BoundValue { return s.in.orderId; }},
    {"amount", [](const PaymentSave& s) -> BoundValue { return s.amount; }},
    {"pay_date", [](const PaymentSave& s) -> BoundValue { return s.in.payDate; }},
    {"method", [](const PaymentSave& s) -> BoundValue { return s.in.method; }},
    {"invoice_flag", [](const PaymentSave& s) -> BoundValue { return s.in.invoiceFlag; }},
    {"remark", [](const PaymentSave& s) -> BoundValue { return s.in.remark; }},
    {"kind", [](const PaymentSave& s) -> BoundValue { return s.kind; }},
    {"created_by", [](const PaymentSave& s) -> BoundValue { return s.createdBy; }, Writes::InsertOnly},
    {"created_at", [](const PaymentSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
};
const TableWrites<PaymentSave> kPaymentTable{"payments", kPaymentWrites};

Result<std::vector<PaymentRow>> scanPayments(Stmt& s) {
    return readRows(s, kPaymentColumns, [](const Stmt&, PaymentRow& r) { r.amount = RoundMoney(r.amount); });
}

// The settlement rule: the first matching case wins. The stored values are compared unrounded;
// they are whole cents, so the half-cent tolerance only absorbs the error of summing them.
std::string settledStatus(double quote, double paid, const std::string& current) {
    if (quote > 0 && paid >= quote - kMoneyTolerance) return vocab::kSettled;
    if (paid > 0) return current == vocab::kInvoicedUnpaid ? current : std::string(vocab::kPartlyPaid);
    if (paid == 0 && (current == vocab::kPartlyPaid || current == vocab::kSettled)) return vocab::kUnsettled;
    return current;
}

}  // namespace

const std::string kPaymentStatement =
    "SELECT " + kPaymentColumns.select() +
    " FROM payments p LEFT JOIN orders o ON o.id = p.order_id LEFT JOIN customers c ON c.id = o.customer_id";

namespace {

// The payment statement on a server: the order looked up for each payment by its key. A month
// lists some thousands of payments, and the server otherwise chooses to read every order into a
// hash table to join them (half again as long); the columns are the same.
const std::string kServerPaymentStatement =
    "SELECT " + kPaymentColumns.select() +
    " FROM payments p LEFT JOIN LATERAL (SELECT o.order_no, o.project_name, o.customer_id FROM orders o WHERE o.id = "
    "p.order_id OFFSET 0) AS o ON true LEFT JOIN customers c ON c.id = o.customer_id";

// The payment listing on the given payment statement.
BoundQuery paymentListQueryOn(const std::string& statement, const std::string& keyword, const std::string& month) {
    BoundQuery q{statement + " WHERE 1=1", {}};
    std::string kw = Trim(keyword);
    if (!kw.empty()) {
        q.sql += " AND (o.order_no LIKE ? OR o.project_name LIKE ? OR c.name LIKE ?)";
        std::string like = "%" + kw + "%";
        q.args.insert(q.args.end(), {like, like, like});
    }
    if (!month.empty()) {
        q.sql += " AND substr(p.pay_date, 1, 7) = ?";
        q.args.emplace_back(month);
    }
    q.sql += " ORDER BY p.id DESC";
    return q;
}

}  // namespace

BoundQuery paymentListQuery(const std::string& keyword, const std::string& month) {
    return paymentListQueryOn(kPaymentStatement, keyword, month);
}

Result<std::vector<PaymentRow>> readPaymentRows(Conn& c, const BoundQuery& q) {
    Stmt s = q.prepare(c);
    return scanPayments(s);
}

Result<std::vector<PaymentRow>> listPaymentsByOrder(Conn& c, int64_t orderId) {
    Stmt s = c.query(kPaymentStatement + " WHERE p.order_id = ? ORDER BY p.id DESC", orderId);
    return scanPayments(s);
}

Result<std::vector<PaymentRow>> listPayments(Conn& c, const std::string& keyword, const std::string& month) {
    if (auto tooLong = keywordTooLong(Trim(keyword))) return Err(*tooLong);
    Stmt s = paymentListQueryOn(c.isServer() ? kServerPaymentStatement : kPaymentStatement, keyword, month).prepare(c);
    return scanPayments(s);
}

Result<std::string> paymentKind(const std::string& given, const std::string& fallback) {
    const std::string kind = Trim(given);
    if (kind.empty()) return fallback;
    for (const char* k : vocab::kPaymentKinds)
        if (kind == k) return kind;
    return Err("收款类型无效：" + kind + "（可选：定金、进度款、尾款、其他）");
}

Result<int64_t> insertPayment(Conn& c, const PaymentSave& save) { return kPaymentTable.insert(c, save); }

Result<int64_t> updatePayment(Conn& c, const PaymentSave& save, int64_t id) { return kPaymentTable.update(c, save, id); }

Result<void> recalcOrderStatus(Conn& c, int64_t orderId) {
    // SQLite: the writer's BEGIN IMMEDIATE already keeps every other writer out.  PostgreSQL: the
    // order's row is locked first, so of two seats paying one order at once the second waits for
    // the first and then reads both payments: the last status written is the right one.
    if (c.isServer()) {
        if (auto r = c.exec("SELECT id FROM orders WHERE id = ? FOR UPDATE", orderId); !r) return Err(r.error());
    }
    // The paid sum adds smallest first on both engines (see kServerPaidOfOrder).
    Stmt s = c.query(c.isServer() ? "SELECT quote_amount, status, COALESCE((SELECT SUM(amount ORDER BY amount) FROM "
                                    "payments p WHERE p.order_id = orders.id),0) FROM orders WHERE id = ?"
                                  : "SELECT quote_amount, status, COALESCE((SELECT SUM(amount) FROM payments p WHERE "
                                    "p.order_id = orders.id),0) FROM orders WHERE id = ?",
                     orderId);
    if (!s.step()) {
        if (!s.ok()) return Err(s.error());
        return {};
    }
    const double quote = s.dbl(0);
    const std::string current = s.text(1);
    const double paid = s.dbl(2);
    const std::string next = settledStatus(quote, paid, current);
    if (next == current) return {};
    const std::string stamp = HV_TRY(movedStamp(c, "orders", orderId, Now()));
    auto r = c.exec("UPDATE orders SET status = ?, updated_at = ? WHERE id = ?", next, stamp, orderId);
    if (!r) return Err(r.error());
    return {};
}

Result<std::vector<std::string>> repairMissedRecalculations(Conn& c) {
    Transaction tx(c);
    if (!tx.ok()) return Err(tx.error());
    struct Found {
        int64_t id;
        std::string orderNo, next;
    };
    std::vector<Found> found;
    {
        // SQLite's GROUP BY happens to answer in id order; PostgreSQL's is any order. SQLite adds
        // each order's payments as it searches payments(order_id, amount), smallest first; the
        // server's form names that order.
        Stmt s = c.query(std::string("SELECT o.id, o.order_no, o.quote_amount, o.status, ") +
                         (c.isServer() ? "COALESCE(SUM(p.amount ORDER BY p.amount), 0)" : "COALESCE(SUM(p.amount), 0)") +
                         " FROM orders o JOIN payments p ON p.order_id = o.id GROUP BY o.id HAVING MAX(p.created_at) >= "
                         "o.updated_at ORDER BY o.id");
        while (s.step()) {
            std::string current = s.text(3);
            std::string next = settledStatus(s.dbl(2), s.dbl(4), current);
            if (next != current) found.push_back({s.i64(0), s.text(1), std::move(next)});
        }
        if (!s.ok()) return Err(s.error());
    }
    const std::string now = Now();
    std::vector<std::string> repaired;
    for (const auto& f : found) {
        const std::string stamp = HV_TRY(movedStamp(c, "orders", f.id, now));
        if (auto r = c.exec("UPDATE orders SET status = ?, updated_at = ? WHERE id = ?", f.next, stamp, f.id); !r)
            return Err(r.error());
        repaired.push_back(f.orderNo);
    }
    if (auto r = tx.commit(); !r) return Err(r.error());
    return repaired;
}

}  // namespace hv
