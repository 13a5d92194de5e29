/*
 * Runs three read queries on a held connection and turns their columns, picked by position in the
 * SELECT list, into plain records. Each reader asks ok() once step() returns false, because that
 * means either no more rows or a failure.
 */
#include "app/documents_rows.h"

#include "core/money.h"

namespace hv {

Result<std::optional<ReceiptPayment>> readReceiptPayment(Conn& c, int64_t paymentId) {
    // The LEFT JOINs keep a payment whose order or customer row is missing, with COALESCE giving
    // empty strings. A created_by of "amy" with no user row, or an empty display_name, yields
    // "amy" as receiver.
    Stmt s = c.query(
        "SELECT p.id, p.order_id, COALESCE(o.order_no,''), COALESCE(cu.name,''), COALESCE(o.project_name,''), "
        "p.amount, p.pay_date, p.method, p.remark, p.created_by, "
        "COALESCE((SELECT NULLIF(display_name,'') FROM users WHERE username = p.created_by), p.created_by) "
        "FROM payments p LEFT JOIN orders o ON o.id = p.order_id LEFT JOIN customers cu ON cu.id = o.customer_id "
        "WHERE p.id = ?",
        paymentId);
    if (!s.step()) {
        if (!s.ok()) return Err(s.error());
        return std::optional<ReceiptPayment>();
    }
    ReceiptPayment r;
    PaymentRow& p = r.payment;
    p.id = s.i64(0);
    p.orderId = s.i64(1);
    p.orderNo = s.text(2);
    p.customerName = s.text(3);
    p.projectName = s.text(4);
    p.amount = RoundMoney(s.dbl(5));
    p.payDate = s.text(6);
    p.method = s.text(7);
    p.remark = s.text(8);
    p.createdBy = s.text(9);
    r.receiver = s.text(10);
    return std::optional<ReceiptPayment>(std::move(r));
}

Result<std::vector<LedgerOrder>> listLedgerOrders(Conn& c, int64_t customerId) {
    Stmt s = c.query(
        "SELECT id, order_no, order_date, project_name, due_date, quote_amount FROM orders WHERE customer_id = ? "
        "ORDER BY order_date, id",
        customerId);
    std::vector<LedgerOrder> out;
    while (s.step()) out.push_back({s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.dbl(5)});
    // A failure midway discards the rows already read, so callers get no partial list.
    if (!s.ok()) return Err(s.error());
    return out;
}

Result<std::vector<LedgerPayment>> listLedgerPayments(Conn& c, int64_t customerId) {
    // The inner join reaches payments through their orders, so one without an order row is left
    // out.
    Stmt s = c.query(
        "SELECT p.id, p.order_id, o.order_no, p.pay_date, p.method, p.amount FROM payments p "
        "JOIN orders o ON o.id = p.order_id WHERE o.customer_id = ? ORDER BY p.pay_date, p.id",
        customerId);
    std::vector<LedgerPayment> out;
    while (s.step()) out.push_back({s.i64(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.dbl(5)});
    if (!s.ok()) return Err(s.error());
    return out;
}

}  // namespace hv
