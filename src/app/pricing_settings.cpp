// The pricing parameters: the three price-level names and the margin below which saving an
// order asks first. Stored in the settings table beside the system parameters.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "app/app.h"
#include "app/outcome.h"
#include "store/setting_keys.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

namespace {

// The position gives the level: the first name belongs to level 1. The size of this list also sets
// how many names are read and saved.
const std::vector<std::string> kDefaultLevelNames = {"零售价", "会员价", "批发价"};
constexpr double kDefaultMarginWarn = 20;
constexpr size_t kMaxLevelNameLength = 20;

// Stored names that are missing, not a JSON array of texts, or empty fall back one by one.
std::vector<std::string> decodeLevelNames(const std::string& value) {
    std::vector<std::string> names = kDefaultLevelNames;
    if (value.empty()) return names;
    // With exceptions turned off, text that does not parse comes back as a discarded value, which
    // the next line answers with the defaults.
    json j = json::parse(value, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return names;
    // Entries beyond the third are ignored. For example, ["A", "", 5] reads as "A", "会员价", "批发价".
    for (size_t i = 0; i < names.size() && i < j.size(); ++i)
        if (j[i].is_string() && !Trim(j[i].get<std::string>()).empty()) names[i] = Trim(j[i].get<std::string>());
    return names;
}

double decodeMarginWarn(const std::string& value) {
    if (value.empty()) return kDefaultMarginWarn;
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // The number must take up the whole text, so "15%" gives 20. strtod also accepts "nan" and
    // "inf", hence the test for a finite value.
    if (end == value.c_str() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 100) return kDefaultMarginWarn;
    return v;
}

}  // namespace

Result<PricingSettings> App::GetPricingSettings() {
    if (auto denied = requireLogin()) return Err(*denied);
    return PricingSettings{decodeLevelNames(store_.GetSetting(kPriceLevelNamesKey)),
                           decodeMarginWarn(store_.GetSetting(kMarginWarnKey))};
}

SimpleResult App::SavePricingSettings(PricingSettings s) {
    if (auto why = requireAdmin()) return {false, *why, 0, ""};
    if (s.levelNames.size() > kDefaultLevelNames.size()) return {false, "价格等级只有 3 个", 0, ""};
    std::vector<std::string> names = kDefaultLevelNames;
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < names.size(); ++i) {
        // A blank or missing name takes its default before the duplicate check. Sending only "会员价"
        // is therefore refused, because the second level falls back to the same name.
        if (i < s.levelNames.size() && !Trim(s.levelNames[i]).empty()) names[i] = Trim(s.levelNames[i]);
        if (!IsValidUtf8(names[i])) return {false, "价格等级名称含有无效字符", 0, ""};
        if (Utf8Length(names[i]) > kMaxLevelNameLength) return {false, "价格等级名称不能超过 20 个字", 0, ""};
        if (!taken.insert(names[i]).second) return {false, "价格等级名称不能重复", 0, ""};
    }
    if (!std::isfinite(s.marginWarn) || s.marginWarn < 0 || s.marginWarn > 100)
        return {false, "毛利预警需在 0-100 之间", 0, ""};
    const double warn = RoundMoney(s.marginWarn);
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    {
        // Both values or neither.
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        if (auto r = writeSetting(*c, kPriceLevelNamesKey.key, json(names).dump()); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = writeSetting(*c, kMarginWarnKey.key, fmt::format("{}", warn)); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    // Written after the commit, so a save that failed leaves no audit entry.
    audit(*c, "修改", "更新定价参数");
    return {true, "定价参数已保存", 0, ""};
}

}  // namespace hv
