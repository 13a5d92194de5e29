// Automatic backups: a copy of the database by the same safe path as the backup button, made at
// start-up when the newest automatic copy is a day old and at closing when something changed
// since the newest one. The copies are the files named "Halvora自动备份_<stamp>[_n].db" in the
// backup folder ("backups" beside the database unless the administrator picked another); only
// the newest `keep` of them are kept, and no other file in that folder is ever touched, so
// backups made with the button stay whatever their number.
//
// A failure never stops start-up or closing: it is written to the operation log and kept in the
// settings (so it survives a restart) until the next success, and the dashboard shows it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/file_ops.h"
#include "core/text.h"

namespace hv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "Halvora自动备份_";
constexpr SettingKey kEnabledKey = kAutoBackupEnabledKey;
constexpr SettingKey kFolderKey = kAutoBackupDirKey;
constexpr SettingKey kKeepKey = kAutoBackupKeepKey;
constexpr SettingKey kErrorKey = kAutoBackupErrorKey;
constexpr SettingKey kErrorAtKey = kAutoBackupErrorAtKey;
constexpr long long kMaxKeep = 999;
constexpr long long kDaySeconds = 24 * 3600;

struct AutoCopy {
    std::string name;
    LocalTime at;
    int seq = 1;  // the "_n" of a second copy within the same second
};

bool digits(const std::string& s, size_t from, size_t n) {
    if (from + n > s.size()) return false;
    for (size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "Halvora自动备份_YYYYMMDD_hhmmss.db" or "..._hhmmss_<n>.db"; anything else is not ours.
std::optional<AutoCopy> parseName(const std::string& name) {
    const std::string prefix = kPrefix;
    if (!name.starts_with(prefix) || !name.ends_with(".db")) return std::nullopt;
    const size_t p = prefix.size();
    if (name.size() < p + 18 || !digits(name, p, 8) || name[p + 8] != '_' || !digits(name, p + 9, 6))
        return std::nullopt;
    std::string rest = name.substr(p + 15, name.size() - 3 - (p + 15));
    int seq = 1;
    if (!rest.empty()) {
        if (rest.size() < 2 || rest.size() > 6 || rest[0] != '_' || !digits(rest, 1, rest.size() - 1)) return std::nullopt;
        seq = std::stoi(rest.substr(1));
        if (seq < 2) return std::nullopt;
    }
    auto num = [&](size_t at, size_t n) { return std::stoi(name.substr(at, n)); };
    LocalTime t{num(p, 4), num(p + 4, 2), num(p + 6, 2), num(p + 9, 2), num(p + 11, 2), num(p + 13, 2)};
    auto check = ParseDateTime(FormatDateTime(t));
    if (!check || FormatDateTime(*check) != FormatDateTime(t)) return std::nullopt;
    return AutoCopy{name, t, seq};
}

// Seconds on one scale for both moments of a comparison (local wall-clock fields read as UTC).
long long wallSeconds(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<long long>(::timegm(&tm));
}

bool isEnabled(const Store& s) { return s.GetSetting(kEnabledKey) != "0"; }

long long keepCount(const Store& s) {
    return std::clamp(s.GetSettingInt(kKeepKey), 1LL, kMaxKeep);
}

std::string activeFolder(const Store& s) {
    std::string custom = s.GetSetting(kFolderKey);
    if (!custom.empty()) return custom;
    const std::string dir = s.dataDir();
    return dir.empty() ? std::string() : (fs::path(dir) / "backups").string();
}

// The automatic copies in `folder`, newest first. A missing or unreadable folder holds none.
std::vector<AutoCopy> listCopies(const std::string& folder) {
    std::vector<AutoCopy> out;
    if (folder.empty()) return out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        if (auto c = parseName(it->path().filename().string())) out.push_back(std::move(*c));
    }
    std::sort(out.begin(), out.end(), [](const AutoCopy& a, const AutoCopy& b) {
        long long x = wallSeconds(a.at), y = wallSeconds(b.at);
        return x != y ? x > y : a.seq > b.seq;
    });
    return out;
}

// Makes `folder` when missing and checks that a file can be written in it.
Result<void> writableFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err(ec.message());
    if (!fs::is_directory(folder, ec)) return Err("不是文件夹");
    const fs::path probe = fs::path(folder) / ".write_test";
    {
        std::ofstream f(probe, std::ios::binary | std::ios::trunc);
        if (!(f << "ok") || !f.flush()) return Err(std::strerror(errno ? errno : EACCES));
    }
    fs::remove(probe, ec);
    return {};
}

void remember(Store& s, const std::string& error) {
    (void)s.SetSetting(kErrorKey.key, error);
    (void)s.SetSetting(kErrorAtKey.key, error.empty() ? std::string() : Now());
}

// One automatic backup now: the copy, its log row, the failure kept or cleared, the old copies
// beyond the count removed.
void runAutoBackup(App& app) {
    Store& s = app.store();
    const std::string folder = activeFolder(s);
    auto fail = [&](const std::string& why) {
        app.audit("导出", "自动备份失败：" + why, "失败");
        remember(s, why);
    };
    if (folder.empty()) return fail("数据目录未确定");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("无法创建备份目录 " + folder + "：" + ec.message());

    const std::string base = std::string(kPrefix) + FileStamp();
    fs::path target = fs::path(folder) / (base + ".db");
    for (int i = 2; fs::exists(target, ec); ++i) target = fs::path(folder) / (base + "_" + std::to_string(i) + ".db");
    if (auto r = app.writeBackup(target.string()); !r) return fail(r.error());

    app.audit("导出", "自动备份至：" + target.string());
    remember(s, "");
    const auto copies = listCopies(folder);
    const auto keep = static_cast<size_t>(keepCount(s));
    for (size_t i = keep; i < copies.size(); ++i) fileOps().remove((fs::path(folder) / copies[i].name).string());
}

}  // namespace

void App::autoBackupAtStart() {
    try {
        if (ensureReady() || !db() || !isEnabled(store_)) return;
        const auto copies = listCopies(activeFolder(store_));
        const long long now = wallSeconds(ClockNow());
        // A copy stamped in the future (the clock was set back) says nothing about today's data.
        if (!copies.empty()) {
            const long long at = wallSeconds(copies.front().at);
            if (at <= now && now - at < kDaySeconds) return;
        }
        runAutoBackup(*this);
    } catch (const std::exception&) {
        // Start-up goes on whatever happened here.
    }
}

void App::autoBackupAtClose() {
    try {
        auto d = db();
        if (ensureReady() || !d || !isEnabled(store_)) return;
        const auto copies = listCopies(activeFolder(store_));
        const std::string since = copies.empty() ? std::string() : FormatDateTime(copies.front().at);
        long long changes = 0;
        {
            auto c = d->lock();
            auto n = c.queryInt(
                "SELECT COUNT(1) FROM logs WHERE created_at >= ? AND action_type IN ('新增', '修改', '删除', '导入')",
                since);
            if (!n) return;
            changes = n->value_or(0);
        }
        if (changes > 0) runAutoBackup(*this);
    } catch (const std::exception&) {
        // Closing goes on whatever happened here.
    }
}

Result<AutoBackupSettings> App::GetAutoBackupSettings() {
    if (auto denied = requireAdmin()) return Err(*denied);
    return AutoBackupSettings{isEnabled(store_), store_.GetSetting(kFolderKey), keepCount(store_),
                              activeFolder(store_)};
}

SimpleResult App::SaveAutoBackupSettings(AutoBackupSettings s) {
    if (auto denied = requireAdmin()) return Fail(*denied);
    if (s.keep < 1 || s.keep > kMaxKeep) return Fail("保留份数需在 1-" + std::to_string(kMaxKeep) + " 之间");
    const std::string folder = Trim(s.folder);
    if (!folder.empty()) {
        if (!fs::path(folder).is_absolute() || folder.find('\0') != std::string::npos)
            return Fail("备份目录需填写完整路径");
        if (auto r = writableFolder(folder); !r) return Fail("备份目录不可用：" + r.error());
    }
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    {
        Transaction tx(*c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        for (const auto& [key, value] : {std::pair<const char*, std::string>{kEnabledKey.key, s.enabled ? "1" : "0"},
                                         {kFolderKey.key, folder},
                                         {kKeepKey.key, std::to_string(s.keep)}}) {
            if (auto r = writeSetting(*c, key, value); !r) return Fail("保存失败：" + r.error());
        }
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    audit(*c, "修改", "更新自动备份设置");
    return Done("自动备份设置已保存");
}

Result<std::string> App::PickAutoBackupFolder() {
    if (auto denied = requireAdmin()) return Err(*denied);
    auto* sh = shell();
    if (!sh) return Err("打开目录对话框失败：当前环境无法显示对话框");
    std::string start = activeFolder(store_);
    std::error_code ec;
    if (!fs::is_directory(start, ec)) start.clear();
    auto picked = sh->showDialog(DialogRequest{DialogRequest::Kind::Folder, "选择自动备份目录", "", start, {}});
    if (!picked) return Err("打开目录对话框失败：" + picked.error());
    return picked->value_or("");
}

Result<std::vector<AutoBackupFile>> App::ListAutoBackups() {
    if (auto denied = requireAdmin()) return Err(*denied);
    const std::string folder = activeFolder(store_);
    std::vector<AutoBackupFile> out;
    for (const auto& c : listCopies(folder)) {
        const fs::path p = fs::path(folder) / c.name;
        std::error_code ec;
        auto size = fs::file_size(p, ec);
        out.push_back({c.name, p.string(), FormatDateTime(c.at), ec ? 0 : static_cast<int64_t>(size)});
    }
    return out;
}

SimpleResult App::RestoreAutoBackup(std::string name) {
    if (auto denied = requireAdmin()) return Fail(*denied);
    // Only a name from the list: never a path that leads out of the backup folder.
    if (!parseName(name)) return Fail("所选文件不是自动备份");
    const fs::path p = fs::path(activeFolder(store_)) / name;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return Fail("备份文件不存在：" + name);
    return restoreFromFile(p.string());
}

Result<AutoBackupStatus> App::GetAutoBackupStatus() {
    if (auto denied = requireLogin()) return Err(*denied);
    const auto copies = listCopies(activeFolder(store_));
    return AutoBackupStatus{isEnabled(store_), copies.empty() ? std::string() : FormatDateTime(copies.front().at),
                            store_.GetSetting(kErrorKey), store_.GetSetting(kErrorAtKey)};
}

}  // namespace hv
