// Accounts: the first administrator, signing in and out, the own password, and the
// administrators' management of the other accounts. The rows live in accounts_rows.
#include <string>

#include "app/accounts_rows.h"
#include "app/app.h"
#include "app/password.h"
#include "core/text.h"
#include "core/vocab.h"

namespace hv {

namespace {

// The minimum length counts bytes of the UTF-8 text, so six Chinese characters are 18.
constexpr size_t kMinPasswordBytes = 6;

// Every role other than exactly "admin" is an ordinary operator.
std::string storedRole(const std::string& requested) {
    return requested == vocab::kAdminRole ? vocab::kAdminRole : vocab::kUserRole;
}

SimpleResult saveFailed(const std::string& error, bool duplicateName) {
    return Fail(duplicateName ? std::string("用户名已存在") : "保存失败：" + error);
}

}  // namespace

Result<Bootstrap> App::GetBootstrap() {
    Bootstrap b;
    b.info = ProductInfo();
    if (auto why = ensureReady()) return Err(*why);
    if (auto c = lockDb()) b.firstRun = countUsers(*c) == 0;
    else b.firstRun = true;
    auto u = current();
    b.session.loggedIn = u.has_value();
    b.session.user = std::move(u);
    return b;
}

SimpleResult App::CreateAdmin(std::string username, std::string password, std::string displayName) {
    if (auto why = ensureReady()) return Fail(*why);
    const std::string name = Trim(username);
    if (name.empty() || password.size() < kMinPasswordBytes) return Fail("用户名不能为空，密码至少 6 位");
    {
        auto c = lockDb();
        if (!c) return Fail("创建失败：" + c.error());
        if (countUsers(*c) > 0) return Fail("管理员账号已存在，请直接登录");
    }
    // Hashed without the connection held: hashing takes a while.
    auto hash = HashPassword(password);
    if (!hash) return Fail("密码处理失败");
    const std::string shown = displayName.empty() ? name : displayName;
    auto c = lockDb();
    if (!c) return Fail("创建失败：" + c.error());
    int64_t id = 0;
    {
        // The count is taken again with the insert, so two first-run requests that overlap
        // cannot both create an administrator.
        Transaction tx(*c);
        if (!tx.ok()) return Fail("创建失败：" + tx.error());
        if (countUsers(*c) > 0) return Fail("管理员账号已存在，请直接登录");
        bool duplicate = false;
        auto r = insertUser(*c, name, *hash, shown, vocab::kAdminRole, Now(), duplicate);
        if (!r) return Fail("创建失败：" + r.error());
        if (auto cr = tx.commit(); !cr) return Fail("创建失败：" + cr.error());
        id = *r;
    }
    audit(*c, "新增", "创建管理员账号：" + name);
    return Done("管理员账号创建成功", id);
}

SimpleResult App::Login(std::string username, std::string password) {
    if (auto why = ensureReady()) return Fail(*why);
    const std::string name = Trim(username);
    if (name.empty() || password.empty()) return Fail("请输入用户名和密码");
    std::optional<StoredUser> found;
    {
        auto c = lockDb();
        if (!c) return Fail("登录失败：" + c.error());
        auto r = findUser(*c, name);
        if (!r) return Fail("登录失败：" + r.error());
        found = std::move(*r);
    }
    // Checked without the connection held: checking a hash takes a while.
    if (!found) {
        audit("登录", "账号 " + name + " 不存在", "失败", name);
        return Fail("用户名或密码错误");
    }
    if (!VerifyPassword(password, found->passwordHash)) {
        audit("登录", "账号 " + name + " 密码错误", "失败", name);
        return Fail("用户名或密码错误");
    }
    const User u = found->user();
    setCurrent(u);
    audit("登录", "用户登录：" + name, "成功", u.username);
    return Done("登录成功", u.id);
}

void App::Logout() {
    // Taken as one step, so a sign-in landing meanwhile is never signed out with it.
    if (auto u = takeCurrent()) audit("登录", "用户退出：" + u->username, "成功", u->username);
}

void App::refreshSession() {
    if (!store().onServer()) return;
    const auto was = current();
    if (!was) return;
    std::optional<User> found;
    {
        auto c = lockDb();
        if (!c) return;
        auto r = userById(*c, was->id);
        if (!r) return;
        found = std::move(*r);
    }
    // The same account keeps its id and creation time through a rename and a restore of its own
    // records; the session then stays as it signed in (name and role), as on a PC.
    std::optional<User> now;
    if (found && found->createdAt == was->createdAt) now = *was;
    std::lock_guard lk(mu_);
    // A sign-in or sign-out that landed meanwhile is newer than what was read.
    if (current_ && current_->id == was->id && current_->createdAt == was->createdAt) current_ = std::move(now);
}

Session App::GetSession() {
    Session s;
    s.user = current();
    s.loggedIn = s.user.has_value();
    return s;
}

SimpleResult App::ChangePassword(std::string oldPassword, std::string newPassword) {
    if (auto why = requireLogin()) return Fail(*why);
    auto me = current();
    if (!me) return Fail("请先登录");
    if (newPassword.size() < kMinPasswordBytes) return Fail("新密码至少 6 位");
    std::optional<std::string> stored;
    if (auto c = lockDb()) {
        if (auto r = passwordHashOf(*c, me->id)) stored = *r;
    }
    if (!stored) return Fail("账号不存在");
    if (!VerifyPassword(oldPassword, *stored)) return Fail("原密码不正确");
    auto hash = HashPassword(newPassword);
    if (!hash) return Fail("密码处理失败");
    auto c = lockDb();
    if (!c) return Fail("修改失败：" + c.error());
    if (auto r = setPasswordHash(*c, me->id, *hash); !r) return Fail("修改失败：" + r.error());
    audit(*c, "修改", "修改登录密码");
    return Done("密码修改成功");
}

Result<std::vector<User>> App::ListUsers() {
    if (auto why = requireAdmin()) return Err(*why);
    auto c = HV_TRY(lockDb());
    return listUsers(c);
}

SimpleResult App::SaveUser(UserInput input) {
    if (auto why = requireAdmin()) return Fail(*why);
    auto me = current();
    if (!me) return Fail("请先登录");
    const std::string name = Trim(input.username);
    if (name.empty()) return Fail("用户名不能为空");
    const std::string shown = input.displayName.empty() ? name : input.displayName;
    const std::string role = storedRole(input.role);
    if (auto c = lockDb(); !c) return Fail("保存失败：" + c.error());

    if (input.id != 0) {
        if (input.id == me->id && input.role != vocab::kAdminRole) return Fail("不能修改当前登录账号的角色");
        // The new password is checked and hashed before anything is written, so a refused
        // password leaves the whole account as it was.
        std::optional<std::string> hash;
        if (!input.password.empty()) {
            if (input.password.size() < kMinPasswordBytes) return Fail("密码至少 6 位");
            auto h = HashPassword(input.password);
            if (!h) return Fail("密码处理失败");
            hash = std::move(*h);
        }
        auto c = lockDb();
        if (!c) return Fail("保存失败：" + c.error());
        {
            Transaction tx(*c);
            if (!tx.ok()) return Fail("保存失败：" + tx.error());
            bool duplicate = false;
            auto r = updateUser(*c, input.id, name, shown, role, duplicate);
            if (!r) return saveFailed(r.error(), duplicate);
            // An account deleted meanwhile is not reported as updated.
            if (*r == 0) return Fail("账号不存在");
            if (hash) {
                if (auto p = setPasswordHash(*c, input.id, *hash); !p) return Fail("保存失败：" + p.error());
            }
            if (auto cr = tx.commit(); !cr) return Fail("保存失败：" + cr.error());
        }
        audit(*c, "修改", "修改账号：" + name);
        return Done("账号已更新", input.id);
    }

    if (input.password.size() < kMinPasswordBytes) return Fail("密码至少 6 位");
    auto hash = HashPassword(input.password);
    if (!hash) return Fail("密码处理失败");
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    bool duplicate = false;
    auto id = insertUser(*c, name, *hash, shown, role, Now(), duplicate);
    if (!id) return saveFailed(id.error(), duplicate);
    audit(*c, "新增", "新增账号：" + name);
    return Done("账号已创建", *id);
}

SimpleResult App::DeleteUser(int64_t id) {
    if (auto why = requireAdmin()) return Fail(*why);
    auto me = current();
    if (!me) return Fail("请先登录");
    if (id == me->id) return Fail("不能删除当前登录账号");
    auto c = lockDb();
    if (!c) return Fail("账号不存在");
    std::string username;
    {
        // Read, count and delete together, so two deletions that overlap cannot remove the
        // last two administrators.
        Transaction tx(*c);
        if (!tx.ok()) return Fail("删除失败：" + tx.error());
        auto found = nameAndRoleOf(*c, id);
        if (!found || !*found) return Fail("账号不存在");
        username = (*found)->first;
        if ((*found)->second == vocab::kAdminRole && countAdmins(*c) <= 1) return Fail("至少需要保留 1 个管理员账号");
        if (auto r = deleteUser(*c, id); !r) return Fail("删除失败：" + r.error());
        if (auto cr = tx.commit(); !cr) return Fail("删除失败：" + cr.error());
    }
    audit(*c, "删除", "删除账号：" + username);
    return Done("账号已删除");
}

}  // namespace hv
