// The month's books as one workbook: payments, expenses and salary sheets, each on a standard
// sheet, and a summary of the finance overview last, so the file opens on the summary.
#include "app/app.h"
#include "app/finance_rows.h"
#include "app/payments_rows.h"
#include "sheets/standard_sheet.h"
#include "sheets/workbook.h"

namespace hv {

using sheets::Amount;
using sheets::Column;
using sheets::Row;

namespace {

using sheets::kMoney;
using sheets::kText;
using sheets::Value;
template <class R>
using Col = sheets::RecordColumn<R>;

// An entry holds a column's heading together with the getter for its cells, so a column can be
// added, moved or dropped here without a heading ending up over the wrong data. Money getters give
// the number, not formatted text.
const Col<PaymentRow> kPaymentSheet[] = {
    {"收款日期", 13, kText, [](const PaymentRow& p) -> Value { return p.payDate; }},
    {"订单编号", 20, kText, [](const PaymentRow& p) -> Value { return p.orderNo; }},
    {"客户", 22, kText, [](const PaymentRow& p) -> Value { return p.customerName; }},
    {"项目", 26, kText, [](const PaymentRow& p) -> Value { return p.projectName; }},
    {"金额", 12, kMoney, [](const PaymentRow& p) -> Value { return p.amount; }},
    {"付款方式", 12, kText, [](const PaymentRow& p) -> Value { return p.method; }},
    {"开票标记", 12, kText, [](const PaymentRow& p) -> Value { return p.invoiceFlag; }},
    {"备注", 26, kText, [](const PaymentRow& p) -> Value { return p.remark; }},
};
// The order number and project name come from the order that listExpenses joins, and are empty
// text for an expense without one.
const Col<Expense> kExpenseSheet[] = {
    {"支出日期", 13, kText, [](const Expense& e) -> Value { return e.expenseDate; }},
    {"支出类型", 14, kText, [](const Expense& e) -> Value { return e.type; }},
    {"对应订单", 20, kText, [](const Expense& e) -> Value { return e.orderNo; }},
    {"项目", 26, kText, [](const Expense& e) -> Value { return e.projectName; }},
    {"金额", 12, kMoney, [](const Expense& e) -> Value { return e.amount; }},
    {"备注", 30, kText, [](const Expense& e) -> Value { return e.remark; }},
};
// The actual pay is the stored figure; the sheet doesn't work it out again from the three amounts
// before it.
const Col<Salary> kSalarySheet[] = {
    {"月份", 12, kText, [](const Salary& s) -> Value { return s.month; }},
    {"员工", 14, kText, [](const Salary& s) -> Value { return s.employeeName; }},
    {"基本工资", 12, kMoney, [](const Salary& s) -> Value { return s.baseSalary; }},
    {"提成", 12, kMoney, [](const Salary& s) -> Value { return s.commission; }},
    {"扣款", 12, kMoney, [](const Salary& s) -> Value { return s.deduction; }},
    {"实发工资", 12, kMoney, [](const Salary& s) -> Value { return s.actualSalary; }},
    {"状态", 12, kText, [](const Salary& s) -> Value { return s.payStatus; }},
    {"备注", 26, kText, [](const Salary& s) -> Value { return s.remark; }},
};
// Two columns, so a summary row holds two cells. The first row puts the month, as text, in the
// amount column.
const Column kSummaryColumns[] = {{"项目", 20}, {"金额", 16}};

}  // namespace

// Reads the three lists before the workbook is begun, so a failed read returns its error without a
// file being written.
SimpleResult App::ExportFinance(std::string month) {
    if (auto denied = requireLogin()) return Fail(*denied);
    // Declared outside the block because the sheets are written from them after the block has
    // ended.
    Result<std::vector<PaymentRow>> payments;
    Result<std::vector<Expense>> expenses;
    Result<std::vector<Salary>> salaries;
    {
        // The block ends this hold on the database before GetFinanceOverview calls lockDb itself.
        // Moving that call inside would ask for the lock while it is still held here.
        auto c = lockDb();
        if (!c) return Fail(c.error());
        payments = listPayments(*c, "", month);
        if (!payments) return Fail(payments.error());
        expenses = listExpenses(*c, month, "");
        if (!expenses) return Fail(expenses.error());
        salaries = listSalaries(*c, month);
        if (!salaries) return Fail(salaries.error());
    }
    // The sign-in was checked above, so the overview answers its figures (0 where a query failed).
    FinanceOverview o = GetFinanceOverview(month).value_or(FinanceOverview{month.empty() ? ThisMonth() : month});

    // The rows follow the sum: two incomes and their total, three expenses and their total, then
    // the profit. The figures are those of overviewOf, so a reader can add them up to the cent, as
    // in 100.00 + 20.50 = 120.50.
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

    // The lambda borrows the lists and the summary by reference, so saveExcel has to run it before
    // it returns.
    return saveExcel(exportName("收支明细_" + month), [&](sheets::Workbook& wb) -> Result<void> {
        // The lists can be dereferenced without a test because each was checked when it was read.
        // The first sheet that fails ends the writing with its error.
        if (auto w = sheets::writeRecordSheet<PaymentRow>(wb, "订单收款", kPaymentSheet, *payments); !w) return w;
        if (auto w = sheets::writeRecordSheet<Expense>(wb, "费用支出", kExpenseSheet, *expenses); !w) return w;
        if (auto w = sheets::writeRecordSheet<Salary>(wb, "工资支出", kSalarySheet, *salaries); !w) return w;
        return sheets::writeSheet(wb, "财务汇总", kSummaryColumns, std::span<const Row>(summary));
    });
}

}  // namespace hv
