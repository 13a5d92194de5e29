// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

Result<FinanceOverview> App::GetFinanceOverview(std::string month) { (void)month; return Err("功能尚未完成"); }
Result<std::vector<Expense>> App::ListExpenses(std::string month, std::string keyword) { (void)month; (void)keyword; return Err("功能尚未完成"); }
SimpleResult App::SaveExpense(Expense e) { (void)e; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteExpense(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }
Result<std::vector<Income>> App::ListIncomes(std::string month) { (void)month; return Err("功能尚未完成"); }
SimpleResult App::SaveIncome(Income i) { (void)i; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteIncome(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }
Result<std::vector<Employee>> App::ListEmployees() { return Err("功能尚未完成"); }
SimpleResult App::SaveEmployee(Employee e) { (void)e; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteEmployee(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }
Result<std::vector<Salary>> App::ListSalaries(std::string month) { (void)month; return Err("功能尚未完成"); }
SimpleResult App::SaveSalary(Salary s) { (void)s; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteSalary(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }
Result<std::vector<Expense>> App::listExpenses(const std::string& month, const std::string& keyword) { (void)month; (void)keyword; return Err("功能尚未完成"); }
Result<std::vector<Income>> App::listIncomes(const std::string& month) { (void)month; return Err("功能尚未完成"); }
Result<std::vector<Salary>> App::listSalaries(const std::string& month) { (void)month; return Err("功能尚未完成"); }

}  // namespace hv
