// The customer register: listing with per-customer order totals, reading, saving, deleting (only
// while no order refers to the customer) and copying a scanned ID card into the attachments
// folder. The rows live in customers_rows.
#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "app/attachment_files.h"
#include "app/attachment_store.h"
#include "app/production_rows.h"
#include "app/customers_rows.h"
#include "app/stale_edit.h"
#include "core/keyword.h"
#include "core/text.h"

namespace hv {

// The keyword goes on as typed: listCustomers trims it, refuses one that is too long and leaves
// the name, contact and phone filter out when nothing remains.
Result<std::vector<CustomerRow>> App::ListCustomers(std::string keyword, std::string category) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listCustomers(c, keyword, category);
}

// Matches the trimmed name exactly, newest id first and at most 50. A blank name answers an empty
// list before any connection is taken.
Result<std::vector<Customer>> App::FindCustomersByName(std::string name) {
    if (auto denied = requireLogin()) return Err(*denied);
    const std::string trimmed = Trim(name);
    if (auto tooLong = keywordTooLong(trimmed)) return Err(*tooLong);
    if (trimmed.empty()) return std::vector<Customer>{};
    auto c = HV_TRY(lockDb());
    return customersNamed(c, trimmed);
}

// A stored price level outside 1 to 3 arrives here as 1, because readCustomer corrects it while
// reading.
Result<Customer> App::GetCustomer(int64_t id) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto found = HV_TRY(readCustomer(c, id));
    if (!found) return Err("客户不存在");
    return std::move(*found);
}

// An id of 0 inserts, any other id updates that row.
SimpleResult App::SaveCustomer(Customer in) {
    if (auto denied = requireLogin()) return Fail(*denied);
    const std::string name = Trim(in.name);
    if (name.empty()) return Fail("客户名称不能为空");
    if (in.priceLevel < 1 || in.priceLevel > 3) return Fail("价格等级需为 1、2 或 3");
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    // The trimmed name and the defaulted category travel beside the input, and the table's write
    // columns take those two, not in.name and in.category. The one timestamp fills both created_at
    // and updated_at on an insert; an update leaves created_at alone.
    const CustomerSave save{in, name, in.category.empty() ? std::string("零售") : in.category, Now()};

    if (in.id != 0) {
        auto r = updateCustomer(*c, save, in.id);
        if (!r) return Fail("保存失败：" + r.error());
        // Nothing was saved for an id that matches no customer: never answer that it was.
        if (*r == 0) return Fail(unchangedRowMessage(*c, "customers", in.id, "客户不存在"));
        audit(*c, "修改", "修改客户：" + name);
        return Done("客户已更新", in.id);
    }

    auto id = insertCustomer(*c, save);
    if (!id) return Fail("保存失败：" + id.error());
    audit(*c, "新增", "新增客户：" + name);
    return Done("客户已保存", *id);
}

SimpleResult App::DeleteCustomer(int64_t id) {
    if (auto denied = requireLogin()) return Fail(*denied);
    auto c = lockDb();
    if (!c) return Fail("客户不存在");
    // The name is read before the row goes, since the audit entry needs it afterwards. A failed
    // read and a missing row get the same answer.
    auto found = c->queryText("SELECT name FROM customers WHERE id = ?", id);
    if (!found || !*found) return Fail("客户不存在");
    const std::string name = **found;
    auto orders = c->queryInt("SELECT COUNT(1) FROM orders WHERE customer_id = ?", id);
    if (!orders) return Fail("删除失败：" + orders.error());
    if (int64_t n = orders->value_or(0); n > 0) return Fail(fmt::format("该客户已有 {} 个订单，不能删除", n));
    auto card = c->queryText("SELECT id_card_path FROM customers WHERE id = ?", id);
    if (!card) return Fail("删除失败：" + card.error());
    {
        // The ID card kept on a server goes with its customer.
        Transaction tx(*c);
        if (!tx.ok()) return Fail("删除失败：" + tx.error());
        if (auto r = c->exec("DELETE FROM customers WHERE id = ?", id); !r) return Fail("删除失败：" + r.error());
        // Contents are kept under the bare file name, as PickCustomerAttachment stores them, so a
        // path ending in "attachments/idcard_1.jpg" drops "idcard_1.jpg".
        const std::string cardName = std::filesystem::path(card->value_or("")).filename().string();
        if (auto r = dropAttachmentContents(*c, {cardName}); !r) return Fail("删除失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("删除失败：" + r.error());
    }
    // Logged only after the commit, so a delete that failed leaves no entry saying it happened.
    audit(*c, "删除", "删除客户：" + name);
    return Done("客户已删除");
}

Result<std::string> App::PickCustomerAttachment() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto* sh = shell();
    if (!sh) return Err("当前环境无法选择文件");
    DialogRequest req;
    req.kind = DialogRequest::Kind::Open;
    req.title = "选择身份证附件";
    req.filters = {
        {"图片文件", {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.webp"}},
        {"所有文件", {"*.*"}},
    };
    auto picked = sh->showDialog(req);
    if (!picked) return Err(picked.error());
    // A cancelled dialog is a success with an empty path, not an error.
    if (!*picked || (*picked)->empty()) return std::string();
    auto copied =
        copyAttachment(**picked, store().AttachmentDir(), "idcard_", store().onServer() ? keptNamesOf(db()) : nullptr);
    if (!copied || !store().onServer()) return copied;
    // On a server the card is kept in the database too, so every seat opens it.
    const std::string name = std::filesystem::path(*copied).filename().string();
    // The connection is taken only now, so it is not held while the user browses for a file or the
    // copy runs.
    auto c = lockDb();
    // A failed lock becomes a failed result here, so both failures share the clean-up below.
    auto kept = c ? keepAttachmentContent(*c, store().AttachmentDir(), name) : Result<void>(Err(c.error()));
    if (!kept) {
        // The fresh copy is removed again, so a failed upload leaves no file that only this PC
        // has.
        removeAttachmentFiles(store().AttachmentDir(), {name});
        return Err("上传失败：" + kept.error());
    }
    return copied;
}

}  // namespace hv
