// The monthly books beside the orders: the month's overview, expenses, other income, the staff
// register and the salary sheets. Every total is built from parts that were rounded to cents
// first, so the figures on screen always add up. The rows live in finance_rows.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/finance_rows.h"
#include "core/money.h"
#include "core/text.h"
#include "core/vocab.h"
#include "store/clock.h"

namespace hv {

namespace {

// The answer of a save that found no row to update, or the update's error.
SimpleResult updated(const Result<int64_t>& r, const char* missing) {
    // The error is tested first, because the count can be read only from a result that holds one.
    // A count of 0 means that no row had the id, and `missing` is then the whole message. The
    // empty Done only tells the caller to go on to its log row and its own answer.
    if (!r) return Fail("保存失败：" + r.error());
    if (*r == 0) return Fail(missing);
    return Done("");
}

}  // namespace

// ---------------------------------------------------------------- overview

Result<FinanceOverview> App::GetFinanceOverview(std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (month.empty()) month = ThisMonth();
    auto c = lockDb();
    // A database that can't be locked gives zero sums, not an error, so once the sign-in has
    // passed this method answers a value. ExportFinance counts on that.
    return overviewOf(month, c ? monthSums(*c, month) : MonthSums{});
}

// Answers the twelve months that end with lastMonth, oldest first. Each goes through overviewOf,
// as the single month does, so both views show the same figures for a month.
Result<YearOverview> App::GetYearOverview(std::string lastMonth) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (lastMonth.empty()) lastMonth = ThisMonth();
    // This tests the shape alone: "2024-3" and "2024/03" stop here, while "2024-13" goes on to
    // ParseDateTime. The length must be tested first, since the index and the substr calls after
    // it need all seven characters.
    const bool shaped = lastMonth.size() == 7 && lastMonth[4] == '-' &&
                        std::ranges::all_of(lastMonth.substr(0, 4) + lastMonth.substr(5),
                                            [](unsigned char ch) { return ch >= '0' && ch <= '9'; });
    const auto first = shaped ? ParseDateTime(lastMonth + "-01") : std::nullopt;
    // The run reaches back eleven months, so the earliest month accepted, 1001-01, starts it at
    // 1000-02 and the years keep four digits.
    if (!first || first->year < 1001) return Err("月份格式应为 YYYY-MM");
    std::vector<std::string> months;
    for (int back = 11; back >= 0; --back) {
        // Counting in months makes the step across a year plain arithmetic. For 2024-03 with back
        // = 11 this is 2024 * 12 + 2 - 11 = 24279; divided by 12 that is 2023 with remainder 3, so
        // the month is 2023-04.
        const int at = first->year * 12 + (first->month - 1) - back;
        months.push_back(fmt::format("{:04d}-{:02d}", at / 12, at % 12 + 1));
    }
    auto c = lockDb();
    // One call sums the whole run, and sums[i] belongs to months[i], which the loop below relies
    // on. Without a database the twelve months still appear, with zero figures.
    const std::vector<MonthSums> sums = c ? monthSums(*c, months) : std::vector<MonthSums>(months.size());
    YearOverview y{months.front(), months.back(), {}};
    for (size_t i = 0; i < months.size(); ++i) {
        const FinanceOverview o = overviewOf(months[i], sums[i]);
        y.months.push_back({o.month, o.totalIncome, o.totalExpense, o.profit});
    }
    return y;
}

// ---------------------------------------------------------------- expenses

Result<std::vector<Expense>> App::ListExpenses(std::string month, std::string keyword) {
    if (auto denied = requireLogin()) return Err(*denied);
    // Unlike the overviews, a list passes the lock's error on, so a failed read doesn't look like
    // a month without expenses.
    auto c = HV_TRY(lockDb());
    return listExpenses(c, month, keyword);
}

SimpleResult App::SaveExpense(Expense e) {
    if (auto denied = requireLogin()) return Fail(*denied);
    // Written as a negated comparison because NaN fails every comparison: `e.amount <= 0` would
    // let it through.
    if (!(e.amount > 0)) return Fail("支出金额必须大于 0");
    if (e.expenseDate.empty()) e.expenseDate = Today();
    if (e.type.empty()) e.type = vocab::kDefaultExpenseType;
    const double stored = RoundMoney(e.amount);
    // Infinity passes the test for > 0, so it needs this second one. It looks at the rounded
    // amount because that is the value the row gets.
    if (!std::isfinite(stored)) return Fail("支出金额超出范围");
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    // Built after the defaults are filled in, so the row gets the final date and type. The
    // operator and the time reach the table on an insert only.
    const ExpenseSave save{e, stored, operatorName(), Now()};

    // An id of 0 means a new expense. With another id the row must exist: an update that touches
    // no row returns here and leaves no log row.
    if (e.id != 0) {
        if (auto r = updated(updateExpense(*c, save, e.id), "支出记录不存在"); !r.ok) return r;
        audit(*c, "修改", fmt::format("修改支出：{} ￥{:.2f}", e.type, e.amount));
        return Done("支出已更新", e.id);
    }
    auto id = insertExpense(*c, save);
    if (!id) return Fail("保存失败：" + id.error());
    audit(*c, "新增", fmt::format("新增支出：{} ￥{:.2f}", e.type, e.amount));
    return Done("支出已保存", *id);
}

// ---------------------------------------------------------------- other income

Result<std::vector<Income>> App::ListIncomes(std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listIncomes(c, month);
}

SimpleResult App::SaveIncome(Income i) {
    if (auto denied = requireLogin()) return Fail(*denied);
    // Trim serves this test alone; the name is stored as it was sent, blanks around it included.
    if (Trim(i.name).empty()) return Fail("请填写收入名称");
    if (!(i.amount > 0)) return Fail("收入金额必须大于 0");
    if (i.incomeDate.empty()) i.incomeDate = Today();
    const double stored = RoundMoney(i.amount);
    if (!std::isfinite(stored)) return Fail("收入金额超出范围");
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    const IncomeSave save{i, stored, operatorName(), Now()};

    if (i.id != 0) {
        if (auto r = updated(updateIncome(*c, save, i.id), "收入记录不存在"); !r.ok) return r;
        audit(*c, "修改", fmt::format("修改收入：{} ￥{:.2f}", i.name, i.amount));
        return Done("收入已更新", i.id);
    }
    auto id = insertIncome(*c, save);
    if (!id) return Fail("保存失败：" + id.error());
    audit(*c, "新增", fmt::format("新增收入：{} ￥{:.2f}", i.name, i.amount));
    return Done("收入已保存", *id);
}

// ---------------------------------------------------------------- employees

Result<std::vector<Employee>> App::ListEmployees() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listEmployees(c);
}

// Salary sheets keep a copy of the employee's name, and SaveSalary takes it from this register
// again whenever a sheet is saved.
SimpleResult App::SaveEmployee(Employee e) {
    if (auto denied = requireLogin()) return Fail(*denied);
    if (Trim(e.name).empty()) return Fail("请填写员工姓名");
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    const EmployeeSave save{e, Now()};

    if (e.id != 0) {
        if (auto r = updated(updateEmployee(*c, save, e.id), "员工不存在"); !r.ok) return r;
        audit(*c, "修改", "修改员工：" + e.name);
        return Done("员工已更新", e.id);
    }
    auto id = insertEmployee(*c, save);
    if (!id) return Fail("保存失败：" + id.error());
    audit(*c, "新增", "新增员工：" + e.name);
    return Done("员工已保存", *id);
}

// ---------------------------------------------------------------- salary sheets

Result<std::vector<Salary>> App::ListSalaries(std::string month) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listSalaries(c, month);
}

SimpleResult App::SaveSalary(Salary s) {
    if (auto denied = requireLogin()) return Fail(*denied);
    // Needed even when employeeId is set, because the name sent is what remains if the lookup
    // below finds none.
    if (Trim(s.employeeName).empty()) return Fail("请选择或填写员工姓名");
    if (s.month.empty()) s.month = ThisMonth();
    if (s.payStatus.empty()) s.payStatus = vocab::kNotPaidOut;
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());

    // The register's name wins, so a sheet always reads like the employee it belongs to; an
    // employee who is gone leaves the name that was sent.
    if (s.employeeId > 0) {
        // The name is replaced only if the query worked, found a row and gave a name that isn't
        // empty; a failed lookup doesn't stop the save. It has to run before `save` is built, so
        // that the row and the log carry the name it found.
        auto name = c->queryText("SELECT name FROM employees WHERE id = ?", s.employeeId);
        if (name && *name && !(*name)->empty()) s.employeeName = **name;
    }
    // The actual pay is computed from the amounts as sent, before each is rounded on its own.
    const SalarySave save{s, RoundMoney(s.baseSalary), RoundMoney(s.commission), RoundMoney(s.deduction),
                          RoundMoney(s.baseSalary + s.commission - s.deduction), Now()};
    // The actual pay is tested beside its parts because finite parts can still add up to infinity.
    if (!std::isfinite(save.actual) || !std::isfinite(save.base) || !std::isfinite(save.commission) ||
        !std::isfinite(save.deduction))
        return Fail("工资金额超出范围");

    if (s.id != 0) {
        if (auto r = updated(updateSalary(*c, save, s.id), "工资单不存在"); !r.ok) return r;
        audit(*c, "修改", fmt::format("修改工资单：{} {}", s.employeeName, s.month));
        return Done("工资单已更新", s.id);
    }
    auto id = insertSalary(*c, save);
    if (!id) return Fail("保存失败：" + id.error());
    audit(*c, "新增", fmt::format("新增工资单：{} {} ￥{:.2f}", s.employeeName, s.month, save.actual));
    return Done("工资单已保存", *id);
}

// ---------------------------------------------------------------- deleting

namespace {

// The four books delete alike: the row by id, one log row, whether or not a row was there.
struct BookDelete {
    // Becomes part of the SQL text in deleteBookRow, so it must be a literal from the code and
    // never input.
    const char* table;
    const char* logContent;
    const char* answer;
};

}  // namespace

// The sign-in is tested before the lock is taken, and the log row follows the delete on the same
// connection. Only an error ends it early, so deleting the same id twice gives the same answer
// both times.
static SimpleResult deleteFromBook(App& app, const BookDelete& what, int64_t id) {
    if (auto denied = app.requireLogin()) return Fail(*denied);
    auto c = app.lockDb();
    if (!c) return Fail("删除失败：" + c.error());
    if (auto r = deleteBookRow(*c, what.table, id); !r) return Fail("删除失败：" + r.error());
    app.audit(*c, "删除", what.logContent);
    return Done(what.answer);
}

SimpleResult App::DeleteExpense(int64_t id) { return deleteFromBook(*this, {"expenses", "删除支出记录", "支出已删除"}, id); }
SimpleResult App::DeleteIncome(int64_t id) { return deleteFromBook(*this, {"incomes", "删除收入记录", "收入已删除"}, id); }
SimpleResult App::DeleteEmployee(int64_t id) {
    return deleteFromBook(*this, {"employees", "删除员工档案", "员工已删除"}, id);
}
SimpleResult App::DeleteSalary(int64_t id) { return deleteFromBook(*this, {"salaries", "删除工资单", "工资单已删除"}, id); }

}  // namespace hv
