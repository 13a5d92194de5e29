// The material catalogue and its category choices. Categories are free text; the choices offered
// are the remembered ones (a JSON array in first-remembered order), then the built-in ones, then
// whatever the catalogue uses. The rows live in materials_rows.
#include <cmath>

#include "app/app.h"
#include "app/bill_pricing.h"
#include "app/materials_rows.h"
#include "app/stale_edit.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

std::vector<std::string> App::MaterialCategories() {
    auto c = lockDb();
    // Without a store the built-in choices still answer.
    if (!c) return builtInMaterialCategories();
    return materialCategoryOptions(*c);
}

Result<std::vector<Material>> App::ListMaterials(std::string keyword, std::string category) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listMaterials(c, keyword, category);
}

SimpleResult App::SaveMaterial(Material in) {
    if (auto denied = requireLogin()) return Fail(*denied);
    const std::string name = Trim(in.name);
    if (name.empty()) return Fail("请填写物料名称");
    // Only the name and prices are checked by hand here; save.in refers to the parameter itself,
    // so whatever normalizeMaterialPricing changes in it below still reaches the write. For the
    // same reason save must not outlive this call.
    const MaterialSave save{in,
                            name,
                            Trim(in.materialName),
                            in.category.empty() ? std::string("其他") : in.category,
                            RoundMoney(in.purchasePrice),
                            RoundMoney(in.historyPrice),
                            Now()};
    // Tested after rounding, so a price that is not a number or overflows while being rounded is
    // refused as well.
    if (!std::isfinite(save.purchasePrice) || !std::isfinite(save.historyPrice)) return Fail("物料价格超出范围");
    if (auto why = normalizeMaterialPricing(in)) return Fail(*why);
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());

    // An id of 0 means a new material; any other id updates that row and never inserts one.
    if (in.id != 0) {
        auto r = updateMaterial(*c, save, in.id);
        if (!r) return Fail("保存失败：" + r.error());
        // Zero rows changed is not an SQL error: the row is gone or was saved by someone else
        // meanwhile, and the message helper is given the table and id to word the refusal.
        if (*r == 0) return Fail(unchangedRowMessage(*c, "materials", in.id, "物料不存在"));
        // The category is remembered and the change logged only after the write succeeded, on the
        // connection already held.
        rememberMaterialCategory(*c, save.category);
        audit(*c, "修改", "修改物料：" + name);
        return Done("物料已更新", in.id);
    }

    auto id = insertMaterial(*c, save);
    if (!id) return Fail("保存失败：" + id.error());
    rememberMaterialCategory(*c, save.category);
    audit(*c, "新增", "新增物料：" + name);
    return Done("物料已保存", *id);
}

SimpleResult App::DeleteMaterial(int64_t id) {
    if (auto denied = requireLogin()) return Fail(*denied);
    auto c = lockDb();
    if (!c) return Fail("物料不存在");
    // The name is read before the delete because the log entry needs it and the row is gone
    // afterwards.
    auto found = c->queryText("SELECT name FROM materials WHERE id = ?", id);
    if (!found || !*found) return Fail("物料不存在");
    const std::string name = **found;
    if (auto r = c->exec("DELETE FROM materials WHERE id = ?", id); !r) return Fail("删除失败：" + r.error());
    audit(*c, "删除", "删除物料：" + name);
    return Done("物料已删除");
}

}  // namespace hv
