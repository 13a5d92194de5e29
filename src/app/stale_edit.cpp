#include "app/stale_edit.h"

#include "store/clock.h"

namespace hv {

std::string unchangedRowMessage(Conn& c, std::string_view table, int64_t id, const std::string& missing) {
    auto found = c.queryInt("SELECT COUNT(1) FROM " + std::string(table) + " WHERE id = ?", id);
    if (!found) return "保存失败：" + found.error();
    if (found->value_or(0) == 0) return missing;
    return "该记录已被他人修改，请刷新后再编辑";
}

std::string movedStamp(const std::string& now, const std::string& stored) {
    auto t = ParseDateTime(stored);
    if (!t) return now;
    if (++t->second == 60) {
        t->second = 0;
        if (++t->minute == 60) {
            t->minute = 0;
            if (++t->hour == 24) {
                t->hour = 0;
                ++t->day;
            }
        }
    }
    // Both texts are zero-padded, so they compare as the moments they name.
    const std::string next = FormatDateTime(NormaliseLocal(*t));
    return next > now ? next : now;
}

Result<std::string> movedStamp(Conn& c, std::string_view table, int64_t id, const std::string& now) {
    std::string sql = "SELECT updated_at FROM " + std::string(table) + " WHERE id = ?";
    // SQLite: the writer's BEGIN IMMEDIATE already keeps every other writer out.
    if (c.isServer()) sql += " FOR UPDATE";
    auto stored = HV_TRY(c.queryText(sql, id));
    return stored ? movedStamp(now, *stored) : now;
}

}  // namespace hv
