// The monthly books' rows on a held connection: the overview's sums, expenses, other income, the
// staff register and the salary sheets, and the writes of their saves. A month is a YYYY-MM key
// matched on the first seven characters of a row's date (salary sheets: their own month column).
// REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

struct ExpenseSave {
    const Expense& in;
    double amount = 0;  // rounded to cents
    std::string createdBy, now;
};
struct IncomeSave {
    const Income& in;
    double amount = 0;  // rounded to cents
    std::string createdBy, now;
};
struct EmployeeSave {
    const Employee& in;
    std::string now;
};
struct SalarySave {
    const Salary& in;
    double base = 0, commission = 0, deduction = 0, actual = 0;  // rounded to cents
    std::string now;
};

// The overview's unrounded sums of one month; a sum whose query fails reads 0.
struct MonthSums {
    double payments = 0, incomes = 0, materialExpenses = 0, otherExpenses = 0, salaries = 0;
};
MonthSums monthSums(Conn& c, const std::string& month);
// The same sums for several months at once, in the order given: one pass over each table
// whatever the number of months.
std::vector<MonthSums> monthSums(Conn& c, std::span<const std::string> months);

// The overview of `month` from its sums: each part rounded to cents first, the totals and the
// profit built from the rounded parts, so the figures shown always add up.
FinanceOverview overviewOf(const std::string& month, const MonthSums& m);

// month "" = every month; keyword (trimmed here) over remark, type and order number.
Result<std::vector<Expense>> listExpenses(Conn& c, const std::string& month, const std::string& keyword);
Result<std::vector<Income>> listIncomes(Conn& c, const std::string& month);
Result<std::vector<Employee>> listEmployees(Conn& c);
Result<std::vector<Salary>> listSalaries(Conn& c, const std::string& month);

Result<int64_t> insertExpense(Conn& c, const ExpenseSave& save);
Result<int64_t> updateExpense(Conn& c, const ExpenseSave& save, int64_t id);
Result<int64_t> insertIncome(Conn& c, const IncomeSave& save);
Result<int64_t> updateIncome(Conn& c, const IncomeSave& save, int64_t id);
Result<int64_t> insertEmployee(Conn& c, const EmployeeSave& save);
Result<int64_t> updateEmployee(Conn& c, const EmployeeSave& save, int64_t id);
Result<int64_t> insertSalary(Conn& c, const SalarySave& save);
Result<int64_t> updateSalary(Conn& c, const SalarySave& save, int64_t id);

// Deletes row `id` of one of the four books' tables (a constant of ours, never user input).
Result<int64_t> deleteBookRow(Conn& c, const char* table, int64_t id);

}  // namespace hv
