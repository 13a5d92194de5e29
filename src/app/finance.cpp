// The monthly books beside the orders: the month's overview, expenses, other income, the staff
// register and the salary sheets. A month is a YYYY-MM key matched on the first seven characters
// of a row's date (salary sheets: their own month column). Every total is built from parts that
// were rounded to cents first, so the figures on screen always add up.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

namespace {

SimpleResult fail(std::string message) { return {false, std::move(message), 0, ""}; }
SimpleResult done(std::string message, int64_t id) { return {true, std::move(message), id, ""}; }

// A sum the overview shows; a query that fails reads as 0 rather than failing the overview.
double sumOrZero(Conn& c, std::string_view sql, const std::string& month) {
    auto v = c.queryDouble(sql, month);
    return v && *v ? **v : 0.0;
}

}  // namespace

// ---------------------------------------------------------------- overview

Result<FinanceOverview> App::GetFinanceOverview(std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (month.empty()) month = ThisMonth();
    FinanceOverview o;
    o.month = month;
    auto d = db();
    if (d) {
        auto c = d->lock();
        o.orderIncome = RoundMoney(
            sumOrZero(c, "SELECT COALESCE(SUM(amount),0) FROM payments WHERE substr(pay_date,1,7) = ?", month));
        o.otherIncome = RoundMoney(
            sumOrZero(c, "SELECT COALESCE(SUM(amount),0) FROM incomes WHERE substr(income_date,1,7) = ?", month));
        o.materialExpense = RoundMoney(sumOrZero(c,
                                                 "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE "
                                                 "substr(expense_date,1,7) = ? AND type = '物料采购'",
                                                 month));
        o.otherExpense = RoundMoney(sumOrZero(c,
                                              "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE "
                                              "substr(expense_date,1,7) = ? AND type <> '物料采购'",
                                              month));
        o.salaryExpense =
            RoundMoney(sumOrZero(c, "SELECT COALESCE(SUM(actual_salary),0) FROM salaries WHERE month = ?", month));
    }
    o.totalIncome = RoundMoney(o.orderIncome + o.otherIncome);
    o.totalExpense = RoundMoney(o.materialExpense + o.otherExpense + o.salaryExpense);
    o.profit = RoundMoney(o.totalIncome - o.totalExpense);
    return o;
}

// ---------------------------------------------------------------- expenses

Result<std::vector<Expense>> App::ListExpenses(std::string month, std::string keyword) {
    if (auto denied = requireLogin()) return Err(*denied);
    return listExpenses(month, keyword);
}

Result<std::vector<Expense>> App::listExpenses(const std::string& month, const std::string& keyword) {
    auto d = db();
    if (!d) return Err("数据库未打开");
    const std::string kw = Trim(keyword);
    std::string sql =
        "SELECT e.id, e.type, e.order_id, COALESCE(o.order_no,''), COALESCE(o.project_name,''), e.amount, "
        "e.expense_date, e.remark, e.created_by, e.created_at FROM expenses e LEFT JOIN orders o ON o.id = "
        "e.order_id WHERE 1=1";
    if (!month.empty()) sql += " AND substr(e.expense_date,1,7) = ?";
    if (!kw.empty()) sql += " AND (e.remark LIKE ? OR e.type LIKE ? OR o.order_no LIKE ?)";
    sql += " ORDER BY e.id DESC";

    auto c = d->lock();
    Stmt s = c.query(sql);
    int at = 1;
    if (!month.empty()) s.bindOne(at++, month);
    if (!kw.empty()) {
        const std::string like = "%" + kw + "%";
        for (int i = 0; i < 3; ++i) s.bindOne(at++, like);
    }
    std::vector<Expense> rows;
    while (s.step()) {
        rows.push_back(Expense{s.i64(0), s.text(1), s.i64(2), s.text(3), s.text(4), RoundMoney(s.dbl(5)), s.text(6),
                               s.text(7), s.text(8), s.text(9)});
    }
    if (!s.ok()) return Err(s.error());
    return rows;
}

SimpleResult App::SaveExpense(Expense e) {
    if (auto denied = requireLogin()) return fail(*denied);
    if (!(e.amount > 0)) return fail("支出金额必须大于 0");
    if (e.expenseDate.empty()) e.expenseDate = Today();
    if (e.type.empty()) e.type = "杂费";
    const double stored = RoundMoney(e.amount);
    if (!std::isfinite(stored)) return fail("支出金额超出范围");
    auto d = db();
    if (!d) return fail("保存失败：数据库未打开");

    if (e.id != 0) {
        {
            auto c = d->lock();
            auto r = c.exec("UPDATE expenses SET type=?, order_id=?, amount=?, expense_date=?, remark=? WHERE id=?",
                            e.type, e.orderId, stored, e.expenseDate, e.remark, e.id);
            if (!r) return fail("保存失败：" + r.error());
            if (*r == 0) return fail("支出记录不存在");
        }
        audit("修改", fmt::format("修改支出：{} ￥{:.2f}", e.type, e.amount));
        return done("支出已更新", e.id);
    }
    Result<int64_t> id;
    {
        auto c = d->lock();
        id = c.insert(
            "INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_by, created_at) "
            "VALUES(?,?,?,?,?,?,?)",
            e.type, e.orderId, stored, e.expenseDate, e.remark, operatorName(), Now());
    }
    if (!id) return fail("保存失败：" + id.error());
    audit("新增", fmt::format("新增支出：{} ￥{:.2f}", e.type, e.amount));
    return done("支出已保存", *id);
}

SimpleResult App::DeleteExpense(int64_t id) {
    if (auto denied = requireLogin()) return fail(*denied);
    auto d = db();
    if (!d) return fail("删除失败：数据库未打开");
    {
        auto c = d->lock();
        auto r = c.exec("DELETE FROM expenses WHERE id = ?", id);
        if (!r) return fail("删除失败：" + r.error());
    }
    audit("删除", "删除支出记录");
    return done("支出已删除", 0);
}

// ---------------------------------------------------------------- other income

Result<std::vector<Income>> App::ListIncomes(std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    return listIncomes(month);
}

Result<std::vector<Income>> App::listIncomes(const std::string& month) {
    auto d = db();
    if (!d) return Err("数据库未打开");
    std::string sql = "SELECT id, name, amount, income_date, remark, created_by, created_at FROM incomes WHERE 1=1";
    if (!month.empty()) sql += " AND substr(income_date,1,7) = ?";
    sql += " ORDER BY id DESC";
    auto c = d->lock();
    Stmt s = c.query(sql);
    if (!month.empty()) s.bindOne(1, month);
    std::vector<Income> rows;
    while (s.step()) {
        rows.push_back(Income{s.i64(0), s.text(1), RoundMoney(s.dbl(2)), s.text(3), s.text(4), s.text(5), s.text(6)});
    }
    if (!s.ok()) return Err(s.error());
    return rows;
}

SimpleResult App::SaveIncome(Income i) {
    if (auto denied = requireLogin()) return fail(*denied);
    if (Trim(i.name).empty()) return fail("请填写收入名称");
    if (!(i.amount > 0)) return fail("收入金额必须大于 0");
    if (i.incomeDate.empty()) i.incomeDate = Today();
    const double stored = RoundMoney(i.amount);
    if (!std::isfinite(stored)) return fail("收入金额超出范围");
    auto d = db();
    if (!d) return fail("保存失败：数据库未打开");

    if (i.id != 0) {
        {
            auto c = d->lock();
            auto r = c.exec("UPDATE incomes SET name=?, amount=?, income_date=?, remark=? WHERE id=?", i.name, stored,
                            i.incomeDate, i.remark, i.id);
            if (!r) return fail("保存失败：" + r.error());
            if (*r == 0) return fail("收入记录不存在");
        }
        audit("修改", fmt::format("修改收入：{} ￥{:.2f}", i.name, i.amount));
        return done("收入已更新", i.id);
    }
    Result<int64_t> id;
    {
        auto c = d->lock();
        id = c.insert(
            "INSERT INTO incomes(name, amount, income_date, remark, created_by, created_at) VALUES(?,?,?,?,?,?)",
            i.name, stored, i.incomeDate, i.remark, operatorName(), Now());
    }
    if (!id) return fail("保存失败：" + id.error());
    audit("新增", fmt::format("新增收入：{} ￥{:.2f}", i.name, i.amount));
    return done("收入已保存", *id);
}

SimpleResult App::DeleteIncome(int64_t id) {
    if (auto denied = requireLogin()) return fail(*denied);
    auto d = db();
    if (!d) return fail("删除失败：数据库未打开");
    {
        auto c = d->lock();
        auto r = c.exec("DELETE FROM incomes WHERE id = ?", id);
        if (!r) return fail("删除失败：" + r.error());
    }
    audit("删除", "删除收入记录");
    return done("收入已删除", 0);
}

// ---------------------------------------------------------------- employees

Result<std::vector<Employee>> App::ListEmployees() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto d = db();
    if (!d) return Err("数据库未打开");
    auto c = d->lock();
    Stmt s = c.query("SELECT id, name, phone, position, remark, created_at FROM employees ORDER BY id");
    std::vector<Employee> rows;
    while (s.step()) rows.push_back(Employee{s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    if (!s.ok()) return Err(s.error());
    return rows;
}

SimpleResult App::SaveEmployee(Employee e) {
    if (auto denied = requireLogin()) return fail(*denied);
    if (Trim(e.name).empty()) return fail("请填写员工姓名");
    auto d = db();
    if (!d) return fail("保存失败：数据库未打开");

    if (e.id != 0) {
        {
            auto c = d->lock();
            auto r = c.exec("UPDATE employees SET name=?, phone=?, position=?, remark=? WHERE id=?", e.name, e.phone,
                            e.position, e.remark, e.id);
            if (!r) return fail("保存失败：" + r.error());
            if (*r == 0) return fail("员工不存在");
        }
        audit("修改", "修改员工：" + e.name);
        return done("员工已更新", e.id);
    }
    Result<int64_t> id;
    {
        auto c = d->lock();
        id = c.insert("INSERT INTO employees(name, phone, position, remark, created_at) VALUES(?,?,?,?,?)", e.name,
                      e.phone, e.position, e.remark, Now());
    }
    if (!id) return fail("保存失败：" + id.error());
    audit("新增", "新增员工：" + e.name);
    return done("员工已保存", *id);
}

SimpleResult App::DeleteEmployee(int64_t id) {
    if (auto denied = requireLogin()) return fail(*denied);
    auto d = db();
    if (!d) return fail("删除失败：数据库未打开");
    {
        auto c = d->lock();
        auto r = c.exec("DELETE FROM employees WHERE id = ?", id);
        if (!r) return fail("删除失败：" + r.error());
    }
    audit("删除", "删除员工档案");
    return done("员工已删除", 0);
}

// ---------------------------------------------------------------- salary sheets

Result<std::vector<Salary>> App::ListSalaries(std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    return listSalaries(month);
}

Result<std::vector<Salary>> App::listSalaries(const std::string& month) {
    auto d = db();
    if (!d) return Err("数据库未打开");
    std::string sql =
        "SELECT id, employee_id, employee_name, month, base_salary, commission, deduction, actual_salary, "
        "pay_status, remark, created_at FROM salaries WHERE 1=1";
    if (!month.empty()) sql += " AND month = ?";
    sql += " ORDER BY id DESC";
    auto c = d->lock();
    Stmt s = c.query(sql);
    if (!month.empty()) s.bindOne(1, month);
    std::vector<Salary> rows;
    while (s.step()) {
        rows.push_back(Salary{s.i64(0), s.i64(1), s.text(2), s.text(3), s.dbl(4), s.dbl(5), s.dbl(6),
                              RoundMoney(s.dbl(7)), s.text(8), s.text(9), s.text(10)});
    }
    if (!s.ok()) return Err(s.error());
    return rows;
}

SimpleResult App::SaveSalary(Salary s) {
    if (auto denied = requireLogin()) return fail(*denied);
    if (Trim(s.employeeName).empty()) return fail("请选择或填写员工姓名");
    if (s.month.empty()) s.month = ThisMonth();
    if (s.payStatus.empty()) s.payStatus = "未发放";
    auto d = db();
    if (!d) return fail("保存失败：数据库未打开");

    // The register's name wins, so a sheet always reads like the employee it belongs to; an
    // employee who is gone leaves the name that was sent.
    if (s.employeeId > 0) {
        auto c = d->lock();
        auto name = c.queryText("SELECT name FROM employees WHERE id = ?", s.employeeId);
        if (name && *name && !(*name)->empty()) s.employeeName = **name;
    }
    // Computed from the amounts as sent, before each is rounded on its own.
    const double actual = RoundMoney(s.baseSalary + s.commission - s.deduction);
    const double base = RoundMoney(s.baseSalary), commission = RoundMoney(s.commission),
                 deduction = RoundMoney(s.deduction);
    if (!std::isfinite(actual) || !std::isfinite(base) || !std::isfinite(commission) || !std::isfinite(deduction))
        return fail("工资金额超出范围");

    if (s.id != 0) {
        {
            auto c = d->lock();
            auto r = c.exec(
                "UPDATE salaries SET employee_id=?, employee_name=?, month=?, base_salary=?, commission=?, "
                "deduction=?, actual_salary=?, pay_status=?, remark=? WHERE id=?",
                s.employeeId, s.employeeName, s.month, base, commission, deduction, actual, s.payStatus, s.remark,
                s.id);
            if (!r) return fail("保存失败：" + r.error());
            if (*r == 0) return fail("工资单不存在");
        }
        audit("修改", fmt::format("修改工资单：{} {}", s.employeeName, s.month));
        return done("工资单已更新", s.id);
    }
    Result<int64_t> id;
    {
        auto c = d->lock();
        id = c.insert(
            "INSERT INTO salaries(employee_id, employee_name, month, base_salary, commission, deduction, "
            "actual_salary, pay_status, remark, created_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
            s.employeeId, s.employeeName, s.month, base, commission, deduction, actual, s.payStatus, s.remark, Now());
    }
    if (!id) return fail("保存失败：" + id.error());
    audit("新增", fmt::format("新增工资单：{} {} ￥{:.2f}", s.employeeName, s.month, actual));
    return done("工资单已保存", *id);
}

SimpleResult App::DeleteSalary(int64_t id) {
    if (auto denied = requireLogin()) return fail(*denied);
    auto d = db();
    if (!d) return fail("删除失败：数据库未打开");
    {
        auto c = d->lock();
        auto r = c.exec("DELETE FROM salaries WHERE id = ?", id);
        if (!r) return fail("删除失败：" + r.error());
    }
    audit("删除", "删除工资单");
    return done("工资单已删除", 0);
}

}  // namespace hv
