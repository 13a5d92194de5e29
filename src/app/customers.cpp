// The customer register: listing with per-customer order totals, reading, saving, deleting (only
// while no order refers to the customer) and copying a scanned ID card into the attachments
// folder. The rows live in customers_rows.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "app/customers_rows.h"
#include "app/file_ops.h"
#include "core/text.h"

namespace hv {

namespace {

namespace fs = std::filesystem;

std::string osError(int err) { return std::strerror(err); }

// The extension the copy keeps: from the last "." of the file's own name (after the last "/" or
// "\"), letters kept as they are. Only a dot followed by a few ASCII letters and digits is kept,
// so nothing taken from outside can add a separator, a control character or a trailing dot to a
// name inside the attachments folder.
std::string attachmentExtension(const std::string& source) {
    auto slash = source.find_last_of("/\\");
    std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
    auto dot = base.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot);
    constexpr size_t kMaxExtension = 16;
    if (ext.size() < 2 || ext.size() > kMaxExtension) return "";
    for (size_t i = 1; i < ext.size(); ++i) {
        char ch = ext[i];
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!plain) return "";
    }
    return ext;
}

// "idcard_" + local time without ":" + "_" + process id + extension; a name already taken in the
// folder gets "_2", "_3", … before the extension, so an earlier copy is never replaced.
std::string attachmentStem() {
    std::string stamp = Now();
    std::erase(stamp, ':');
    return fmt::format("idcard_{}_{}", stamp, static_cast<long>(::getpid()));
}

// Copies `source` into `dir` under a new name and answers the copy's full path; a failed copy
// leaves nothing behind and an existing copy is never overwritten (copyIntoNewName).
Result<std::string> copyAttachment(const std::string& source, const std::string& dir) {
    // stat, not open: opening a FIFO chosen in the dialog would hang the call.
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0 || ::access(source.c_str(), R_OK) != 0)
        return Err("无法打开所选文件：" + osError(errno));
    if (!S_ISREG(st.st_mode)) return Err("所选路径不是文件");

    // Named when the pick is taken, not when a long copy ends.
    const std::string stem = attachmentStem();
    const std::string ext = attachmentExtension(source);
    constexpr int kMaxCandidates = 1000;
    auto copied = copyIntoNewName(
        fileOps(), source, dir, [&](int n) { return n == 1 ? stem + ext : fmt::format("{}_{}{}", stem, n, ext); },
        kMaxCandidates);
    if (copied) return *copied;
    using Step = NewCopyFailure::Step;
    switch (copied.error().step) {
        case Step::Reading: return Err("读取附件失败：" + copied.error().why);
        case Step::Writing: return Err("写入附件失败：" + copied.error().why);
        case Step::Naming: return Err("无法创建附件副本：" + copied.error().why);
        case Step::NamesTaken: break;
    }
    return Err("附件名称已被占用，请稍后再试");
}

}  // namespace

Result<std::vector<CustomerRow>> App::ListCustomers(std::string keyword, std::string category) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listCustomers(c, keyword, category);
}

Result<Customer> App::GetCustomer(int64_t id) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto found = HV_TRY(readCustomer(c, id));
    if (!found) return Err("客户不存在");
    return std::move(*found);
}

SimpleResult App::SaveCustomer(Customer in) {
    if (auto denied = requireLogin()) return Fail(*denied);
    const std::string name = Trim(in.name);
    if (name.empty()) return Fail("客户名称不能为空");
    if (in.priceLevel < 1 || in.priceLevel > 3) return Fail("价格等级需为 1、2 或 3");
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    const CustomerSave save{in, name, in.category.empty() ? std::string("零售") : in.category, Now()};

    if (in.id != 0) {
        auto r = updateCustomer(*c, save, in.id);
        if (!r) return Fail("保存失败：" + r.error());
        // Nothing was saved for an id that matches no customer: never answer that it was.
        if (*r == 0) return Fail("客户不存在");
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
    auto found = c->queryText("SELECT name FROM customers WHERE id = ?", id);
    if (!found || !*found) return Fail("客户不存在");
    const std::string name = **found;
    auto orders = c->queryInt("SELECT COUNT(1) FROM orders WHERE customer_id = ?", id);
    if (!orders) return Fail("删除失败：" + orders.error());
    if (int64_t n = orders->value_or(0); n > 0) return Fail(fmt::format("该客户已有 {} 个订单，不能删除", n));
    if (auto r = c->exec("DELETE FROM customers WHERE id = ?", id); !r) return Fail("删除失败：" + r.error());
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
    if (!*picked || (*picked)->empty()) return std::string();
    return copyAttachment(**picked, store().AttachmentDir());
}

}  // namespace hv
