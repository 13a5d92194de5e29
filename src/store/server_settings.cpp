#include "store/server_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "models/json_record.h"
#include "store/database.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace hv {

namespace {

std::string quoted(const std::string& v) {
    std::string out = "'";
    for (char ch : v) {
        if (ch == '\'' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "'";
}

Result<void> writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Err(std::string("写入连接设置失败：") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<std::string> serverSettingsPath() {
    auto cfg = userConfigDir();
    if (!cfg) return cfg;
    return (fs::path(*cfg) / "Halvora" / "connection.json").string();
}

std::string conninfoOf(const ServerSettings& s) {
    std::string out = "host=" + quoted(s.host) + " port=" + quoted(std::to_string(s.port)) +
                      " dbname=" + quoted(s.database) + " user=" + quoted(s.user);
    if (!s.password.empty()) out += " password=" + quoted(s.password);
    // A server that does not answer is reported instead of waiting without end.
    return out + " connect_timeout='10' application_name='halvora'";
}

Result<std::optional<ServerSettings>> readServerSettings(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::optional<ServerSettings>();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Err("无法读取连接设置：" + path);
    std::stringstream text;
    text << in.rdbuf();
    json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Err("连接设置文件已损坏：" + path);
    ServerSettings s;
    auto take = [&](const char* key, auto& field) -> bool {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        DecodeError err;
        return decodeValue(*it, field, key, err);
    };
    if (!take("host", s.host) || !take("port", s.port) || !take("database", s.database) || !take("user", s.user) ||
        !take("password", s.password))
        return Err("连接设置文件已损坏：" + path);
    if (s.port < 1 || s.port > 65535) return Err("连接设置中的端口无效");
    return std::optional<ServerSettings>(std::move(s));
}

Result<void> writeServerSettings(const std::string& path, const ServerSettings& s) {
    const fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err("无法创建配置目录：" + ec.message());
    const json j = {{"host", s.host}, {"port", s.port}, {"database", s.database}, {"user", s.user},
                    {"password", s.password}};
    const std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    // O_EXCL: never write the password through a file or link someone else left there.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Err(std::string("写入连接设置失败：") + std::strerror(errno));
    auto written = writeAll(fd, j.dump(2) + "\n");
    // The mode asked of open() is narrowed by the umask only, never widened; fchmod makes it exact.
    if (written && ::fchmod(fd, 0600) != 0) written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    if (written && ::fsync(fd) != 0) written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    if (::close(fd) != 0 && written) written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    if (written && ::rename(tmp.c_str(), path.c_str()) != 0)
        written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    if (!written) ::unlink(tmp.c_str());
    return written;
}

Result<std::string> initServerFromSettings(const std::string& path) {
    auto settings = readServerSettings(path);
    if (!settings) return Err(settings.error());
    if (!*settings) return Err("尚未设置数据库服务器（" + path + "）");
    auto db = Database::OpenServer(conninfoOf(**settings));
    if (!db) return Err("连接数据库服务器失败：" + db.error());
    auto c = (*db)->lock();
    if (auto r = migrate(c); !r) return Err(r.error());
    seedDefaults(c);
    return "数据库服务器已初始化：" + (**settings).database + "@" + (**settings).host;
}

}  // namespace hv
