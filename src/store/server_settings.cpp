/*
 * Keeps the choice between a database server and local storage in a JSON file, and uses it to
 * reach the server. A stored choice is read into ServerSettings, conninfoOf() turns that into a
 * libpq connection string, and Database::OpenServer() connects with it, either to test the server
 * or to create its tables. The settings hold the password, so the file is written with owner-only
 * access and connection failures are masked before they are returned. No state is kept between
 * calls: each one works from the path or settings it is given.
 */
#include "store/server_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "models/json_record.h"
#include "store/database.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace hv {

namespace {

// Quotes a value for a libpq connection string, where a backslash must precede each single quote
// and backslash. For example it's\x becomes 'it\'s\\x', and an empty value becomes '', which still
// counts as a value. Without the quotes a space would end the value early.
std::string quoted(const std::string& v) {
    std::string out = "'";
    for (char ch : v) {
        if (ch == '\'' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "'";
}

// write() may take only part of the bytes, so the loop goes on from `done` until all are out. A
// call interrupted by a signal is repeated; a return of 0 counts as failure, since repeating it
// could loop forever.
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

// Only builds the path; the folder is created when the settings are first written.
Result<std::string> serverSettingsPath() {
    auto cfg = userConfigDir();
    if (!cfg) return cfg;
    return (fs::path(*cfg) / "Halvora" / "connection.json").string();
}

std::string conninfoOf(const ServerSettings& s) {
    std::string out = "host=" + quoted(s.host) + " port=" + quoted(std::to_string(s.port)) +
                      " dbname=" + quoted(s.database) + " user=" + quoted(s.user);
    // An empty password is left out entirely, so libpq can still look in its own sources, such as
    // PGPASSWORD or the password file.
    if (!s.password.empty()) out += " password=" + quoted(s.password);
    // A server that does not answer is reported instead of waiting without end: connect_timeout
    // for the connecting, and for a host that drops off the network during a call (no reset ever
    // arrives) TCP keepalives and a user time-out, so the call fails in about a minute instead of
    // the system's quarter of an hour. Both are ignored on a Unix socket.
    return out +
           " connect_timeout='10' keepalives='1' keepalives_idle='30' keepalives_interval='10'"
           " keepalives_count='3' tcp_user_timeout='60000' application_name='halvora'";
}

// A file that does not exist is no error: it gives an empty optional, meaning nothing was chosen
// yet. Unreadable or malformed content is an error, so a damaged file is not mistaken for a first
// start.
Result<std::optional<ConnectionChoice>> readConnectionChoice(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::optional<ConnectionChoice>();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Err("无法读取连接设置：" + path);
    std::stringstream text;
    text << in.rdbuf();
    json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Err("连接设置文件已损坏：" + path);
    ConnectionChoice choice;
    ServerSettings& s = choice.settings;
    // A file without a "mode" key is read as a server choice.
    std::string mode = "server";
    // A missing or null key leaves the field at its default; only a value that cannot be decoded
    // makes this false.
    auto take = [&](const char* key, auto& field) -> bool {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        DecodeError err;
        return decodeValue(*it, field, key, err);
    };
    if (!take("mode", mode) || !take("host", s.host) || !take("port", s.port) || !take("database", s.database) ||
        !take("user", s.user) || !take("password", s.password) || (mode != "server" && mode != "local"))
        return Err("连接设置文件已损坏：" + path);
    if (s.port < 1 || s.port > 65535) return Err("连接设置中的端口无效");
    choice.server = mode == "server";
    return std::optional<ConnectionChoice>(std::move(choice));
}

// A local choice and a missing file both give an empty optional; callers who must tell them apart
// use readConnectionChoice().
Result<std::optional<ServerSettings>> readServerSettings(const std::string& path) {
    auto choice = readConnectionChoice(path);
    if (!choice) return Err(choice.error());
    if (!*choice || !(*choice)->server) return std::optional<ServerSettings>();
    return std::optional<ServerSettings>(std::move((*choice)->settings));
}

Result<void> writeServerSettings(const std::string& path, const ServerSettings& s) {
    return writeConnectionChoice(path, ConnectionChoice{true, s});
}

// Writes a temporary file beside the target and renames it over the old one, so a reader finds
// either the old settings or the complete new ones. The server fields are stored in local mode
// too, so they survive switching back.
Result<void> writeConnectionChoice(const std::string& path, const ConnectionChoice& choice) {
    const ServerSettings& s = choice.settings;
    const fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err("无法创建配置目录：" + ec.message());
    const json j = {{"mode", choice.server ? "server" : "local"},
                    {"host", s.host},
                    {"port", s.port},
                    {"database", s.database},
                    {"user", s.user},
                    {"password", s.password}};
    const std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    // O_EXCL: never write the password through a file or link someone else left there.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Err(std::string("写入连接设置失败：") + std::strerror(errno));
    auto written = writeAll(fd, j.dump(2) + "\n");
    // The mode asked of open() is narrowed by the umask only, never widened; fchmod makes it exact.
    if (written && ::fchmod(fd, 0600) != 0) written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    // The data must reach the disk before the rename; otherwise a power cut could leave the new
    // name on an empty file.
    if (written && ::fsync(fd) != 0) written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    // close() stands first in the condition so the descriptor is released after an earlier failure
    // too, while that first error is kept.
    if (::close(fd) != 0 && written) written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    if (written && ::rename(tmp.c_str(), path.c_str()) != 0)
        written = Err(std::string("写入连接设置失败：") + std::strerror(errno));
    if (!written) ::unlink(tmp.c_str());
    return written;
}

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Every occurrence of `secret` in `text` masked.
std::string masked(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    // The search resumes after the six asterisks. With the secret "*", "a*b" becomes "a******b"
    // and the search goes on at 7; starting again at 1 would never end. An empty secret would
    // match everywhere, hence the early return.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 6))
        text.replace(at, secret.size(), "******");
    return text;
}

}  // namespace

// Matches libpq's English wording, and the first match wins: a message with both a timeout and a
// refused connection, from two addresses, reads as a timeout. Unrecognised text is shown by its
// first line.
std::string connectFailureText(const std::string& libpqMessage, const ServerSettings& s) {
    const std::string& m = libpqMessage;
    const std::string where = fmt::format("{}:{}", s.host, s.port);
    std::string why;
    if (contains(m, "password authentication failed") || contains(m, "authentication failed"))
        why = "用户名或密码错误";
    else if (contains(m, "no password supplied"))
        why = "服务器要求输入密码，请填写密码";
    else if (contains(m, "does not exist") && contains(m, "database \""))
        why = fmt::format("服务器上没有名为“{}”的数据库，请检查数据库名称，或请管理员先建立它", s.database);
    else if (contains(m, "does not exist") && contains(m, "role \""))
        why = fmt::format("服务器上没有用户“{}”，请检查用户名", s.user);
    else if (contains(m, "could not translate host name"))
        why = fmt::format("找不到服务器“{}”，请检查服务器地址", s.host);
    else if (contains(m, "timeout expired"))
        why = fmt::format("连接服务器 {} 超时，请检查网络和服务器地址", where);
    else if (contains(m, "no pg_hba.conf entry"))
        why = "服务器不允许本机连接，请在服务器的访问设置（pg_hba.conf）中允许本机";
    else if (contains(m, "Connection refused") || contains(m, "No such file or directory") ||
             contains(m, "No route to host") || contains(m, "Network is unreachable"))
        why = fmt::format("无法连接到服务器 {}，请确认服务器已启动、地址和端口正确", where);
    else {
        // Only the first line: libpq's later lines repeat the attempt for each address.
        std::string first = m.substr(0, m.find('\n'));
        why = first.empty() ? std::string("无法连接数据库服务器") : first;
    }
    // Masking comes last so that it also covers libpq text passed through unchanged.
    return masked("连接数据库服务器失败：" + why, s.password);
}

Result<std::string> probeServer(const ServerSettings& s) {
    auto db = Database::OpenServer(conninfoOf(s));
    if (!db) return Err(connectFailureText(db.error(), s));
    // Declared after db, so the lock is released before the database goes.
    auto c = (*db)->lock();
    auto ours = c.queryInt(
        "SELECT COUNT(1) FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?",
        std::string("halvora_schema"));
    if (!ours) return Err(masked("连接数据库服务器失败：" + ours.error(), s.password));
    if (ours->value_or(0) > 0) return std::string("连接成功：服务器上的数据库已有本程序的数据");
    return std::string("连接成功：这是一个空数据库，首次使用时程序会在其中建立数据表");
}

// Can be repeated on a server already set up: seedDefaults() keeps existing values. It must follow
// migrate(), which creates the settings table it fills.
Result<std::string> initServerFromSettings(const std::string& path) {
    auto settings = readServerSettings(path);
    if (!settings) return Err(settings.error());
    if (!*settings) return Err("尚未设置数据库服务器（" + path + "）");
    auto db = Database::OpenServer(conninfoOf(**settings));
    if (!db) return Err(connectFailureText(db.error(), **settings));
    auto c = (*db)->lock();
    if (auto r = migrate(c); !r) return Err(r.error());
    seedDefaults(c);
    return "数据库服务器已初始化：" + (**settings).database + "@" + (**settings).host;
}

}  // namespace hv
