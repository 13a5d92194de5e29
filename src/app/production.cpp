// Production: the stage list and the approval rule, moving orders between stages with their
// history, the customer's approval of a proof, an order's proofs and site photos, and the board.
// The rows live in production_rows.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "app/attachment_files.h"
#include "app/attachment_store.h"
#include "app/production_rows.h"
#include "core/keyword.h"
#include "core/text.h"
#include "store/setting_keys.h"

namespace hv {

namespace {

// Text limits are measured with Utf8Length, not in bytes, so a Chinese character does not use up
// several places.
constexpr size_t kMaxStageChars = 20;
constexpr size_t kMaxStages = 20;
constexpr size_t kMaxNoteChars = 200;
constexpr size_t kMaxNameChars = 50;
// These two texts are both the values PickOrderAttachment accepts and what it stores in the
// attachment's kind column, so changing one leaves stored rows with the old text.
constexpr const char* kProofKind = "设计稿";
constexpr const char* kPhotoKind = "现场照片";
// Compared with the stage's name in the list, so ConfirmProof moves an order on only while a stage
// carries exactly this name.
constexpr const char* kAwaitingProof = "待客户确认";

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& s : list) out += (out.empty() ? "" : "、") + s;
    return out;
}

// The refusal of a stage list, or nothing when it may be saved over `old`; trims the names.
Denied stageListProblem(ProductionSettings& s, const std::vector<std::string>& old) {
    // The board shows every stage but the last as a column, so two stages are the least that leave
    // it one.
    if (s.stages.size() < 2) return std::string("至少需要两个生产阶段");
    if (s.stages.size() > kMaxStages) return fmt::format("生产阶段最多 {} 个", kMaxStages);
    std::vector<std::string> seen;
    for (auto& name : s.stages) {
        name = Trim(name);
        if (name.empty()) return std::string("生产阶段名称不能为空");
        // The test for ch >= 0 lets the bytes of multi-byte characters pass where char is signed;
        // without it they would count as below 0x20 and every Chinese name would be refused.
        if (std::any_of(name.begin(), name.end(), [](char ch) { return (ch >= 0 && ch < 0x20) || ch == 0x7f; }))
            return std::string("生产阶段名称不能含控制字符");
        if (!IsValidUtf8(name) || Utf8Length(name) > kMaxStageChars)
            return fmt::format("生产阶段名称最多 {} 个字", kMaxStageChars);
        // The names compared are already trimmed, so two that differ only in surrounding spaces
        // count as duplicates.
        if (contains(seen, name)) return "生产阶段名称重复：" + name;
        seen.push_back(name);
    }
    std::vector<std::string> from, to;
    for (auto& r : s.renames) {
        r.from = Trim(r.from), r.to = Trim(r.to);
        // A rename to the same name is no change; it skips the checks and is removed after the
        // loop, so the caller sees only real renames.
        if (r.from == r.to) continue;
        if (!contains(old, r.from)) return std::string("要改名的阶段不存在");
        if (!contains(s.stages, r.to)) return "新名称不在阶段列表中：" + r.to;
        // A target that is already a stage would mix two stages' orders. The rule also refuses
        // swaps and chains: with old stages A and B, both A to B and B to C cannot be given
        // together. The renames can therefore be applied in any order.
        if (contains(old, r.to)) return "新名称已是现有阶段：" + r.to;
        // Each old name may be given once and each new name once; two stages renamed to one would
        // merge their orders beyond telling apart.
        if (contains(from, r.from) || contains(to, r.to)) return std::string("阶段改名重复");
        from.push_back(r.from), to.push_back(r.to);
    }
    std::erase_if(s.renames, [](const StageRename& r) { return r.from == r.to; });
    return std::nullopt;
}

}  // namespace

Result<ProductionSettings> App::GetProductionSettings() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    // The renames are left empty because they only describe a change being saved and are not
    // stored.
    return ProductionSettings{readStages(c), readProofRequired(c), {}};
}

SimpleResult App::SaveProductionSettings(ProductionSettings s) {
    if (auto why = requireAdmin()) return Fail(*why);
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    const std::vector<std::string> old = readStages(*c);
    if (auto problem = stageListProblem(s, old)) return Fail(*problem);
    // A stage that goes away must not strand the orders standing at it.
    for (const auto& stage : old) {
        if (contains(s.stages, stage)) continue;
        // A renamed stage is missing from the new list too, but its orders are carried over by the
        // updates below, so it needs no count.
        if (std::any_of(s.renames.begin(), s.renames.end(), [&](const StageRename& r) { return r.from == stage; }))
            continue;
        auto n = countOrdersAtStage(*c, stage);
        if (!n) return Fail("保存失败：" + n.error());
        if (*n > 0) return Fail(fmt::format("阶段“{}”还有 {} 个订单，不能删除", stage, *n));
    }
    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        if (auto r = writeSetting(*c, kProductionStagesKey.key, json(s.stages).dump()); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = writeSetting(*c, kProofRequiredKey.key, s.proofRequired ? "1" : "0"); !r)
            return Fail("保存失败：" + r.error());
        // The orders take the new names in the same transaction as the new list, so the two change
        // together. Only the orders table is updated here, not the history entries.
        for (const auto& r : s.renames) {
            if (auto u = c->exec("UPDATE orders SET stage = ? WHERE stage = ?", r.to, r.from); !u)
                return Fail("保存失败：" + u.error());
        }
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    std::string content = "更新生产设置：" + joined(s.stages);
    for (const auto& r : s.renames) content += "；" + r.from + " 改名为 " + r.to;
    content += std::string("；客户确认设计稿后才能制作：") + (s.proofRequired ? "开" : "关");
    audit(*c, "修改", content);
    return Done("生产设置已保存");
}

// Moves an order to any listed stage, forward or back; only the stage it already stands at is
// refused. The checks run before the transaction opens, and the audit entry follows the commit.
SimpleResult App::SetOrderStage(int64_t orderId, std::string stage, std::string note) {
    if (auto denied = requireLogin()) return Fail(*denied);
    stage = Trim(stage);
    note = Trim(note);
    if (Utf8Length(note) > kMaxNoteChars) return Fail(fmt::format("备注最多 {} 个字", kMaxNoteChars));
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    const auto stages = readStages(*c);
    const int target = stageIndex(stages, stage);
    // The unknown name is repeated in the message only when it is within the length limit, so an
    // overlong input is not echoed back.
    if (target < 0) return Fail(Utf8Length(stage) > kMaxStageChars ? "未知的生产阶段" : "未知的生产阶段：" + stage);
    auto order = readOrderStage(*c, orderId);
    if (!order) return Fail("保存失败：" + order.error());
    // Two different failures: the first test above catches a failed read, this one a read that
    // found no order.
    if (!*order) return Fail("订单不存在");
    if ((*order)->stage == stage) return Fail("订单已在“" + stage + "”阶段");
    // A negative gate means that no stage in the list is gated. With the gate at index 3, moving
    // to 3 or 4 needs a confirmed proof, while moving to 2 does not. The setting is read last,
    // only when the target is at or past the gate.
    if (const int gate = gatedStageIndex(stages); gate >= 0 && target >= gate && readProofRequired(*c)) {
        auto proof = hasProof(*c, orderId);
        if (!proof) return Fail("保存失败：" + proof.error());
        if (!*proof) return Fail("客户尚未确认设计稿，不能进入“" + stages[gate] + "”及之后的阶段");
    }
    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        if (auto r = moveOrderStage(*c, orderId, stage, note, operatorName(), Now()); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    audit(*c, "修改", "订单进度：" + (*order)->orderNo + " → " + stage);
    return Done("订单进度已更新", orderId);
}

Result<std::vector<StageEntry>> App::GetOrderStages(int64_t orderId) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto order = HV_TRY(readOrderStage(c, orderId));
    // Looking up the order first makes an unknown id an error instead of an empty history.
    if (!order) return Err("订单不存在");
    return listStageEntries(c, orderId);
}

// Records one confirmation and, if the order was waiting for it, moves the order on in the same
// transaction. It does not look for an earlier confirmation, so an order can be confirmed again at
// a later stage, which only adds the record.
SimpleResult App::ConfirmProof(int64_t orderId, ProofInput in) {
    if (auto denied = requireLogin()) return Fail(*denied);
    const std::string by = Trim(in.by), note = Trim(in.note);
    if (by.empty()) return Fail("请填写确认人");
    if (Utf8Length(by) > kMaxNameChars) return Fail(fmt::format("确认人最多 {} 个字", kMaxNameChars));
    if (Utf8Length(note) > kMaxNoteChars) return Fail(fmt::format("确认方式最多 {} 个字", kMaxNoteChars));
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    auto order = readOrderStage(*c, orderId);
    if (!order) return Fail("保存失败：" + order.error());
    if (!*order) return Fail("订单不存在");
    const auto stages = readStages(*c);
    const int at = stageIndex(stages, (*order)->stage);
    // An order awaiting the approval goes on to the stage after it.
    std::string next;
    // The index is tested first because the order's stage may not be in the list. With the
    // awaiting stage at index 1 of three, next is the stage at index 2; if it is the last one,
    // next stays empty and the order does not move.
    if (at >= 0 && stages[at] == kAwaitingProof && at + 1 < static_cast<int>(stages.size())) next = stages[at + 1];
    // Taken once, so the confirmation and the stage move carry the same operator and the same
    // time.
    const std::string who = operatorName(), now = Now();
    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        if (auto r = c->exec("INSERT INTO order_proofs(order_id, confirmed_by, note, created_by, created_at) "
                             "VALUES(?,?,?,?,?)",
                             orderId, by, note, who, now);
            !r)
            return Fail("保存失败：" + r.error());
        // SetOrderStage's approval check is not needed on this path, as the confirmation has just
        // been inserted in this transaction.
        if (!next.empty()) {
            if (auto r = moveOrderStage(*c, orderId, next, "客户确认设计稿", who, now); !r)
                return Fail("保存失败：" + r.error());
        }
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    audit(*c, "修改", "客户确认设计稿：" + (*order)->orderNo + " / " + by);
    if (next.empty()) return Done("已记录客户确认", orderId);
    audit(*c, "修改", "订单进度：" + (*order)->orderNo + " → " + next);
    return Done("已记录客户确认，订单进入“" + next + "”", orderId);
}

Result<std::vector<ProofConfirmation>> App::ListOrderProofs(int64_t orderId) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto order = HV_TRY(readOrderStage(c, orderId));
    if (!order) return Err("订单不存在");
    return listProofs(c, orderId);
}

// Runs in three steps: check the order, let the user choose and copy a file, then insert the row.
// The connection is taken twice, so what the first step found must be checked again in the last.
// The copy exists before its row does, so every failure after copying has to remove it.
SimpleResult App::PickOrderAttachment(int64_t orderId, std::string kind) {
    if (auto denied = requireLogin()) return Fail(*denied);
    if (kind != kProofKind && kind != kPhotoKind) return Fail("附件类型只能是“设计稿”或“现场照片”");
    {
        // Not held while the dialog is open.
        auto c = lockDb();
        if (!c) return Fail("上传失败：" + c.error());
        auto order = readOrderStage(*c, orderId);
        if (!order) return Fail("上传失败：" + order.error());
        if (!*order) return Fail("订单不存在");
    }
    auto* sh = shell();
    if (!sh) return Fail("当前环境无法选择文件");
    DialogRequest req;
    req.kind = DialogRequest::Kind::Open;
    req.title = kind == kProofKind ? "选择设计稿" : "选择现场照片";
    req.filters = {
        {"图片和 PDF 文件", {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp", "*.bmp", "*.pdf"}},
        {"图片文件", {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp", "*.bmp"}},
        {"PDF 文件", {"*.pdf"}},
    };
    auto picked = sh->showDialog(req);
    if (!picked) return Fail("打开文件对话框失败：" + picked.error());
    // An error was handled above; here no value or an empty path means that the user closed the
    // dialog without choosing.
    if (!*picked || (*picked)->empty()) return Fail("已取消选择");
    const std::string source = **picked;
    // The dialog's filters only narrow what is shown, so the chosen file's type is checked again
    // before anything is copied.
    if (attachmentMime(source).empty()) return Fail("只能上传图片或 PDF 文件");
    auto copied = copyAttachment(source, store().AttachmentDir(), kind == kProofKind ? "proof_" : "photo_",
                                 store().onServer() ? keptNamesOf(db()) : nullptr);
    if (!copied) return Fail(copied.error());
    const std::string fileName = std::filesystem::path(*copied).filename().string();
    // The original name is kept only for display and the audit text. It is made valid UTF-8
    // because a file name from the system need not be.
    const std::string original = ToValidUtf8(std::filesystem::path(source).filename().string());

    auto c = lockDb();
    if (!c) {
        removeAttachmentFiles(store().AttachmentDir(), {fileName});
        return Fail("上传失败：" + c.error());
    }
    // Ends a failure from here on: it deletes the copied file, and the row goes too because the
    // transaction was not committed. A return added before the commit must use it, or the file
    // stays without a row.
    auto dropCopy = [&](const std::string& why) {
        removeAttachmentFiles(store().AttachmentDir(), {fileName});
        return Fail(why);
    };
    Transaction tx(*c);
    if (!tx.ok()) return dropCopy("上传失败：" + tx.error());
    // The order may have been deleted while the dialog was open: then the copy goes again.
    auto added = c->exec("INSERT INTO order_attachments(order_id, kind, file_name, original_name, created_by, "
                         "created_at) SELECT ?,?,?,?,?,? WHERE EXISTS (SELECT 1 FROM orders WHERE id = ?)",
                         orderId, kind, fileName, original, operatorName(), Now(), orderId);
    // A failed statement and zero inserted rows are told apart: zero means that the EXISTS test
    // found no order.
    if (!added || *added == 0) return dropCopy(added ? "订单不存在" : "上传失败：" + added.error());
    // Read directly after the insert, before keeping the contents could insert another row and
    // change the value.
    const int64_t id = c->lastInsertId();
    // On a server the contents go with the row, so every seat opens them.
    if (store().onServer()) {
        if (auto r = keepAttachmentContent(*c, store().AttachmentDir(), fileName); !r)
            return dropCopy("上传失败：" + r.error());
    }
    if (auto r = tx.commit(); !r) return dropCopy("上传失败：" + r.error());
    auto order = readOrderStage(*c, orderId);
    // The order is read again only for its number in the audit text; if that fails, its id is
    // used, since the upload is already committed.
    const std::string no = order && *order ? (*order)->orderNo : std::to_string(orderId);
    audit(*c, "新增", "上传订单附件：" + no + " / " + kind + " / " + original);
    SimpleResult done = Done(kind + "已上传", id);
    done.path = attachmentUrl(fileName);
    return done;
}

Result<std::vector<OrderAttachment>> App::ListOrderAttachments(int64_t orderId) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto order = HV_TRY(readOrderStage(c, orderId));
    if (!order) return Err("订单不存在");
    return listAttachments(c, orderId);
}

SimpleResult App::DeleteOrderAttachment(int64_t id) {
    if (auto denied = requireLogin()) return Fail(*denied);
    auto c = lockDb();
    if (!c) return Fail("删除失败：" + c.error());
    // The row is read before it is deleted because its file name, original name and order id are
    // still needed afterwards.
    auto row = readAttachmentRow(*c, id);
    if (!row) return Fail("删除失败：" + row.error());
    if (!*row) return Fail("附件不存在");
    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("删除失败：" + tx.error());
        if (auto r = c->exec("DELETE FROM order_attachments WHERE id = ?", id); !r) return Fail("删除失败：" + r.error());
        if (auto r = dropAttachmentContents(*c, {(*row)->fileName}); !r) return Fail("删除失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("删除失败：" + r.error());
    }
    // The file goes only after the commit. If the transaction fails, the row remains and so does
    // the file it points to.
    removeAttachmentFiles(store().AttachmentDir(), {(*row)->fileName});
    auto order = readOrderStage(*c, (*row)->orderId);
    const std::string no = order && *order ? (*order)->orderNo : std::to_string((*row)->orderId);
    audit(*c, "删除", "删除订单附件：" + no + " / " + (*row)->originalName);
    return Done("附件已删除");
}

Result<ProductionBoard> App::GetProductionBoard(BoardFilter f) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto tooLong = keywordTooLong(Trim(f.keyword))) return Err(*tooLong);
    auto c = HV_TRY(lockDb());
    // The list must not be empty, as the columns below end one before end().
    // SaveProductionSettings keeps to this by refusing fewer than two stages.
    const auto stages = readStages(c);
    // The finishing stage has no column: finished orders leave the board.
    const std::vector<std::string> columns(stages.begin(), stages.end() - 1);
    auto board = HV_TRY(readBoard(c, columns, f, Today()));
    // The board carries the full list, including the last stage that has no column, so it holds
    // one name more than the columns read.
    board.stages = stages;
    board.proofRequired = readProofRequired(c);
    return board;
}

}  // namespace hv
