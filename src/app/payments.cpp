// Payments and receivables: recording, changing and deleting payments, their listing, and the
// receivables. The rows and the settlement rule live in payments_rows.
#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "app/app.h"
#include "app/orders_rows.h"
#include "app/payments_rows.h"
#include "app/stale_edit.h"
#include "core/money.h"
#include "core/vocab.h"

namespace hv {

namespace {

// Log contents show the amount as stored: formatting the amount as received would print an exact
// half cent such as 10.125 as "10.12" (ties to even) while 10.13 was stored.
std::string yuan(double v) { return fmt::format("￥{:.2f}", v); }

// The log names a payment's kind unless it is the plain "其他", so older entries read as before.
std::string kindNote(const std::string& kind) { return kind == vocab::kOtherKind ? "" : " / " + kind; }

}  // namespace

Result<std::vector<PaymentRow>> App::ListPayments(std::string keyword, std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listPayments(c, keyword, month);
}

SimpleResult App::SavePayment(PaymentInput in) {
    if (auto denied = requireLogin()) return Fail(*denied);
    if (in.orderId <= 0) return Fail("请选择对应订单");
    if (in.amount <= 0) return Fail("收款金额必须大于 0");
    if (in.payDate.empty()) in.payDate = Today();
    const double amount = RoundMoney(in.amount);
    if (!std::isfinite(amount)) return Fail("收款金额超出范围");

    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    std::string orderNo, projectName;
    {
        Stmt s = c->query("SELECT order_no, project_name FROM orders WHERE id = ?", in.orderId);
        if (!s.step()) {
            if (!s.ok()) return Fail("保存失败：" + s.error());
            return Fail("订单不存在");
        }
        orderNo = s.text(0);
        projectName = s.text(1);
    }
    if (in.method.empty()) in.method = vocab::kDefaultPayMethod;

    // The payment and the order's status change together or not at all: a crash in between
    // would leave a paid order showing what it owed.
    if (in.id == 0) {
        auto kind = paymentKind(in.kind, vocab::kOtherKind);
        if (!kind) return Fail(kind.error());
        const PaymentSave save{in, amount, *kind, operatorName(), Now()};
        int64_t id = 0;
        {
            Transaction tx(*c);
            if (!tx.ok()) return Fail("保存失败：" + tx.error());
            auto inserted = insertPayment(*c, save);
            if (!inserted) return Fail("保存失败：" + inserted.error());
            // The stamp the order had when its invoice status was changed here, if it was.
            std::optional<std::string> stampBeforeInvoice;
            if (in.invoiceFlag == vocab::kInvoiced) {
                auto before = c->queryText("SELECT updated_at FROM orders WHERE id = ?", in.orderId);
                if (!before) return Fail("保存失败：" + before.error());
                auto r = c->exec("UPDATE orders SET invoice_status = '已开票' WHERE id = ? AND invoice_status <> '已开票'",
                                 in.orderId);
                if (!r) return Fail("保存失败：" + r.error());
                if (*r > 0) stampBeforeInvoice = before->value_or("");
            }
            if (auto r = recalcOrderStatus(*c, in.orderId); !r) return Fail("保存失败：" + r.error());
            // An order form opened before this payment would write 未开票 back: the stamp moves with
            // the invoice status, unless the status change above has already moved it.
            if (stampBeforeInvoice) {
                auto stamp = movedStamp(*c, "orders", in.orderId, save.now);
                if (!stamp) return Fail("保存失败：" + stamp.error());
                if (auto r = c->exec("UPDATE orders SET updated_at = ? WHERE id = ? AND updated_at = ?", *stamp,
                                     in.orderId, *stampBeforeInvoice);
                    !r)
                    return Fail("保存失败：" + r.error());
            }
            if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
            id = *inserted;
        }
        audit(*c, "新增", fmt::format("登记收款：{} / {} / {}{}", orderNo, projectName, yuan(amount), kindNote(*kind)));
        return Done("收款已登记", id);
    }

    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        // The order the payment belonged to before, so that it is recomputed too when it changes,
        // and its kind, which a change that names none keeps.
        int64_t previousOrder = 0;
        std::string storedKind;
        {
            Stmt s = c->query("SELECT order_id, kind FROM payments WHERE id = ?", in.id);
            if (!s.step()) {
                if (!s.ok()) return Fail("保存失败：" + s.error());
                return Fail("收款记录不存在");
            }
            previousOrder = s.i64(0);
            storedKind = s.text(1);
        }
        auto kind = paymentKind(in.kind, storedKind);
        if (!kind) return Fail(kind.error());
        const PaymentSave save{in, amount, *kind, operatorName(), Now()};
        if (auto changed = updatePayment(*c, save, in.id); !changed) return Fail("保存失败：" + changed.error());
        if (auto r = recalcOrderStatus(*c, in.orderId); !r) return Fail("保存失败：" + r.error());
        if (previousOrder != in.orderId) {
            if (auto r = recalcOrderStatus(*c, previousOrder); !r) return Fail("保存失败：" + r.error());
        }
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    audit(*c, "修改", fmt::format("修改收款：{} / {}", orderNo, yuan(amount)));
    return Done("收款已更新", in.id);
}

SimpleResult App::DeletePayment(int64_t id) {
    if (auto denied = requireLogin()) return Fail(*denied);
    auto c = lockDb();
    if (!c) return Fail("删除失败：" + c.error());
    double amount = 0;
    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("删除失败：" + tx.error());
        int64_t orderId = 0;
        {
            Stmt s = c->query("SELECT order_id, amount FROM payments WHERE id = ?", id);
            if (!s.step()) {
                if (!s.ok()) return Fail("删除失败：" + s.error());
                return Fail("收款记录不存在");
            }
            orderId = s.i64(0);
            amount = s.dbl(1);
        }
        if (auto r = c->exec("DELETE FROM payments WHERE id = ?", id); !r) return Fail("删除失败：" + r.error());
        if (auto r = recalcOrderStatus(*c, orderId); !r) return Fail("删除失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("删除失败：" + r.error());
    }
    audit(*c, "删除", "删除收款记录：" + yuan(amount));
    return Done("收款记录已删除");
}

Result<std::vector<OrderRow>> App::ListReceivables(OrderFilter filter) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto rows = HV_TRY(listReceivableRows(c, filter));
    const bool statusFiltered = !filter.status.empty() && filter.status != vocab::kAll;
    std::erase_if(rows, [&](const OrderRow& r) {
        bool owes = r.dueAmount > kMoneyTolerance;
        return !(owes || (statusFiltered && r.status != vocab::kSettled));
    });
    return rows;
}

void App::repairOrderStatuses() {
    auto c = lockDb();
    if (!c) return;
    auto repaired = repairMissedRecalculations(*c);
    if (!repaired || repaired->empty()) return;
    std::string list;
    for (const auto& no : *repaired) list += (list.empty() ? "" : "、") + no;
    audit(*c, "修改", fmt::format("启动时按收款记录更正订单结款状态 {} 个：{}", repaired->size(), list));
}

}  // namespace hv
