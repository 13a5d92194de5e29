/*
 * Picks a writable data folder, opens the records database there or on a server, and reads and
 * writes the settings rows. Init() runs in a fixed order: resolve the folder, open, publish the
 * handle, migrate, seed. A mutex guards the handle and the folder just long enough to copy or swap
 * them; slow work such as opening, closing and querying runs outside it. Callers take a shared_ptr
 * copy from db() and then lock the connection, so a handle swapped meanwhile lives on until they
 * let go.
 */
#include "store/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/text.h"

namespace fs = std::filesystem;

namespace hv {

namespace {
// Creates the folder and its parents with mode 0755.
bool makeDirs(const fs::path& p, std::string* why = nullptr) {
    std::error_code ec;
    fs::create_directories(p, ec);
    // create_directories also returns false for a folder that already exists, so its result is
    // ignored and the error code and the path itself decide.
    if (ec || !fs::is_directory(p)) {
        if (why) *why = ec ? ec.message() : "无法创建目录 " + p.string();
        return false;
    }
    return true;
}

bool writeProbe(const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, "ok", 2) == 2;
    // close() stands left of && so the descriptor is released even after a failed write; an error
    // reported at close also counts as not writable.
    ok = (::close(fd) == 0) && ok;
    return ok;
}
}  // namespace

Result<std::string> userConfigDir() {
    // A relative XDG_CONFIG_HOME is passed over, as the XDG specification asks, and HOME answers
    // instead.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) return std::string(x);
    if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".config").string();
    return Err("无法确定用户配置目录");
}

Result<std::string> resolveDataDir(const std::string& exeDir) {
    if (!exeDir.empty()) {
        fs::path dir = fs::path(exeDir) / "data";
        if (makeDirs(dir)) {
            fs::path probe = dir / ".write_test";
            if (writeProbe(probe)) {
                std::error_code ec;
                fs::remove(probe, ec);
                return dir.string();
            }
        }
    }
    auto cfg = userConfigDir();
    if (!cfg) return cfg;
    fs::path dir = fs::path(*cfg) / "Halvora";
    std::string why;
    if (!makeDirs(dir, &why)) return Err(why);
    return dir.string();
}

Store::Store(DirResolver resolver, std::string server) : resolver_(std::move(resolver)), server_(std::move(server)) {}

Result<void> Store::Init() {
    auto dir = resolver_();
    if (!dir) return Err(dir.error());
    {
        std::lock_guard lk(mu_);
        dataDir_ = *dir;
    }
    // Copied out so that mu_ is not held while a server connection is being made; db() and
    // dataDir() need not wait for it.
    std::string server;
    {
        std::lock_guard lk(mu_);
        server = server_;
    }
    // The file may have come from a restore: its schema never runs our functions.
    auto opened = server.empty()
                      ? Database::Open((fs::path(*dir) / "halvora.db").string(), OpenOptions{.untrustedSchema = true})
                      : Database::OpenServer(server);
    if (!opened) return Err(opened.error());
    publish(*opened);
    auto c = (*opened)->lock();
    if (auto r = migrate(c); !r) return r;
    seedDefaults(c);
    return {};
}

void Store::setServer(std::string server) {
    std::lock_guard lk(mu_);
    server_ = std::move(server);
}

void Store::close() {
    std::shared_ptr<Database> old;
    {
        std::lock_guard lk(mu_);
        // Emptied under the mutex, closed after it: from here db() answers null, and a second
        // close() finds nothing to do.
        old.swap(db_);
    }
    if (old) old->close();
}

std::shared_ptr<Database> Store::db() const {
    std::lock_guard lk(mu_);
    return db_;
}

void Store::publish(std::shared_ptr<Database> next) {
    std::lock_guard lk(mu_);
    db_ = std::move(next);
}

std::string Store::dataDir() const {
    std::lock_guard lk(mu_);
    return dataDir_;
}

std::string Store::dbPath() const {
    auto d = dataDir();
    return d.empty() ? std::string() : (fs::path(d) / "halvora.db").string();
}

std::string Store::AttachmentDir() const {
    fs::path p = fs::path(dataDir()) / "attachments";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p.string();
}

std::string readSetting(Conn& c, SettingKey key) {
    auto v = c.queryText("SELECT value FROM settings WHERE key = ?", key.key);
    // A failed query or a missing row answers the fallback; a row holding "" is returned as "".
    if (!v || !*v) return key.fallback;
    return **v;
}

long long readSettingInt(Conn& c, SettingKey key) {
    long long out = 0;
    if (ParseInt64(readSetting(c, key), out)) return out;
    // With reminder_days stored as "abc" the fallback "7" gives 7; a fallback that is no number
    // either gives 0.
    if (ParseInt64(key.fallback, out)) return out;
    return 0;
}

Result<void> writeSetting(Conn& c, const std::string& key, const std::string& value) {
    auto r = c.exec(
        "INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
        value);
    if (!r) return Err(r.error());
    return {};
}

std::string Store::GetSetting(const std::string& key, const std::string& def) const {
    auto d = db();
    if (!d) return def;
    auto c = d->lock();
    // The SettingKey only points into key and def, which outlive the call. d is declared before c,
    // so the connection is released before the handle.
    return readSetting(c, SettingKey{key.c_str(), def.c_str()});
}

long long Store::GetSettingInt(const std::string& key, long long def) const {
    long long out = 0;
    if (ParseInt64(GetSetting(key, std::to_string(def)), out)) return out;
    return def;
}

long long Store::GetSettingInt(SettingKey key) const {
    auto d = db();
    if (!d) {
        long long out = 0;
        return ParseInt64(key.fallback, out) ? out : 0;
    }
    auto c = d->lock();
    return readSettingInt(c, key);
}

Result<void> Store::SetSetting(const std::string& key, const std::string& value) const {
    auto d = db();
    if (!d) return Err("数据库未打开");
    auto c = d->lock();
    return writeSetting(c, key, value);
}

}  // namespace hv
