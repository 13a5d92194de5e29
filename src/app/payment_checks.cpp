// The money checks the screens ask before they save: what a payment would do to its order (a
// deposit given as a share of the quote, an overpayment) and what an order would do to its
// customer's credit. They only answer figures; the saves never refuse on them.
#include <cmath>

#include "app/app.h"
#include "app/order_queries.h"
#include "app/payments_rows.h"
#include "core/money.h"
#include "core/vocab.h"

namespace hv {

Result<PaymentCheck> App::CheckPayment(PaymentInput in, double percent) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (in.orderId <= 0) return Err("请选择对应订单");
    if (!std::isfinite(percent) || percent < 0 || percent > 100) return Err("定金比例需在 0 到 100 之间");
    if (!std::isfinite(in.amount) || std::fabs(in.amount) > kMaxMoney) return Err("收款金额超出范围");
    auto c = HV_TRY(lockDb());
    std::string storedKind = vocab::kOtherKind;
    if (in.id != 0) {
        if (auto k = c.queryText("SELECT kind FROM payments WHERE id = ?", in.id); k && *k) storedKind = **k;
    }
    auto kind = paymentKind(in.kind, storedKind);
    if (!kind) return Err(kind.error());
    if (percent > 0 && *kind != vocab::kDepositKind) return Err("只有定金可按报价比例计算");

    // What the order has received besides this payment (a changed payment's old amount is left out).
    // Each order's payments added smallest first, as SQLite searches payments(order_id, amount):
    // the server's form names that order.
    Stmt s = c.query(
        c.isServer() ? "SELECT quote_amount, COALESCE((SELECT SUM(amount ORDER BY amount) FROM payments WHERE order_id = "
                       "orders.id AND id <> ?), 0) FROM orders WHERE id = ?"
                     : "SELECT quote_amount, COALESCE((SELECT SUM(amount) FROM payments WHERE order_id = orders.id AND "
                       "id <> ?), 0) FROM orders WHERE id = ?",
        in.id, in.orderId);
    if (!s.step()) {
        if (!s.ok()) return Err(s.error());
        return Err("订单不存在");
    }
    const int64_t quote = ToCents(s.dbl(0)), before = ToCents(s.dbl(1));
    const int64_t amount = percent > 0 ? ToCents(PercentOf(FromCents(quote), percent)) : ToCents(in.amount);
    PaymentCheck out;
    out.amount = FromCents(amount);
    out.quoteAmount = FromCents(quote);
    out.paidAmount = FromCents(before);
    out.paidAfter = FromCents(before + amount);
    out.overpaidBy = before + amount > quote ? FromCents(before + amount - quote) : 0;
    return out;
}

Result<CreditCheck> App::CheckOrderCredit(int64_t customerId, double quote, int64_t orderId) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (customerId <= 0) return Err("请选择客户");
    if (!std::isfinite(quote) || std::fabs(quote) > kMaxMoney) return Err("报价金额超出范围");
    if (quote < 0) return Err("报价金额不能为负数");
    auto c = HV_TRY(lockDb());
    CreditCheck out;
    {
        Stmt s = c.query("SELECT name, credit_limit FROM customers WHERE id = ?", customerId);
        if (!s.step()) {
            if (!s.ok()) return Err(s.error());
            return Err("客户不存在");
        }
        out.customerName = s.text(0);
        out.creditLimit = RoundMoney(s.dbl(1));
    }
    // What the customer owes on every other order, as the receivables count it: an order paid
    // above its quote owes nothing and its excess is not set against the others.
    int64_t owed = 0;
    {
        Stmt s = c.query("SELECT o.quote_amount, " + std::string(c.isServer() ? kServerPaidOfOrder : kPaidOfOrder) +
                             " FROM orders o WHERE o.customer_id = ? AND o.id <> ?",
                         customerId, orderId);
        while (s.step()) owed += std::max<int64_t>(0, ToCents(s.dbl(0)) - ToCents(s.dbl(1)));
        if (!s.ok()) return Err(s.error());
    }
    // The order being edited brings what it has received already: only the rest is owed.
    int64_t paid = 0;
    if (orderId > 0) {
        auto sum = c.queryDouble(c.isServer() ? "SELECT COALESCE(SUM(amount ORDER BY amount), 0) FROM payments WHERE "
                                                "order_id = ?"
                                              : "SELECT COALESCE(SUM(amount), 0) FROM payments WHERE order_id = ?",
                                 orderId);
        if (!sum) return Err(sum.error());
        paid = ToCents(sum->value_or(0));
    }
    const int64_t limit = ToCents(out.creditLimit), quoteCents = ToCents(quote);
    const int64_t orderOwed = std::max<int64_t>(0, quoteCents - paid);
    out.outstanding = FromCents(owed);
    out.quoteAmount = FromCents(quoteCents);
    out.paidAmount = FromCents(paid);
    out.orderOwed = FromCents(orderOwed);
    out.total = FromCents(owed + orderOwed);
    out.over = limit > 0 && owed + orderOwed > limit;
    out.exceedBy = out.over ? FromCents(owed + orderOwed - limit) : 0;
    return out;
}

}  // namespace hv
