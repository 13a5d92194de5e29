/*
 * Runs the backend's lifecycle and holds the session state and access checks that the other
 * operations build on. startup opens the store and then releases callers blocked in waitStarted.
 * The signed-in user, the shell pointer and the start-up result are read and written under mu_,
 * and the accessors hand out copies. Opening and serving attachments takes one of two routes: the
 * database when the records are on a server, the local attachments folder otherwise.
 */
#include "app/app.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "app/attachment_files.h"
#include "app/attachment_store.h"
#include "core/text.h"

#ifndef HV_DEVELOPER
#define HV_DEVELOPER ""
#endif
#ifndef HV_PHONE
#define HV_PHONE ""
#endif
#ifndef HV_BRAND
#define HV_BRAND ""
#endif

namespace hv {

AppInfo ProductInfo() {
    return AppInfo{"栎桥", "Halvora", "halvora", HV_VERSION, HV_DEVELOPER, HV_PHONE, HV_BRAND};
}

// cfg.server is copied into store_ before it is moved into configuredServer_. Members are
// initialised in declaration order, so store_ must stay declared ahead of configuredServer_.
App::App(AppConfig cfg)
    : store_(std::move(cfg.resolveDataDir), cfg.server),
      shell_(cfg.shell),
      connectionFile_(std::move(cfg.connectionFile)),
      configuredServer_(std::move(cfg.server)) {}

App::~App() { store_.close(); }

// started_ is set even when the opening failed, so waiting calls wake up and can report the
// failure instead of blocking.
void App::startup() {
    openChosenStore();
    {
        std::lock_guard lk(mu_);
        started_ = true;
    }
    startedCv_.notify_all();
}

void App::shutdown() { store_.close(); }

void App::waitStarted() {
    std::unique_lock lk(mu_);
    // The predicate lets a call that arrives after startup pass at once, and sends a spurious
    // wake-up back to waiting.
    startedCv_.wait(lk, [&] { return started_; });
}

void App::setShell(ShellPort* shell) {
    std::lock_guard lk(mu_);
    shell_ = shell;
}

// The lock covers only the copying of the pointer, so a caller's dialog does not block mu_. The
// shell object must therefore outlive such calls.
ShellPort* App::shell() const {
    std::lock_guard lk(mu_);
    return shell_;
}

Denied App::ensureReady() const {
    std::lock_guard lk(mu_);
    if (initErr_) return "数据库初始化失败：" + *initErr_;
    return std::nullopt;
}

Denied App::requireLogin() const {
    std::lock_guard lk(mu_);
    if (!current_) return std::string("请先登录");
    return std::nullopt;
}

// Repeats the login test instead of calling requireLogin: mu_ is not recursive, and one lock makes
// both tests look at the same user.
Denied App::requireAdmin() const {
    std::lock_guard lk(mu_);
    if (!current_) return std::string("请先登录");
    if (current_->role != "admin") return std::string("仅管理员可执行该操作");
    return std::nullopt;
}

std::optional<User> App::current() const {
    std::lock_guard lk(mu_);
    return current_;
}

void App::setCurrent(std::optional<User> u) {
    std::lock_guard lk(mu_);
    current_ = std::move(u);
}

// Swapping under one lock means that of two simultaneous sign-outs only one receives the user.
std::optional<User> App::takeCurrent() {
    std::lock_guard lk(mu_);
    std::optional<User> u;
    u.swap(current_);
    return u;
}

// The local shared_ptr keeps the Database alive while lock() runs, even if the store lets go of
// its handle meanwhile.
Result<Conn> App::lockDb() const {
    auto d = db();
    if (!d) return Err("数据库未打开");
    return d->lock();
}

std::string App::operatorName() const {
    std::lock_guard lk(mu_);
    return current_ ? current_->username : std::string();
}

void App::QuitApp() {
    if (auto* s = shell()) s->quit();
}

AppInfo App::GetAppInfo() { return ProductInfo(); }

std::string App::GetDataPath() { return store_.dataDir(); }

Result<void> App::OpenPath(std::string path) {
    if (Trim(path).empty()) return Err("路径为空");
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 && store().onServer()) {
        // An ID card another seat picked: its path is that seat's; the server keeps the file.
        auto c = lockDb();
        if (!c) return Err(c.error());
        auto local = localCopyOfKept(*c, store().AttachmentDir(), std::filesystem::path(path).filename().string());
        if (!local) return Err("打开附件失败：" + local.error());
        // An empty answer leaves path unchanged, and the stat further down then reports the
        // missing file.
        if (!local->empty()) path = *local;
    } else if (::stat(path.c_str(), &st) != 0) {
        // An ID card picked at the PC (or seat) a restored backup came from: the path is that
        // one's, the restore put the file under the same name into this folder's attachments.
        const std::string name = std::filesystem::path(path).filename().string();
        const std::string here = (std::filesystem::path(store().AttachmentDir()) / name).string();
        // An empty name or "." would point at the attachments folder itself and ".." at its
        // parent. S_ISREG also turns away a subfolder of that name.
        if (!name.empty() && name != "." && name != ".." && ::stat(here.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            path = here;
    }
    if (::stat(path.c_str(), &st) != 0) return Err("文件不存在");
    auto* s = shell();
    if (!s) return Err("当前环境无法打开文件");
    return s->openPath(path);
}

Result<ServedFile> App::ServeAttachment(std::string_view requestPath) {
    if (store().onServer()) {
        auto name = attachmentNameOf(requestPath);
        if (!name) return Err(name.error());
        ServedFile out;
        out.mime = attachmentMime(*name);
        // Refuses an unsupported type before the connection is taken, so it costs no database
        // work.
        if (out.mime.empty()) return Err("不支持的附件类型");
        auto c = lockDb();
        if (!c) return Err(c.error());
        // Only what the server keeps: a seat's folder may hold a copy the others deleted since.
        auto kept = keptAttachment(*c, *name);
        if (!kept) return Err(kept.error());
        // Two layers: the Result says whether the lookup worked, the optional inside it whether
        // the attachment is kept.
        if (!*kept) return Err("附件不存在");
        out.data = std::move(**kept);
        return out;
    }
    return readAttachment(store().AttachmentDir(), requestPath);
}

}  // namespace hv
