// Orders: the listing, one order's detail, the form's choices, order numbers, and saving and
// deleting an order together with its bill of materials. The rows live in orders_rows.
#include <cmath>

#include "app/attachment_store.h"
#include "app/app.h"
#include "app/customers_rows.h"
#include "app/bill_pricing.h"
#include "app/installations_rows.h"
#include "app/materials_rows.h"
#include "app/orders_rows.h"
#include "app/payments_rows.h"
#include "app/production_rows.h"
#include "app/stale_edit.h"
#include "core/money.h"
#include "core/text.h"
#include "core/vocab.h"

namespace hv {

namespace {

// Saves of new orders on several seats at once each take the next free number; this many
// collisions in a row means something else is wrong. Each collision is a number another seat
// committed first (the insert waits for that commit), and a seat saving one order after another
// can win several times running against a slower one.
constexpr int kOrderNoAttempts = 25;

// A save the order number's unique key refused says so in words; any other failure keeps the
// database's own text.
SimpleResult saveFailed(const std::string& error, bool duplicateNo, const std::string& orderNo) {
    return Fail(duplicateNo ? "保存失败：订单编号已存在：" + orderNo : "保存失败：" + error);
}

}  // namespace

Result<std::vector<OrderRow>> App::ListOrders(OrderFilter filter) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listOrders(c, filter, 0);
}

Result<OrderDetail> App::GetOrder(int64_t id) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto row = HV_TRY(loadOrderRow(c, id));
    if (!row) return Err("订单不存在");
    OrderDetail detail;
    detail.order = std::move(*row);
    detail.bom = HV_TRY(loadBOM(c, id));
    detail.payments = HV_TRY(listPaymentsByOrder(c, id));
    detail.updatedAt = HV_TRY(readOrderStamp(c, id));
    return detail;
}

Result<OrderOptions> App::GetOrderOptions() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    OrderOptions opts;
    opts.customers = HV_TRY(listCustomersByName(c));
    opts.materials = HV_TRY(listMaterials(c, "", ""));
    opts.projectTypes = orderTypeOptions(c);
    return opts;
}

std::string App::GenerateOrderNo() {
    auto c = lockDb();
    if (!c) {
        std::string day = Today();
        std::erase(day, '-');
        return "AD" + day + "001";
    }
    return nextOrderNo(*c);
}

SimpleResult App::SaveOrder(OrderInput in) {
    if (auto denied = requireLogin()) return Fail(*denied);
    if (in.customerId < 1) return Fail("请选择客户");
    const std::string projectName = Trim(in.projectName);
    if (projectName.empty()) return Fail("请填写项目名称");
    if (in.quoteAmount < 0) return Fail("报价金额不能为负数");
    if (auto bad = checkInstallation(in)) return Fail(*bad);
    if (in.orderDate.empty()) in.orderDate = Today();
    if (in.status.empty()) in.status = vocab::kUnsettled;
    if (in.invoiceStatus.empty()) in.invoiceStatus = vocab::kNotInvoiced;
    auto bill = priceBill(in.bom);
    if (!bill) return Fail(bill.error());

    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    OrderSave save{in, in.orderNo, projectName, bill->quote, bill->materialCost, operatorName(), Now()};

    if (in.id == 0) {
        const std::string typedNo = Trim(in.orderNo);
        save.stage = readStages(*c).front();
        int64_t newId = 0;
        for (int attempt = 1; newId == 0; ++attempt) {
            Transaction tx(*c);
            if (!tx.ok()) return Fail("保存失败：" + tx.error());
            // Taken inside the insert's transaction. Another seat's save may still take the same
            // number first; its unique key then refuses ours and the save starts over.
            save.orderNo = typedNo.empty() ? nextOrderNo(*c) : typedNo;
            bool duplicateNo = false;
            auto id = insertOrder(*c, save, &duplicateNo);
            if (!id && duplicateNo && typedNo.empty() && attempt < kOrderNoAttempts) continue;
            if (!id) return saveFailed(id.error(), duplicateNo, save.orderNo);
            if (auto r = saveBOM(*c, *id, bill->counting); !r) return Fail("物料清单保存失败：" + r.error());
            if (auto r = addStageEntry(*c, *id, save.stage, "", save.createdBy, save.now); !r)
                return Fail("保存失败：" + r.error());
            if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
            newId = *id;
        }
        (void)recalcOrderStatus(*c, newId);
        rememberOrderType(*c, in.projectType);
        audit(*c, "新增", "新增订单：" + save.orderNo + " / " + in.projectName);
        return Done("订单已保存", newId);
    }

    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        bool duplicateNo = false;
        auto changed = updateOrder(*c, save, in.id, &duplicateNo);
        if (!changed) return saveFailed(changed.error(), duplicateNo, save.orderNo);
        // No such order: its id must not collect bill lines either.
        if (*changed == 0) return Fail(unchangedRowMessage(*c, "orders", in.id, "订单不存在"));
        if (auto r = c->exec("DELETE FROM order_bom WHERE order_id = ?", in.id); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = saveBOM(*c, in.id, bill->counting); !r) return Fail("物料清单保存失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    rememberOrderType(*c, in.projectType);
    audit(*c, "修改", "修改订单：" + in.orderNo + " / " + in.projectName);
    return Done("订单已更新", in.id);
}

SimpleResult App::DeleteOrder(int64_t id) {
    if (auto denied = requireLogin()) return Fail(*denied);
    auto c = lockDb();
    if (!c) return Fail("删除失败：" + c.error());
    auto no = c->queryText("SELECT order_no FROM orders WHERE id = ?", id);
    if (!no) return Fail("删除失败：" + no.error());
    if (!*no) return Fail("订单不存在");
    std::vector<std::string> files;
    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("删除失败：" + tx.error());
        auto named = attachmentFilesOf(*c, id);
        if (!named) return Fail("删除失败：" + named.error());
        files = std::move(*named);
        if (auto r = deleteProductionRows(*c, id); !r) return Fail("删除失败：" + r.error());
        if (auto r = dropAttachmentContents(*c, files); !r) return Fail("删除失败：" + r.error());
        for (const char* sql : {"DELETE FROM order_bom WHERE order_id = ?", "DELETE FROM payments WHERE order_id = ?",
                                "UPDATE expenses SET order_id = 0 WHERE order_id = ?", "DELETE FROM orders WHERE id = ?"}) {
            if (auto r = c->exec(sql, id); !r) return Fail("删除失败：" + r.error());
        }
        if (auto r = tx.commit(); !r) return Fail("删除失败：" + r.error());
    }
    // Only once the rows are gone for good: a failed deletion keeps every file its rows name.
    removeAttachmentFiles(store().AttachmentDir(), files);
    audit(*c, "删除", "删除订单：" + **no);
    return Done("订单已删除");
}

}  // namespace hv
