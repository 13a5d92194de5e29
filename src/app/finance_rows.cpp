/*
 * Reads and writes the rows of the four books and adds up the figures of the overviews. Each book
 * has a layout that names the columns a list reads and a write table that names the columns a save
 * binds; the list, insert and update functions are short calls on these. The sums take a path of
 * their own: monthSums runs five grouped queries through addSums, and overviewOf turns the raw
 * sums into rounded figures and totals. The functions work on the connection they are given and
 * neither check the sign-in nor write the log, so the caller must do both.
 */
#include "app/finance_rows.h"

#include "app/rows.h"
#include "core/keyword.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

namespace {

// The prefixes e and o are the aliases listExpenses gives its tables, so the two must change
// together. An expense without an order finds nothing to join, and COALESCE turns the NULLs of
// that into empty text.
const RowLayout<Expense> kExpenseColumns = {
    {"id", "e.id"},
    {"type", "e.type"},
    {"orderId", "e.order_id"},
    {"orderNo", "COALESCE(o.order_no,'')"},
    {"projectName", "COALESCE(o.project_name,'')"},
    {"amount", "e.amount"},
    {"expenseDate", "e.expense_date"},
    {"remark", "e.remark"},
    {"createdBy", "e.created_by"},
    {"createdAt", "e.created_at"},
};
// The amount is the rounded one of the save, not `s.in.amount`, which is as sent. The last two
// columns are written on an insert only, so an edit keeps who first entered the expense and when.
constexpr WriteColumn<ExpenseSave> kExpenseWrites[] = {
    {"type", [](const ExpenseSave& s) -> BoundValue { return s.in.type; }},
    {"order_id", [](const ExpenseSave& s) -> BoundValue { return s.in.orderId; }},
    {"amount", [](const ExpenseSave& s) -> BoundValue { return s.amount; }},
    {"expense_date", [](const ExpenseSave& s) -> BoundValue { return s.in.expenseDate; }},
    {"remark", [](const ExpenseSave& s) -> BoundValue { return s.in.remark; }},
    {"created_by", [](const ExpenseSave& s) -> BoundValue { return s.createdBy; }, Writes::InsertOnly},
    {"created_at", [](const ExpenseSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
};
const TableWrites<ExpenseSave> kExpenseTable{"expenses", kExpenseWrites};

// Plain column names will do, because listByMonth reads from one table without an alias.
const RowLayout<Income> kIncomeColumns = {
    {"id", "id"},         {"name", "name"},     {"amount", "amount"},         {"incomeDate", "income_date"},
    {"remark", "remark"}, {"createdBy", "created_by"}, {"createdAt", "created_at"},
};
constexpr WriteColumn<IncomeSave> kIncomeWrites[] = {
    {"name", [](const IncomeSave& s) -> BoundValue { return s.in.name; }},
    {"amount", [](const IncomeSave& s) -> BoundValue { return s.amount; }},
    {"income_date", [](const IncomeSave& s) -> BoundValue { return s.in.incomeDate; }},
    {"remark", [](const IncomeSave& s) -> BoundValue { return s.in.remark; }},
    {"created_by", [](const IncomeSave& s) -> BoundValue { return s.createdBy; }, Writes::InsertOnly},
    {"created_at", [](const IncomeSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
};
const TableWrites<IncomeSave> kIncomeTable{"incomes", kIncomeWrites};

const RowLayout<Employee> kEmployeeColumns = {
    {"id", "id"}, {"name", "name"}, {"phone", "phone"}, {"position", "position"}, {"remark", "remark"},
    {"createdAt", "created_at"},
};
// This book doesn't record who made the entry, so EmployeeSave carries just the input and the
// time.
constexpr WriteColumn<EmployeeSave> kEmployeeWrites[] = {
    {"name", [](const EmployeeSave& s) -> BoundValue { return s.in.name; }},
    {"phone", [](const EmployeeSave& s) -> BoundValue { return s.in.phone; }},
    {"position", [](const EmployeeSave& s) -> BoundValue { return s.in.position; }},
    {"remark", [](const EmployeeSave& s) -> BoundValue { return s.in.remark; }},
    {"created_at", [](const EmployeeSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
};
const TableWrites<EmployeeSave> kEmployeeTable{"employees", kEmployeeWrites};

const RowLayout<Salary> kSalaryColumns = {
    {"id", "id"},
    {"employeeId", "employee_id"},
    {"employeeName", "employee_name"},
    {"month", "month"},
    {"baseSalary", "base_salary"},
    {"commission", "commission"},
    {"deduction", "deduction"},
    {"actualSalary", "actual_salary"},
    {"payStatus", "pay_status"},
    {"remark", "remark"},
    {"createdAt", "created_at"},
};
// The four money columns take the rounded figures of the save, the other input columns what was
// sent. The name is written beside the id, so a sheet can still be read when the employee's row is
// gone.
constexpr WriteColumn<SalarySave> kSalaryWrites[] = {
    {"employee_id", [](const SalarySave& s) -> BoundValue { return s.in.employeeId; }},
    {"employee_name", [](const SalarySave& s) -> BoundValue { return s.in.employeeName; }},
    {"month", [](const SalarySave& s) -> BoundValue { return s.in.month; }},
    {"base_salary", [](const SalarySave& s) -> BoundValue { return s.base; }},
    {"commission", [](const SalarySave& s) -> BoundValue { return s.commission; }},
    {"deduction", [](const SalarySave& s) -> BoundValue { return s.deduction; }},
    {"actual_salary", [](const SalarySave& s) -> BoundValue { return s.actual; }},
    {"pay_status", [](const SalarySave& s) -> BoundValue { return s.in.payStatus; }},
    {"remark", [](const SalarySave& s) -> BoundValue { return s.in.remark; }},
    {"created_at", [](const SalarySave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
};
const TableWrites<SalarySave> kSalaryTable{"salaries", kSalaryWrites};

// Puts, for each listed month, the sum `sql` answers (month key, sum) into the field `into`.
// `sql` ends in "IN (" and gets one placeholder per month, so a run of months costs one pass
// (for the payments, one walk of their month index) instead of one per month. A query that
// fails leaves its figures at 0.
void addSums(Conn& c, std::string sql, std::span<const std::string> months, std::vector<MonthSums>& out,
             double MonthSums::* into) {
    // Three months end the text as "IN (?,?,?) GROUP BY 1", where 1 is the first selected column,
    // the month key.
    for (size_t i = 0; i < months.size(); ++i) sql += i ? ",?" : "?";
    sql += ") GROUP BY 1";
    Stmt s = c.query(sql);
    // Parameters count from 1 and the months from 0, hence the + 1.
    for (size_t i = 0; i < months.size(); ++i) s.bindRef(static_cast<int>(i) + 1, months[i]);
    // A month without rows gives no group and so no step here; its figure stays at the 0 that
    // monthSums started it with.
    while (s.step()) {
        const std::string key = s.text(0);
        for (size_t i = 0; i < months.size(); ++i) {
            // The groups come in no promised order, so the key decides the place. The loop doesn't
            // stop at a match, so a month listed twice gets its sum in both places. SUM is NULL
            // when the group holds nothing but NULL amounts, which counts as 0.
            if (months[i] == key) out[i].*into = s.isNull(1) ? 0.0 : s.dbl(1);
        }
    }
}

// A month filter "" lists every month.
template <class T>
Result<std::vector<T>> listByMonth(Conn& c, const RowLayout<T>& layout, const char* table, const char* monthWhere,
                                   const std::string& month) {
    // "WHERE 1=1" lets the filter be added as a plain " AND ..." whether or not there is one. The
    // table and the filter become part of the SQL text, so both must be literals.
    std::string sql = "SELECT " + layout.select() + " FROM " + table + " WHERE 1=1";
    // `monthWhere` must begin with " AND " and hold exactly one placeholder, which is bound as
    // parameter 1 below.
    if (!month.empty()) sql += monthWhere;
    // Sorted by id, so the date of a row has no say in its place.
    sql += " ORDER BY id DESC";
    Stmt s = c.query(sql);
    if (!month.empty()) s.bindOne(1, month);
    return readRows(s, layout);
}

}  // namespace

// Answers one entry for each month asked for, in the same order, with sums that are not yet
// rounded. Each query fills a field of its own, so one that fails leaves the other four as they
// are.
std::vector<MonthSums> monthSums(Conn& c, std::span<const std::string> months) {
    std::vector<MonthSums> out(months.size());
    // Without months the placeholder list would be the empty "IN ()", so no query is run.
    if (months.empty()) return out;
    // Each month's rows are added in id order on SQLite (the payments' month index lists a month in
    // id order; the other tables are read whole and grouped in the order read); the server's
    // form names that order, so a month on a half cent rounds alike.
    const bool server = c.isServer();
    // substr cuts a date such as 2024-03-15 to 2024-03, the form of the month keys that addSums
    // compares with.
    addSums(c,
            server ? "SELECT substr(pay_date,1,7), SUM(amount ORDER BY id) FROM payments WHERE substr(pay_date,1,7) IN ("
                   : "SELECT substr(pay_date,1,7), SUM(amount) FROM payments WHERE substr(pay_date,1,7) IN (",
            months, out, &MonthSums::payments);
    addSums(c,
            server ? "SELECT substr(income_date,1,7), SUM(amount ORDER BY id) FROM incomes WHERE substr(income_date,1,7) IN ("
                   : "SELECT substr(income_date,1,7), SUM(amount) FROM incomes WHERE substr(income_date,1,7) IN (",
            months, out, &MonthSums::incomes);
    // This query and the next split the expenses by type, one with = and one with <>. Both must
    // name the same type, or an expense would be counted twice or left out.
    addSums(c,
            server ? "SELECT substr(expense_date,1,7), SUM(amount ORDER BY id) FROM expenses WHERE type = '物料采购' AND "
                     "substr(expense_date,1,7) IN ("
                   : "SELECT substr(expense_date,1,7), SUM(amount) FROM expenses WHERE type = '物料采购' AND "
                     "substr(expense_date,1,7) IN (",
            months, out, &MonthSums::materialExpenses);
    addSums(c,
            server ? "SELECT substr(expense_date,1,7), SUM(amount ORDER BY id) FROM expenses WHERE type <> '物料采购' AND "
                     "substr(expense_date,1,7) IN ("
                   : "SELECT substr(expense_date,1,7), SUM(amount) FROM expenses WHERE type <> '物料采购' AND "
                     "substr(expense_date,1,7) IN (",
            months, out, &MonthSums::otherExpenses);
    // A sheet stores its month as a key, so nothing is cut here. The actual pay already includes
    // commission and deduction, so these are not summed as well.
    addSums(c,
            server ? "SELECT month, SUM(actual_salary ORDER BY id) FROM salaries WHERE month IN ("
                   : "SELECT month, SUM(actual_salary) FROM salaries WHERE month IN (",
            months, out, &MonthSums::salaries);
    return out;
}

// A span over the one string gives exactly one entry, even when the queries fail, so front() has
// something to return.
MonthSums monthSums(Conn& c, const std::string& month) { return monthSums(c, std::span(&month, 1)).front(); }

// Rounds the five sums first and adds only rounded figures. Payments of 10.004 and other income of
// 5.004 show as 10.00 and 5.00 with a total of 15.00; the raw sum, 15.008, would show as 15.01 and
// not match its parts.
FinanceOverview overviewOf(const std::string& month, const MonthSums& m) {
    FinanceOverview o;
    o.month = month;
    o.orderIncome = RoundMoney(m.payments);
    o.otherIncome = RoundMoney(m.incomes);
    o.materialExpense = RoundMoney(m.materialExpenses);
    o.otherExpense = RoundMoney(m.otherExpenses);
    o.salaryExpense = RoundMoney(m.salaries);
    // Rounded again because cents added as doubles can leave a tail, as in 0.1 + 0.2 =
    // 0.30000000000000004.
    o.totalIncome = RoundMoney(o.orderIncome + o.otherIncome);
    o.totalExpense = RoundMoney(o.materialExpense + o.otherExpense + o.salaryExpense);
    o.profit = RoundMoney(o.totalIncome - o.totalExpense);
    return o;
}

Result<std::vector<Expense>> listExpenses(Conn& c, const std::string& month, const std::string& keyword) {
    // Trimmed before the length is checked, so blanks around a keyword don't count, and a keyword
    // of nothing but blanks filters nothing.
    const std::string kw = Trim(keyword);
    if (auto tooLong = keywordTooLong(kw)) return Err(*tooLong);
    // The LEFT JOIN keeps expenses that belong to no order; an inner join would drop them from the
    // list.
    std::string sql = "SELECT " + kExpenseColumns.select() +
                      " FROM expenses e LEFT JOIN orders o ON o.id = e.order_id WHERE 1=1";
    if (!month.empty()) sql += " AND substr(e.expense_date,1,7) = ?";
    if (!kw.empty()) sql += " AND (e.remark LIKE ? OR e.type LIKE ? OR o.order_no LIKE ?)";
    sql += " ORDER BY e.id DESC";

    Stmt s = c.query(sql);
    // `at` follows the order in which the filters were added to the text. With both, the month is
    // parameter 1 and the keyword 2 to 4; without a month the keyword takes 1 to 3. A new filter
    // must be added at the same place in both.
    int at = 1;
    if (!month.empty()) s.bindOne(at++, month);
    if (!kw.empty()) {
        const std::string like = "%" + kw + "%";
        for (int i = 0; i < 3; ++i) s.bindOne(at++, like);
    }
    // Rounded on reading too, so the list shows whole cents whatever the column holds.
    return readRows(s, kExpenseColumns, [](const Stmt&, Expense& e) { e.amount = RoundMoney(e.amount); });
}

Result<std::vector<Income>> listIncomes(Conn& c, const std::string& month) {
    auto rows = HV_TRY(listByMonth(c, kIncomeColumns, "incomes", " AND substr(income_date,1,7) = ?", month));
    for (auto& r : rows) r.amount = RoundMoney(r.amount);
    return rows;
}

Result<std::vector<Employee>> listEmployees(Conn& c) {
    // Nothing in this text depends on the call, so it is built once and kept. The register runs
    // upwards by id, while the other lists run downwards.
    static const std::string sql = "SELECT " + kEmployeeColumns.select() + " FROM employees ORDER BY id";
    Stmt s = c.query(sql);
    return readRows(s, kEmployeeColumns);
}

Result<std::vector<Salary>> listSalaries(Conn& c, const std::string& month) {
    auto rows = HV_TRY(listByMonth(c, kSalaryColumns, "salaries", " AND month = ?", month));
    // The stored actual pay is read, not worked out from the parts, and can differ from them by a
    // cent: a base of 1000.004 and a commission of 0.004 are saved as 1000.00 and 0.00, but their
    // sum 1000.008 as 1000.01.
    for (auto& r : rows) r.actualSalary = RoundMoney(r.actualSalary);
    return rows;
}

// An insert answers the id of the new row, an update the number of rows it touched. SaveExpense
// and its like rely on this: they hand the id on and read 0 as a record that isn't there.
Result<int64_t> insertExpense(Conn& c, const ExpenseSave& save) { return kExpenseTable.insert(c, save); }
Result<int64_t> updateExpense(Conn& c, const ExpenseSave& save, int64_t id) { return kExpenseTable.update(c, save, id); }
Result<int64_t> insertIncome(Conn& c, const IncomeSave& save) { return kIncomeTable.insert(c, save); }
Result<int64_t> updateIncome(Conn& c, const IncomeSave& save, int64_t id) { return kIncomeTable.update(c, save, id); }
Result<int64_t> insertEmployee(Conn& c, const EmployeeSave& save) { return kEmployeeTable.insert(c, save); }
Result<int64_t> updateEmployee(Conn& c, const EmployeeSave& save, int64_t id) {
    return kEmployeeTable.update(c, save, id);
}
Result<int64_t> insertSalary(Conn& c, const SalarySave& save) { return kSalaryTable.insert(c, save); }
Result<int64_t> updateSalary(Conn& c, const SalarySave& save, int64_t id) { return kSalaryTable.update(c, save, id); }

Result<int64_t> deleteBookRow(Conn& c, const char* table, int64_t id) {
    // SQL can't take a table name as a parameter, so it is joined into the text, while the id is
    // bound. An id without a row is no error; the statement then deletes nothing.
    return c.exec(std::string("DELETE FROM ") + table + " WHERE id = ?", id);
}

}  // namespace hv
