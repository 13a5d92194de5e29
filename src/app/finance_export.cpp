// The month's books as one workbook: payments, expenses and salary sheets, each on a standard
// sheet, and a summary of the finance overview last, so the file opens on the summary.
#include "app/app.h"
#include "sheets/standard_sheet.h"
#include "sheets/workbook.h"

namespace hv {

using sheets::Amount;
using sheets::Column;
using sheets::Row;

namespace {

const Column kPaymentColumns[] = {
    {"收款日期", 13}, {"订单编号", 20}, {"客户", 22},     {"项目", 26},
    {"金额", 12},     {"付款方式", 12}, {"开票标记", 12}, {"备注", 26},
};
const Column kExpenseColumns[] = {
    {"支出日期", 13}, {"支出类型", 14}, {"对应订单", 20}, {"项目", 26}, {"金额", 12}, {"备注", 30},
};
const Column kSalaryColumns[] = {
    {"月份", 12}, {"员工", 14},     {"基本工资", 12}, {"提成", 12},
    {"扣款", 12}, {"实发工资", 12}, {"状态", 12},     {"备注", 26},
};
const Column kSummaryColumns[] = {{"项目", 20}, {"金额", 16}};

}  // namespace

SimpleResult App::ExportFinance(std::string month) {
    if (auto denied = requireLogin()) return {false, *denied, 0, ""};
    auto payments = listPayments("", month);
    if (!payments) return {false, payments.error(), 0, ""};
    auto expenses = listExpenses(month, "");
    if (!expenses) return {false, expenses.error(), 0, ""};
    auto salaries = listSalaries(month);
    if (!salaries) return {false, salaries.error(), 0, ""};
    // The sign-in was checked above, so the overview answers its figures (0 where a query failed).
    FinanceOverview o = GetFinanceOverview(month).value_or(FinanceOverview{month.empty() ? ThisMonth() : month});

    const std::vector<Row> summary = {
        {std::string("统计月份"), o.month},
        {std::string("订单收款"), Amount{o.orderIncome}},
        {std::string("其他收入"), Amount{o.otherIncome}},
        {std::string("收入合计"), Amount{o.totalIncome}},
        {std::string("物料采购支出"), Amount{o.materialExpense}},
        {std::string("日常杂费支出"), Amount{o.otherExpense}},
        {std::string("工资支出"), Amount{o.salaryExpense}},
        {std::string("支出合计"), Amount{o.totalExpense}},
        {std::string("本月纯利润"), Amount{o.profit}},
    };

    auto paymentRow = [](const PaymentRow& p, Row& r) {
        r = {p.payDate, p.orderNo, p.customerName, p.projectName, Amount{p.amount}, p.method, p.invoiceFlag, p.remark};
    };
    auto expenseRow = [](const Expense& e, Row& r) {
        r = {e.expenseDate, e.type, e.orderNo, e.projectName, Amount{e.amount}, e.remark};
    };
    auto salaryRow = [](const Salary& s, Row& r) {
        r = {s.month,          s.employeeName,          Amount{s.baseSalary}, Amount{s.commission},
             Amount{s.deduction}, Amount{s.actualSalary}, s.payStatus,          s.remark};
    };
    return saveExcel(exportName("收支明细_" + month), [&](sheets::Workbook& wb) -> Result<void> {
        if (auto w = sheets::writeSheet(wb, "订单收款", kPaymentColumns, *payments, paymentRow); !w) return w;
        if (auto w = sheets::writeSheet(wb, "费用支出", kExpenseColumns, *expenses, expenseRow); !w) return w;
        if (auto w = sheets::writeSheet(wb, "工资支出", kSalaryColumns, *salaries, salaryRow); !w) return w;
        return sheets::writeSheet(wb, "财务汇总", kSummaryColumns, std::span<const Row>(summary));
    });
}

}  // namespace hv
