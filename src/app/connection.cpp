// Where the records are kept: the first-start choice between this PC's own file and a server the
// shop's PCs share, the settings screen's reading, testing and saving of it, and the start on what
// was chosen. The settings live in one file of the user's (store/server_settings.h); the password
// in it is never answered, logged or put in a message.
#include <fmt/format.h>

#include <cstdio>

#include "app/accounts_rows.h"
#include "app/app.h"
#include "core/text.h"

namespace hv {

namespace {

std::string serverLabel(const ServerSettings& s) { return fmt::format("{}@{}:{}", s.database, s.host, s.port); }

// A refusal of the form's server fields, or nullopt. Control characters are refused outright: no
// server name, user or password has them, and a NUL would cut the connection string short.
Denied serverFieldsRefusal(const ConnectionSettings& in) {
    for (const std::string* v : {&in.host, &in.database, &in.user, &in.password}) {
        if (!IsValidUtf8(*v)) return std::string("连接设置含有无效字符");
        for (unsigned char ch : *v)
            if (ch < 0x20 || ch == 0x7f) return std::string("连接设置不能包含控制字符");
        if (v->size() > 256) return std::string("连接设置的内容过长");
    }
    if (Trim(in.host).empty()) return std::string("请填写服务器地址");
    if (in.port < 1 || in.port > 65535) return std::string("端口应为 1 到 65535 之间的整数");
    if (Trim(in.database).empty()) return std::string("请填写数据库名称");
    if (Trim(in.user).empty()) return std::string("请填写用户名");
    return std::nullopt;
}

// The server settings of the form, with the kept password when the form's is blank and it names
// the same server, port and user: a kept password is never sent to a server other than its own.
ServerSettings serverOf(const ConnectionSettings& in, const std::optional<ConnectionChoice>& saved) {
    ServerSettings s{Trim(in.host), in.port, Trim(in.database), Trim(in.user), in.password};
    if (s.password.empty() && saved) {
        const ServerSettings& kept = saved->settings;
        if (kept.host == s.host && kept.port == s.port && kept.user == s.user) s.password = kept.password;
    }
    return s;
}

}  // namespace

void App::openChosenStore() {
    std::lock_guard open(openMu_);
    {
        // A retry that waited for another one finds the store open and leaves it be (a store
        // closed by shutdown() opens again).
        const bool open = store_.db() != nullptr;
        std::lock_guard lk(mu_);
        if (open && openState_ == "ready") return;
    }
    openChoice();
}

void App::openChoice() {
    if (!configuredServer_.empty() || connectionFile_.empty()) {
        (void)openRecords(configuredServer_, std::nullopt);
        return;
    }
    auto choice = readConnectionChoice(connectionFile_);
    if (!choice) {
        std::lock_guard lk(mu_);
        initErr_ = choice.error();
        openState_ = "failed";
        openFailure_ = choice.error() + "。请重新选择数据存放方式并保存";
        return;
    }
    // No file, or one that chose this PC: the SQLite file in the data folder, made when missing,
    // as the single-PC program always did.
    if (*choice && (*choice)->server) (void)openRecords(conninfoOf((*choice)->settings), (*choice)->settings);
    else (void)openRecords("", std::nullopt);
}

Result<void> App::openRecords(const std::string& conninfo, const std::optional<ServerSettings>& settings) {
    // A server is tried on its own first, so that a failure to reach it reads as that.
    if (settings) {
        auto reach = Database::OpenServer(conninfo);
        if (!reach) {
            const std::string why = connectFailureText(reach.error(), *settings);
            std::lock_guard lk(mu_);
            initErr_ = why;
            openState_ = "failed";
            openFailure_ = why;
            std::fprintf(stderr, "数据库初始化失败: %s\n", why.c_str());
            return Err(why);
        }
    }
    // The handle before (a first start's empty file, a failed start's server) is closed by its
    // last user, as after a restore.
    store_.setServer(conninfo);
    auto r = store_.Init();
    {
        std::lock_guard lk(mu_);
        openServer_ = conninfo;
        openState_ = r ? "ready" : "failed";
        openFailure_ = r ? std::string() : r.error();
        if (r) initErr_.reset();
        else initErr_ = r.error();
    }
    if (!r) {
        std::fprintf(stderr, "数据库初始化失败: %s\n", r.error().c_str());
        return r;
    }
    removeStaleWorkFiles();
    repairOrderStatuses();
    cleanupLogs();
    return {};
}

Denied App::connectionAccess() const {
    if (connectionFile_.empty()) return std::string("当前环境不支持连接设置");
    auto d = db();
    if (!d || ensureReady()) return std::nullopt;
    {
        auto c = d->lock();
        if (countUsers(c) == 0) return std::nullopt;
    }
    return requireAdmin();
}

ConnectionStatus App::GetConnectionStatus() {
    ConnectionStatus st;
    st.configurable = !connectionFile_.empty();
    std::string open;
    {
        std::lock_guard lk(mu_);
        st.state = openState_;
        st.message = openFailure_;
        open = openServer_;
    }
    if (st.state == "ready") st.mode = open.empty() ? "local" : "server";
    if (connectionFile_.empty()) return st;
    auto choice = readConnectionChoice(connectionFile_);
    if (!choice) return st;
    const bool server = *choice && (*choice)->server;
    if (server) st.server = serverLabel((*choice)->settings);
    if (st.state == "ready") st.restartNeeded = (server ? conninfoOf((*choice)->settings) : std::string()) != open;
    return st;
}

Result<ConnectionSettings> App::GetConnectionSettings() {
    if (auto why = connectionAccess()) return Err(*why);
    auto choice = readConnectionChoice(connectionFile_);
    ConnectionSettings out;
    // A damaged file reads as nothing chosen: saving replaces it whole.
    if (!choice || !*choice) return out;
    const ServerSettings& s = (*choice)->settings;
    out.mode = (*choice)->server ? "server" : "local";
    out.host = s.host;
    out.port = s.port;
    out.database = s.database;
    out.user = s.user;
    out.passwordSaved = !s.password.empty();
    return out;
}

SimpleResult App::TestConnection(ConnectionSettings in) {
    if (auto why = connectionAccess()) return Fail(*why);
    if (auto refused = serverFieldsRefusal(in)) return Fail(*refused);
    auto saved = readConnectionChoice(connectionFile_);
    auto found = probeServer(serverOf(in, saved ? *saved : std::nullopt));
    if (!found) return Fail(found.error());
    return Done(*found);
}

SimpleResult App::SaveConnectionSettings(ConnectionSettings in) {
    if (auto why = connectionAccess()) return Fail(*why);
    if (in.mode != "local" && in.mode != "server") return Fail("请选择数据存放方式");
    auto read = readConnectionChoice(connectionFile_);
    const std::optional<ConnectionChoice> saved = read ? *read : std::nullopt;
    ConnectionChoice next;
    if (in.mode == "server") {
        if (auto refused = serverFieldsRefusal(in)) return Fail(*refused);
        next = ConnectionChoice{true, serverOf(in, saved)};
    } else {
        // The server's details stay for the way back.
        next = ConnectionChoice{false, saved ? saved->settings : ServerSettings{}};
    }
    const std::string what =
        next.server ? "数据库连接设置：连接服务器 " + serverLabel(next.settings) : std::string("数据库连接设置：单机使用");

    std::lock_guard open(openMu_);
    bool opened = false;
    std::string running;
    {
        std::lock_guard lk(mu_);
        opened = openState_ == "ready";
        running = openServer_;
    }
    const std::string chosen = next.server ? conninfoOf(next.settings) : std::string();
    // Until the first account exists there is nothing on the open database to keep the switch
    // from: the choice applies at once, as it does when nothing could be opened.
    bool live = !opened;
    if (opened) {
        auto c = lockDb();
        live = c && countUsers(*c) == 0;
    }
    if (!live) {
        if (auto w = writeConnectionChoice(connectionFile_, next); !w) return Fail(w.error());
        audit("修改", what);
        return Done(chosen != running ? "连接设置已保存，重新启动程序后生效" : "连接设置已保存");
    }

    // A server that cannot be reached is reported and nothing is saved.
    if (next.server) {
        if (auto found = probeServer(next.settings); !found) return Fail(found.error());
    }
    if (auto w = writeConnectionChoice(connectionFile_, next); !w) return Fail(w.error());
    if (!opened || chosen != running) {
        auto r = next.server ? openRecords(chosen, next.settings) : openRecords("", std::nullopt);
        if (!r) return Fail(r.error());
    }
    audit("修改", what);
    return Done(next.server ? "已连接数据库服务器" : "已选择单机使用（本机数据）");
}

SimpleResult App::RetryConnection() {
    {
        std::lock_guard lk(mu_);
        if (openState_ == "ready") return Done("数据库已打开");
    }
    openChosenStore();
    std::lock_guard lk(mu_);
    if (openState_ == "ready") return Done(openServer_.empty() ? "已打开本机数据" : "已连接数据库服务器");
    return Fail(openFailure_);
}

SimpleResult App::RestartApp() {
    if (auto why = connectionAccess()) return Fail(*why);
    if (auto* sh = shell(); sh && sh->restart()) return Done("正在重新启动程序");
    // In place: the accounts belong to the records, so this seat signs in again on what opens.
    std::lock_guard open(openMu_);
    (void)takeCurrent();
    openChoice();
    std::lock_guard lk(mu_);
    if (openState_ == "ready") return Done(openServer_.empty() ? "已重新打开本机数据" : "已重新连接数据库服务器");
    return Fail(openFailure_);
}

}  // namespace hv
