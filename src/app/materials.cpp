// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

std::vector<std::string> App::MaterialCategories() { return {}; }
Result<std::vector<Material>> App::ListMaterials(std::string keyword, std::string category) { (void)keyword; (void)category; return Err("功能尚未完成"); }
SimpleResult App::SaveMaterial(Material m) { (void)m; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteMaterial(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }

}  // namespace hv
