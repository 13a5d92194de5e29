// The material catalogue's rows on a held connection: the listing, the category choices and the
// remembered categories, and the writes of a save.
// REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// The values one save of a material writes.
struct MaterialSave {
    const Material& in;
    std::string name, materialName, category;  // trimmed / defaulted
    double purchasePrice = 0, historyPrice = 0;  // rounded to cents
    std::string now;
};

// keyword (trimmed here) over name, material name and spec; category "" or "全部" = any; newest first.
Result<std::vector<Material>> listMaterials(Conn& c, const std::string& keyword, const std::string& category);

// The remembered categories that decode, then the built-in ones, then those the catalogue uses;
// trimmed and distinct.
std::vector<std::string> materialCategoryOptions(Conn& c);
// The categories every catalogue offers.
const std::vector<std::string>& builtInMaterialCategories();
// Adds a new trimmed category to the remembered ones; a failure is ignored.
void rememberMaterialCategory(Conn& c, const std::string& category);

Result<int64_t> insertMaterial(Conn& c, const MaterialSave& save);
// 0 rows: no such material, or it was saved since its editor read `in.baseUpdatedAt`.
Result<int64_t> updateMaterial(Conn& c, const MaterialSave& save, int64_t id);

}  // namespace hv
