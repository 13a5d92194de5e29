// Accounts: the first administrator, signing in and out, the own password, and the
// administrators' management of the other accounts.
#include <string>

#include "app/app.h"
#include "app/password.h"
#include "core/text.h"

namespace hv {

namespace {

// The minimum length counts bytes of the UTF-8 text, so six Chinese characters are 18.
constexpr size_t kMinPasswordBytes = 6;

SimpleResult fail(std::string message) { return {false, std::move(message), 0, ""}; }
SimpleResult done(std::string message, int64_t id = 0) { return {true, std::move(message), id, ""}; }

// Every role other than exactly "admin" is an ordinary operator.
std::string storedRole(const std::string& requested) { return requested == "admin" ? "admin" : "user"; }

bool isUniqueViolation(const std::string& dbError) { return dbError.find("UNIQUE") != std::string::npos; }

// A failed count reads as no account, as on a first run.
int64_t countUsers(Conn& c) {
    auto n = c.queryInt("SELECT COUNT(1) FROM users");
    return n && *n ? **n : 0;
}

}  // namespace

Result<Bootstrap> App::GetBootstrap() {
    Bootstrap b;
    b.info = ProductInfo();
    if (auto why = ensureReady()) return Err(*why);
    if (auto d = db()) {
        auto c = d->lock();
        b.firstRun = countUsers(c) == 0;
    } else {
        b.firstRun = true;
    }
    auto u = current();
    b.session.loggedIn = u.has_value();
    b.session.user = std::move(u);
    return b;
}

SimpleResult App::CreateAdmin(std::string username, std::string password, std::string displayName) {
    if (auto why = ensureReady()) return fail(*why);
    const std::string name = Trim(username);
    if (name.empty() || password.size() < kMinPasswordBytes) return fail("用户名不能为空，密码至少 6 位");
    auto d = db();
    if (!d) return fail("创建失败：数据库未打开");
    {
        auto c = d->lock();
        if (countUsers(c) > 0) return fail("管理员账号已存在，请直接登录");
    }
    auto hash = HashPassword(password);
    if (!hash) return fail("密码处理失败");
    const std::string shown = displayName.empty() ? name : displayName;
    int64_t id = 0;
    {
        // The count is taken again with the insert, so two first-run requests that overlap
        // cannot both create an administrator.
        auto c = d->lock();
        Transaction tx(c);
        if (!tx.ok()) return fail("创建失败：" + tx.error());
        if (countUsers(c) > 0) return fail("管理员账号已存在，请直接登录");
        auto r = c.insert(
            "INSERT INTO users(username, password_hash, display_name, role, created_at) VALUES(?,?,?,?,?)", name,
            *hash, shown, "admin", Now());
        if (!r) return fail("创建失败：" + r.error());
        if (auto cr = tx.commit(); !cr) return fail("创建失败：" + cr.error());
        id = *r;
    }
    audit("新增", "创建管理员账号：" + name);
    return done("管理员账号创建成功", id);
}

SimpleResult App::Login(std::string username, std::string password) {
    if (auto why = ensureReady()) return fail(*why);
    const std::string name = Trim(username);
    if (name.empty() || password.empty()) return fail("请输入用户名和密码");
    auto d = db();
    if (!d) return fail("登录失败：数据库未打开");
    User u;
    std::string hash;
    bool found = false;
    {
        auto c = d->lock();
        Stmt s = c.query(
            "SELECT id, username, password_hash, display_name, role, created_at FROM users WHERE username = ?", name);
        if (s.step()) {
            found = true;
            u = User{s.i64(0), s.text(1), s.text(3), s.text(4), s.text(5)};
            hash = s.text(2);
        }
        if (!s.ok()) return fail("登录失败：" + s.error());
    }
    if (!found) {
        audit("登录", "账号 " + name + " 不存在", "失败", name);
        return fail("用户名或密码错误");
    }
    if (!VerifyPassword(password, hash)) {
        audit("登录", "账号 " + name + " 密码错误", "失败", name);
        return fail("用户名或密码错误");
    }
    setCurrent(u);
    audit("登录", "用户登录：" + name, "成功", u.username);
    return done("登录成功", u.id);
}

void App::Logout() {
    // Taken as one step, so a sign-in landing meanwhile is never signed out with it.
    if (auto u = takeCurrent()) audit("登录", "用户退出：" + u->username, "成功", u->username);
}

Session App::GetSession() {
    Session s;
    s.user = current();
    s.loggedIn = s.user.has_value();
    return s;
}

SimpleResult App::ChangePassword(std::string oldPassword, std::string newPassword) {
    if (auto why = requireLogin()) return fail(*why);
    auto me = current();
    if (!me) return fail("请先登录");
    if (newPassword.size() < kMinPasswordBytes) return fail("新密码至少 6 位");
    auto d = db();
    if (!d) return fail("账号不存在");
    std::optional<std::string> stored;
    {
        auto c = d->lock();
        auto r = c.queryText("SELECT password_hash FROM users WHERE id = ?", me->id);
        if (r) stored = *r;
    }
    if (!stored) return fail("账号不存在");
    if (!VerifyPassword(oldPassword, *stored)) return fail("原密码不正确");
    auto hash = HashPassword(newPassword);
    if (!hash) return fail("密码处理失败");
    {
        auto c = d->lock();
        auto r = c.exec("UPDATE users SET password_hash = ? WHERE id = ?", *hash, me->id);
        if (!r) return fail("修改失败：" + r.error());
    }
    audit("修改", "修改登录密码");
    return done("密码修改成功");
}

Result<std::vector<User>> App::ListUsers() {
    if (auto why = requireAdmin()) return Err(*why);
    auto d = db();
    if (!d) return Err("数据库未打开");
    auto c = d->lock();
    std::vector<User> out;
    Stmt s = c.query("SELECT id, username, display_name, role, created_at FROM users ORDER BY id");
    while (s.step()) out.push_back(User{s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    if (!s.ok()) return Err(s.error());
    return out;
}

SimpleResult App::SaveUser(UserInput input) {
    if (auto why = requireAdmin()) return fail(*why);
    auto me = current();
    if (!me) return fail("请先登录");
    const std::string name = Trim(input.username);
    if (name.empty()) return fail("用户名不能为空");
    const std::string shown = input.displayName.empty() ? name : input.displayName;
    const std::string role = storedRole(input.role);
    auto d = db();
    if (!d) return fail("保存失败：数据库未打开");

    if (input.id != 0) {
        if (input.id == me->id && input.role != "admin") return fail("不能修改当前登录账号的角色");
        // The new password is checked and hashed before anything is written, so a refused
        // password leaves the whole account as it was.
        std::optional<std::string> hash;
        if (!input.password.empty()) {
            if (input.password.size() < kMinPasswordBytes) return fail("密码至少 6 位");
            auto h = HashPassword(input.password);
            if (!h) return fail("密码处理失败");
            hash = std::move(*h);
        }
        {
            auto c = d->lock();
            Transaction tx(c);
            if (!tx.ok()) return fail("保存失败：" + tx.error());
            auto r = c.exec("UPDATE users SET username=?, display_name=?, role=? WHERE id=?", name, shown, role,
                            input.id);
            if (!r) return fail(isUniqueViolation(r.error()) ? std::string("用户名已存在") : "保存失败：" + r.error());
            // An account deleted meanwhile is not reported as updated.
            if (*r == 0) return fail("账号不存在");
            if (hash) {
                auto p = c.exec("UPDATE users SET password_hash=? WHERE id=?", *hash, input.id);
                if (!p) return fail("保存失败：" + p.error());
            }
            if (auto cr = tx.commit(); !cr) return fail("保存失败：" + cr.error());
        }
        audit("修改", "修改账号：" + name);
        return done("账号已更新", input.id);
    }

    if (input.password.size() < kMinPasswordBytes) return fail("密码至少 6 位");
    auto hash = HashPassword(input.password);
    if (!hash) return fail("密码处理失败");
    int64_t id = 0;
    {
        auto c = d->lock();
        auto r = c.insert(
            "INSERT INTO users(username, password_hash, display_name, role, created_at) VALUES(?,?,?,?,?)", name,
            *hash, shown, role, Now());
        if (!r) return fail(isUniqueViolation(r.error()) ? std::string("用户名已存在") : "保存失败：" + r.error());
        id = *r;
    }
    audit("新增", "新增账号：" + name);
    return done("账号已创建", id);
}

SimpleResult App::DeleteUser(int64_t id) {
    if (auto why = requireAdmin()) return fail(*why);
    auto me = current();
    if (!me) return fail("请先登录");
    if (id == me->id) return fail("不能删除当前登录账号");
    auto d = db();
    if (!d) return fail("账号不存在");
    std::string username;
    {
        // Read, count and delete together, so two deletions that overlap cannot remove the
        // last two administrators.
        auto c = d->lock();
        Transaction tx(c);
        if (!tx.ok()) return fail("删除失败：" + tx.error());
        std::string role;
        bool found = false;
        {
            Stmt s = c.query("SELECT username, role FROM users WHERE id = ?", id);
            if (s.step()) {
                found = true;
                username = s.text(0);
                role = s.text(1);
            }
            if (!s.ok()) found = false;
        }
        if (!found) return fail("账号不存在");
        if (role == "admin") {
            auto admins = c.queryInt("SELECT COUNT(1) FROM users WHERE role='admin'");
            int64_t n = admins && *admins ? **admins : 0;
            if (n <= 1) return fail("至少需要保留 1 个管理员账号");
        }
        auto r = c.exec("DELETE FROM users WHERE id = ?", id);
        if (!r) return fail("删除失败：" + r.error());
        if (auto cr = tx.commit(); !cr) return fail("删除失败：" + cr.error());
    }
    audit("删除", "删除账号：" + username);
    return done("账号已删除");
}

}  // namespace hv
