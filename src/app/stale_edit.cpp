#include "app/stale_edit.h"

namespace hv {

std::string unchangedRowMessage(Conn& c, std::string_view table, int64_t id, const std::string& missing) {
    auto found = c.queryInt("SELECT COUNT(1) FROM " + std::string(table) + " WHERE id = ?", id);
    if (!found) return "保存失败：" + found.error();
    if (found->value_or(0) == 0) return missing;
    return "该记录已被他人修改，请刷新后再编辑";
}

}  // namespace hv
