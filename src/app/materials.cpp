// The material catalogue and its category choices. Categories are free text; the choices offered
// are the remembered ones (setting material_categories, a JSON array in first-remembered order),
// then the built-in ones, then whatever the catalogue uses.
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "app/app.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

namespace {

constexpr const char* kCategoriesKey = "material_categories";
const std::vector<std::string> kBuiltInCategories = {"钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件", "其他"};

// Every text entry of the stored array, in order; `whole` tells whether the value decoded as an
// array of texts throughout (a value that is not JSON, or an entry that is not a text, clears it).
std::vector<std::string> storedCategories(const std::string& value, bool& whole) {
    std::vector<std::string> out;
    whole = true;
    if (value.empty()) return out;
    json v = json::parse(value, nullptr, false);
    if (!v.is_array()) {
        whole = false;
        return out;
    }
    for (const auto& e : v) {
        if (e.is_string()) out.push_back(e.get<std::string>());
        else whole = false;
    }
    return out;
}

}  // namespace

std::vector<std::string> App::materialCategoryOptions() {
    std::vector<std::string> out;
    std::set<std::string> taken;
    auto add = [&](const std::string& raw) {
        std::string t = Trim(raw);
        if (!t.empty() && taken.insert(t).second) out.push_back(std::move(t));
    };

    bool whole = false;
    auto remembered = storedCategories(store().GetSetting(kCategoriesKey, ""), whole);
    if (whole)
        for (const auto& e : remembered) add(e);
    for (const auto& e : kBuiltInCategories) add(e);

    if (auto d = db()) {
        auto c = d->lock();
        Stmt s = c.query("SELECT DISTINCT category FROM materials WHERE TRIM(category) <> '' ORDER BY category");
        while (s.step()) add(s.text(0));
    }
    return out;
}

void App::rememberMaterialCategory(const std::string& category) {
    const std::string t = Trim(category);
    if (t.empty()) return;
    auto d = db();
    if (!d) return;
    // Held across the read and the rewrite so two saves with two new categories keep both.
    auto c = d->lock();
    bool whole = false;
    auto list = storedCategories(store().GetSetting(kCategoriesKey, ""), whole);
    for (const auto& e : list)
        if (e == t) return;
    list.push_back(t);
    (void)store().SetSetting(kCategoriesKey, json(list).dump(-1, ' ', false, json::error_handler_t::replace));
}

std::vector<std::string> App::MaterialCategories() { return materialCategoryOptions(); }

Result<std::vector<Material>> App::listMaterials(const std::string& keyword, const std::string& category) {
    auto d = db();
    if (!d) return Err("数据库未打开");
    const std::string kw = Trim(keyword);
    const bool byCategory = !category.empty() && category != "全部";

    std::string sql =
        "SELECT id, name, material_name, category, spec, unit, purchase_price, history_price, stock, remark, "
        "created_at, updated_at FROM materials WHERE 1=1";
    if (!kw.empty()) sql += " AND (name LIKE ? OR material_name LIKE ? OR spec LIKE ?)";
    if (byCategory) sql += " AND category = ?";
    sql += " ORDER BY id DESC";

    auto c = d->lock();
    Stmt s = c.query(sql);
    int i = 1;
    if (!kw.empty()) {
        const std::string like = "%" + kw + "%";
        for (int k = 0; k < 3; ++k) s.bindOne(i++, like);
    }
    if (byCategory) s.bindOne(i++, category);

    std::vector<Material> rows;
    while (s.step()) {
        Material m;
        m.id = s.i64(0);
        m.name = s.text(1);
        m.materialName = s.text(2);
        m.category = s.text(3);
        m.spec = s.text(4);
        m.unit = s.text(5);
        m.purchasePrice = RoundMoney(s.dbl(6));
        m.historyPrice = RoundMoney(s.dbl(7));
        m.stock = s.dbl(8);
        m.remark = s.text(9);
        m.createdAt = s.text(10);
        m.updatedAt = s.text(11);
        rows.push_back(std::move(m));
    }
    if (!s.ok()) return Err(s.error());
    return rows;
}

Result<std::vector<Material>> App::ListMaterials(std::string keyword, std::string category) {
    if (auto denied = requireLogin()) return Err(*denied);
    return listMaterials(keyword, category);
}

SimpleResult App::SaveMaterial(Material in) {
    if (auto denied = requireLogin()) return {false, *denied, 0, ""};
    const std::string name = Trim(in.name);
    if (name.empty()) return {false, "请填写物料名称", 0, ""};
    const std::string materialName = Trim(in.materialName);
    const std::string category = in.category.empty() ? std::string("其他") : in.category;
    const double purchase = RoundMoney(in.purchasePrice);
    const double history = RoundMoney(in.historyPrice);
    if (!std::isfinite(purchase) || !std::isfinite(history)) return {false, "物料价格超出范围", 0, ""};
    auto d = db();
    if (!d) return {false, "保存失败：数据库未打开", 0, ""};
    const std::string now = Now();

    if (in.id != 0) {
        {
            auto c = d->lock();
            auto r = c.exec(
                "UPDATE materials SET name=?, material_name=?, category=?, spec=?, unit=?, purchase_price=?, "
                "history_price=?, stock=?, remark=?, updated_at=? WHERE id=?",
                name, materialName, category, in.spec, in.unit, purchase, history, in.stock, in.remark, now, in.id);
            if (!r) return {false, "保存失败：" + r.error(), 0, ""};
            if (*r == 0) return {false, "物料不存在", 0, ""};
        }
        rememberMaterialCategory(category);
        audit("修改", "修改物料：" + name);
        return {true, "物料已更新", in.id, ""};
    }

    Result<int64_t> id;
    {
        auto c = d->lock();
        id = c.insert(
            "INSERT INTO materials(name, material_name, category, spec, unit, purchase_price, history_price, stock, "
            "remark, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
            name, materialName, category, in.spec, in.unit, purchase, history, in.stock, in.remark, now, now);
    }
    if (!id) return {false, "保存失败：" + id.error(), 0, ""};
    rememberMaterialCategory(category);
    audit("新增", "新增物料：" + name);
    return {true, "物料已保存", *id, ""};
}

SimpleResult App::DeleteMaterial(int64_t id) {
    if (auto denied = requireLogin()) return {false, *denied, 0, ""};
    auto d = db();
    if (!d) return {false, "物料不存在", 0, ""};
    std::string name;
    {
        auto c = d->lock();
        auto found = c.queryText("SELECT name FROM materials WHERE id = ?", id);
        if (!found || !*found) return {false, "物料不存在", 0, ""};
        name = **found;
        auto r = c.exec("DELETE FROM materials WHERE id = ?", id);
        if (!r) return {false, "删除失败：" + r.error(), 0, ""};
    }
    audit("删除", "删除物料：" + name);
    return {true, "物料已删除", 0, ""};
}

}  // namespace hv
