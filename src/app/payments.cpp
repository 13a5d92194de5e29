// Payments and receivables: recording, changing and deleting payments, the payment statement
// and listings, the settlement rule that follows an order's payments, and the receivables.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "app/order_queries.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

const char* const kPaymentStatement =
    "SELECT p.id, p.order_id, COALESCE(o.order_no,''), COALESCE(c.name,''), COALESCE(o.project_name,''), p.amount, "
    "p.pay_date, p.method, p.invoice_flag, p.remark, p.created_by, p.created_at "
    "FROM payments p LEFT JOIN orders o ON o.id = p.order_id LEFT JOIN customers c ON c.id = o.customer_id";

BoundQuery paymentListQuery(const std::string& keyword, const std::string& month) {
    BoundQuery q{std::string(kPaymentStatement) + " WHERE 1=1", {}};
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

namespace {

SimpleResult fail(std::string message) { return {false, std::move(message), 0, ""}; }

Result<std::vector<PaymentRow>> scanPayments(Stmt& s) {
    std::vector<PaymentRow> rows;
    while (s.step()) {
        PaymentRow r;
        r.id = s.i64(0);
        r.orderId = s.i64(1);
        r.orderNo = s.text(2);
        r.customerName = s.text(3);
        r.projectName = s.text(4);
        r.amount = RoundMoney(s.dbl(5));
        r.payDate = s.text(6);
        r.method = s.text(7);
        r.invoiceFlag = s.text(8);
        r.remark = s.text(9);
        r.createdBy = s.text(10);
        r.createdAt = s.text(11);
        rows.push_back(std::move(r));
    }
    if (!s.ok()) return Err(s.error());
    return rows;
}

// The settlement rule: the first matching case wins. The stored values are compared unrounded;
// they are whole cents, so the half-cent tolerance only absorbs the error of summing them.
std::string settledStatus(double quote, double paid, const std::string& current) {
    if (quote > 0 && paid >= quote - kMoneyTolerance) return "已结清";
    if (paid > 0) return current == "已开票未回款" ? current : std::string("部分回款");
    if (paid == 0 && (current == "部分回款" || current == "已结清")) return "未结款";
    return current;
}

// Log contents show the amount as stored: formatting the amount as received would print an exact
// half cent such as 10.125 as "10.12" (ties to even) while 10.13 was stored.
std::string yuan(double v) { return fmt::format("￥{:.2f}", v); }

}  // namespace

Result<void> App::recalcOrderStatus(Conn& c, int64_t orderId) {
    Stmt s = c.query(
        "SELECT quote_amount, status, COALESCE((SELECT SUM(amount) FROM payments p WHERE p.order_id = orders.id),0) "
        "FROM orders WHERE id = ?",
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
    auto r = c.exec("UPDATE orders SET status = ?, updated_at = ? WHERE id = ?", next, Now(), orderId);
    if (!r) return Err(r.error());
    return {};
}

Result<std::vector<PaymentRow>> App::listPaymentsByOrder(Conn& c, int64_t orderId) {
    Stmt s = c.query(std::string(kPaymentStatement) + " WHERE p.order_id = ? ORDER BY p.id DESC", orderId);
    return scanPayments(s);
}

Result<std::vector<PaymentRow>> App::listPayments(const std::string& keyword, const std::string& month) {
    auto d = db();
    if (!d) return Err("数据库未打开");
    auto c = d->lock();
    Stmt s = paymentListQuery(keyword, month).prepare(c);
    return scanPayments(s);
}

Result<std::vector<PaymentRow>> App::ListPayments(std::string keyword, std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    return listPayments(keyword, month);
}

SimpleResult App::SavePayment(PaymentInput in) {
    if (auto denied = requireLogin()) return fail(*denied);
    if (in.orderId <= 0) return fail("请选择对应订单");
    if (in.amount <= 0) return fail("收款金额必须大于 0");
    if (in.payDate.empty()) in.payDate = Today();
    const double amount = RoundMoney(in.amount);
    if (!std::isfinite(amount)) return fail("收款金额超出范围");

    auto d = db();
    if (!d) return fail("保存失败：数据库未打开");
    auto c = d->lock();
    std::string orderNo, projectName;
    {
        Stmt s = c.query("SELECT order_no, project_name FROM orders WHERE id = ?", in.orderId);
        if (!s.step()) {
            if (!s.ok()) return fail("保存失败：" + s.error());
            return fail("订单不存在");
        }
        orderNo = s.text(0);
        projectName = s.text(1);
    }
    if (in.method.empty()) in.method = "微信";

    if (in.id == 0) {
        auto id = c.insert(
            "INSERT INTO payments(order_id, amount, pay_date, method, invoice_flag, remark, created_by, created_at) "
            "VALUES(?,?,?,?,?,?,?,?)",
            in.orderId, amount, in.payDate, in.method, in.invoiceFlag, in.remark, operatorName(), Now());
        if (!id) return fail("保存失败：" + id.error());
        if (in.invoiceFlag == "已开票")
            (void)c.exec("UPDATE orders SET invoice_status = '已开票' WHERE id = ?", in.orderId);
        (void)recalcOrderStatus(c, in.orderId);
        audit("新增", fmt::format("登记收款：{} / {} / {}", orderNo, projectName, yuan(amount)));
        return {true, "收款已登记", *id, ""};
    }

    // The order the payment belonged to before, so that it is recomputed too when it changes.
    auto previous = c.queryInt("SELECT order_id FROM payments WHERE id = ?", in.id);
    if (!previous) return fail("保存失败：" + previous.error());
    if (!*previous) return fail("收款记录不存在");
    auto changed = c.exec(
        "UPDATE payments SET order_id=?, amount=?, pay_date=?, method=?, invoice_flag=?, remark=? WHERE id=?",
        in.orderId, amount, in.payDate, in.method, in.invoiceFlag, in.remark, in.id);
    if (!changed) return fail("保存失败：" + changed.error());
    (void)recalcOrderStatus(c, in.orderId);
    if (**previous != in.orderId) (void)recalcOrderStatus(c, **previous);
    audit("修改", fmt::format("修改收款：{} / {}", orderNo, yuan(amount)));
    return {true, "收款已更新", in.id, ""};
}

SimpleResult App::DeletePayment(int64_t id) {
    if (auto denied = requireLogin()) return fail(*denied);
    auto d = db();
    if (!d) return fail("删除失败：数据库未打开");
    auto c = d->lock();
    int64_t orderId = 0;
    double amount = 0;
    {
        Stmt s = c.query("SELECT order_id, amount FROM payments WHERE id = ?", id);
        if (!s.step()) {
            if (!s.ok()) return fail("删除失败：" + s.error());
            return fail("收款记录不存在");
        }
        orderId = s.i64(0);
        amount = s.dbl(1);
    }
    if (auto r = c.exec("DELETE FROM payments WHERE id = ?", id); !r) return fail("删除失败：" + r.error());
    (void)recalcOrderStatus(c, orderId);
    audit("删除", "删除收款记录：" + yuan(amount));
    return {true, "收款记录已删除", 0, ""};
}

Result<std::vector<OrderRow>> App::ListReceivables(OrderFilter filter) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto rows = HV_TRY(listOrders(filter, 0));
    const bool statusFiltered = !filter.status.empty() && filter.status != "全部";
    std::erase_if(rows, [&](const OrderRow& r) {
        bool owes = r.dueAmount > kMoneyTolerance;
        return !(owes || (statusFiltered && r.status != "已结清"));
    });
    return rows;
}

}  // namespace hv
