/*
 * Reads and writes the material catalogue and keeps the remembered categories, which live in a
 * setting as a JSON array. One table maps columns to record fields for reading and another maps
 * the values of a save to columns for writing, so a new stored field belongs in both. Listed
 * prices pass through rounding and the pricing step on their way out. The category choices merge
 * the setting, the built-in names and the catalogue's own values, the earlier source deciding the
 * position.
 */
#include "app/materials_rows.h"

#include <set>

#include "app/bill_pricing.h"
#include "app/rows.h"
#include "core/keyword.h"
#include "core/money.h"
#include "core/text.h"
#include "core/vocab.h"
#include "store/store.h"

namespace hv {

namespace {

// Left of each pair is the record's field, right the SQL column; listMaterials selects and reads
// through this same table.
const RowLayout<Material> kMaterialColumns = {
    {"id", "id"},
    {"name", "name"},
    {"materialName", "material_name"},
    {"category", "category"},
    {"spec", "spec"},
    {"unit", "unit"},
    {"purchasePrice", "purchase_price"},
    {"historyPrice", "history_price"},
    {"stock", "stock"},
    {"remark", "remark"},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
    {"pricingMode", "pricing_mode"},
    {"price", "price"},
    {"price2", "price2"},
    {"price3", "price3"},
    {"costPrice", "cost_price"},
    {"minCharge", "min_charge"},
    {"minArea", "min_area"},
};

// The values come from two places: those SaveMaterial trimmed, defaulted or rounded are taken from
// the save itself, the others from save.in. Reading s.in.purchasePrice here, for instance, would
// store the unrounded price. The created_at stamp is written on insert only, while updated_at
// changes with every save and serves as the version updateMaterial compares.
constexpr WriteColumn<MaterialSave> kMaterialWrites[] = {
    {"name", [](const MaterialSave& s) -> BoundValue { return s.name; }},
    {"material_name", [](const MaterialSave& s) -> BoundValue { return s.materialName; }},
    {"category", [](const MaterialSave& s) -> BoundValue { return s.category; }},
    {"spec", [](const MaterialSave& s) -> BoundValue { return s.in.spec; }},
    {"unit", [](const MaterialSave& s) -> BoundValue { return s.in.unit; }},
    {"purchase_price", [](const MaterialSave& s) -> BoundValue { return s.purchasePrice; }},
    {"history_price", [](const MaterialSave& s) -> BoundValue { return s.historyPrice; }},
    {"stock", [](const MaterialSave& s) -> BoundValue { return s.in.stock; }},
    {"remark", [](const MaterialSave& s) -> BoundValue { return s.in.remark; }},
    {"created_at", [](const MaterialSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
    {"updated_at", [](const MaterialSave& s) -> BoundValue { return s.now; }},
    {"pricing_mode", [](const MaterialSave& s) -> BoundValue { return s.in.pricingMode; }},
    {"price", [](const MaterialSave& s) -> BoundValue { return s.in.price; }},
    {"price2", [](const MaterialSave& s) -> BoundValue { return s.in.price2; }},
    {"price3", [](const MaterialSave& s) -> BoundValue { return s.in.price3; }},
    {"cost_price", [](const MaterialSave& s) -> BoundValue { return s.in.costPrice; }},
    {"min_charge", [](const MaterialSave& s) -> BoundValue { return s.in.minCharge; }},
    {"min_area", [](const MaterialSave& s) -> BoundValue { return s.in.minArea; }},
};
const TableWrites<MaterialSave> kMaterialTable{"materials", kMaterialWrites};

// The order is the order in which the choices are offered. The last entry is also the category
// SaveMaterial fills in when none is given, so renaming it means changing both.
const std::vector<std::string> kBuiltInCategories = {"钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件", "其他"};

// Every text entry of the stored array, in order; `whole` tells whether the value decoded as an
// array of texts throughout (a value that is not JSON, or an entry that is not a text, clears it).
std::vector<std::string> storedCategories(const std::string& value, bool& whole) {
    std::vector<std::string> out;
    whole = true;
    // A setting that was never filled counts as an empty list, not as a damaged one, so whole
    // stays true.
    if (value.empty()) return out;
    // With exceptions switched off, text that is not JSON gives a discarded value, which fails the
    // array test below instead of throwing.
    json v = json::parse(value, nullptr, false);
    if (!v.is_array()) {
        whole = false;
        return out;
    }
    for (const auto& e : v) {
        // An entry of another type is skipped but noted: ["钢材", 5] returns one category with whole
        // set to false.
        if (e.is_string()) out.push_back(e.get<std::string>());
        else whole = false;
    }
    return out;
}

}  // namespace

Result<std::vector<Material>> listMaterials(Conn& c, const std::string& keyword, const std::string& category) {
    const std::string kw = Trim(keyword);
    if (auto tooLong = keywordTooLong(kw)) return Err(*tooLong);
    // Both an empty category and the "all" choice mean no category condition.
    const bool byCategory = !category.empty() && category != vocab::kAll;

    std::string sql = "SELECT " + kMaterialColumns.select() + " FROM materials WHERE 1=1";
    // The conditions are added in the order the values are bound below: three patterns for the
    // keyword, then the category. A new condition has to go into the same place in both.
    if (!kw.empty()) sql += " AND (name LIKE ? OR material_name LIKE ? OR spec LIKE ?)";
    if (byCategory) sql += " AND category = ?";
    sql += " ORDER BY id DESC";

    Stmt s = c.query(sql);
    // A running position is needed because the conditions are optional: the category is bound at 4
    // when there is a keyword and at 1 when there is none.
    int i = 1;
    if (!kw.empty()) {
        const std::string like = "%" + kw + "%";
        for (int k = 0; k < 3; ++k) s.bindOne(i++, like);
    }
    if (byCategory) s.bindOne(i++, category);
    // Runs on each row read, so rows stored with unrounded prices are still listed in cents.
    return readRows(s, kMaterialColumns, [](const Stmt&, Material& m) {
        m.purchasePrice = RoundMoney(m.purchasePrice);
        m.historyPrice = RoundMoney(m.historyPrice);
        finishMaterialPricing(m);
    });
}

std::vector<std::string> materialCategoryOptions(Conn& c) {
    std::vector<std::string> out;
    std::set<std::string> taken;
    // The set only detects repeats, while the vector keeps the order. The first appearance wins,
    // so a built-in name that was also remembered stays at its remembered place and is not offered
    // twice. Moving t is fine because the set has already taken its own copy.
    auto add = [&](const std::string& raw) {
        std::string t = Trim(raw);
        if (!t.empty() && taken.insert(t).second) out.push_back(std::move(t));
    };

    bool whole = false;
    auto remembered = storedCategories(readSetting(c, kMaterialCategoriesKey), whole);
    if (whole)
        for (const auto& e : remembered) add(e);
    for (const auto& e : kBuiltInCategories) add(e);

    // Sorting affects only the names not yet offered, which are added at the end of the list.
    Stmt s = c.query("SELECT DISTINCT category FROM materials WHERE TRIM(category) <> '' ORDER BY category");
    while (s.step()) add(s.text(0));
    return out;
}

// Reads the whole list, appends and writes it back, so the connection must stay held throughout or
// a category added in between would be lost. Stored entries are compared exactly with the trimmed
// name, and a known one causes no write.
void rememberMaterialCategory(Conn& c, const std::string& category) {
    const std::string t = Trim(category);
    if (t.empty()) return;
    bool whole = false;
    auto list = storedCategories(readSetting(c, kMaterialCategoriesKey), whole);
    for (const auto& e : list)
        if (e == t) return;
    // Appending keeps the first-remembered order. The dump below replaces invalid UTF-8 rather
    // than throwing, so odd text in a category cannot break a material save that has already
    // succeeded.
    list.push_back(t);
    (void)writeSetting(c, kMaterialCategoriesKey.key, json(list).dump(-1, ' ', false, json::error_handler_t::replace));
}

const std::vector<std::string>& builtInMaterialCategories() { return kBuiltInCategories; }

Result<int64_t> insertMaterial(Conn& c, const MaterialSave& save) { return kMaterialTable.insert(c, save); }

// The update carries the stamp the editor started from. If that was 10:00 and another save has
// since stamped the row 10:05, nothing matches and 0 comes back, which SaveMaterial turns into a
// refusal.
Result<int64_t> updateMaterial(Conn& c, const MaterialSave& save, int64_t id) {
    return kMaterialTable.updateIfUnchanged(c, save, id, save.in.baseUpdatedAt);
}

}  // namespace hv
