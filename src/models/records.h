// The records that cross the bridge. Members are named like their JSON keys and listed in the
// order they travel; defaults are the zero values a missing key leaves. No behaviour here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/json_record.h"

namespace hv {

struct SimpleResult {
    bool ok = false;
    std::string message;
    int64_t id = 0;
    std::string path;
};

struct AppInfo {
    std::string name, nameEn, productId, version, developer, phone, brand;
};

struct User {
    int64_t id = 0;
    std::string username, displayName, role, createdAt;
};

struct UserInput {
    int64_t id = 0;
    std::string username, password, displayName, role;
};

struct Session {
    bool loggedIn = false;
    std::optional<User> user;
};

struct Bootstrap {
    bool firstRun = false;
    Session session;
    AppInfo info;
};

struct Settings {
    int64_t reminderDays = 0;
    int64_t logRetentionMonths = 0;
};

struct Customer {
    int64_t id = 0;
    std::string name, contact, phone, address, category;
    double creditLimit = 0;
    std::string idCardPath, remark, createdAt, updatedAt;
    int64_t priceLevel = 1;  // 1, 2 or 3: which of a material's prices the customer is quoted
    // Input only: the updatedAt the editor read (app/stale_edit.h).
    std::string baseUpdatedAt;
};

struct CustomerRow : Customer {
    int64_t orderCount = 0;
    double totalQuote = 0, totalPaid = 0, totalDue = 0;
    int64_t namesakes = 0;  // other customers of exactly the same name, so screens can tell them apart
};

struct Material {
    int64_t id = 0;
    std::string name, materialName, category, spec, unit;
    double purchasePrice = 0, historyPrice = 0, stock = 0;
    std::string remark, createdAt, updatedAt;
    // How a bill line of this material is measured and priced: the level prices (price2 and
    // price3 of 0 fall back to price), the cost price, the per-line minimum charge and the
    // per-piece minimum area billed by "按面积".
    std::string pricingMode = "按数量";
    double price = 0, price2 = 0, price3 = 0, costPrice = 0, minCharge = 0, minArea = 0;
    // Input only: the updatedAt the editor read (app/stale_edit.h).
    std::string baseUpdatedAt;
};

struct OrderRow {
    int64_t id = 0;
    std::string orderNo, orderDate;
    int64_t customerId = 0;
    std::string customerName, projectName, projectType, size, craft, dueDate;
    double quoteAmount = 0, paidAmount = 0, dueAmount = 0, materialCost = 0, profit = 0;
    std::string status, invoiceStatus, designer, installer, remark, createdBy, createdAt;
    std::string stage;  // "" for an order stored before production stages
    double depositAmount = 0;  // the sum of the order's "定金" payments
    // The installation as stored: an empty address means the customer's, applied where it is
    // shown (ListInstallations), so a moved customer is found at the new address.
    std::string installDate, installTime, installAddress, installNote;
};

struct BOMItem {
    int64_t id = 0;
    int64_t orderId = 0;
    int64_t materialId = 0;
    std::string materialName, rawMaterial, bomDate, spec, unit;
    double qty = 0, price = 0, amount = 0;
    // The size (metres) and pieces a computed mode reads, and the catalogue's pricing figures as
    // they were when the line was picked, so later catalogue changes leave old orders alone.
    double width = 0, height = 0, pieces = 0;
    std::string pricingMode = "按数量";
    double costPrice = 0, minCharge = 0, minArea = 0;
};

struct OrderInput {
    int64_t id = 0;
    std::string orderNo, orderDate;
    int64_t customerId = 0;
    std::string projectName, projectType, size, craft, dueDate;
    double quoteAmount = 0;
    std::string status, invoiceStatus, designer, installer, remark;
    std::vector<BOMItem> bom;
    // The OrderDetail's updatedAt the editor read (app/stale_edit.h).
    std::string baseUpdatedAt;
    std::string installDate, installTime, installAddress, installNote;
};

struct OrderFilter {
    std::string keyword, status;
    int64_t customerId = 0;
    std::string stage;  // "" = any
};

struct PaymentRow {
    int64_t id = 0;
    int64_t orderId = 0;
    std::string orderNo, customerName, projectName;
    double amount = 0;
    std::string payDate, method, invoiceFlag, remark, createdBy, createdAt;
    std::string kind;
};

struct OrderDetail {
    OrderRow order;
    std::vector<BOMItem> bom;
    std::vector<PaymentRow> payments;
    // The order's stored updated_at: the stamp an editor sends back as baseUpdatedAt.
    std::string updatedAt;
};

struct OrderOptions {
    std::vector<Customer> customers;
    std::vector<Material> materials;
    std::vector<std::string> projectTypes;
};

struct PaymentInput {
    int64_t id = 0;
    int64_t orderId = 0;
    double amount = 0;
    std::string payDate, method, invoiceFlag, remark;
    std::string kind;  // "" means "其他" (a change keeps the stored kind)
};

// What recording a payment would do to its order: `amount` is what would be stored (a deposit
// given as a share of the quote worked out), `paidAmount` what the order has received besides
// it, `overpaidBy` how far the two together pass the quote (0 when they do not).
struct PaymentCheck {
    double amount = 0, quoteAmount = 0, paidAmount = 0, paidAfter = 0, overpaidBy = 0;
};

// A customer's credit against an order being saved: what the customer owes on its other orders,
// what this order would owe (its quote less what it has received), and by how much the two pass
// the limit (`over`; never for a limit of 0, which means none).
struct CreditCheck {
    std::string customerName;
    double creditLimit = 0, outstanding = 0, quoteAmount = 0, paidAmount = 0, orderOwed = 0, total = 0;
    double exceedBy = 0;
    bool over = false;
};

// Receivables aging as of a day. Bucket 0 is not yet due; 1..3 end on the edges (days past the
// due date, or the order date when there is none); 4 is past the last edge.
struct AgingEdges {
    int64_t first = 30, second = 60, third = 90;
};

struct AgingQuery {
    std::string asOf, keyword;  // asOf "" means today
    int64_t customerId = 0;
};

struct AgingOrder {
    int64_t orderId = 0;
    std::string orderNo, projectName, orderDate, dueDate;
    int64_t daysPast = 0, bucket = 0;
    double quoteAmount = 0, paidAmount = 0, openAmount = 0;
};

// One customer: what is owed, by bucket; `prepaid` is what was paid above quotes (a credit, in
// no bucket, so the buckets add up to the receivables' owed total).
struct AgingRow {
    int64_t customerId = 0;
    std::string customerName;
    std::vector<double> buckets;
    double total = 0, prepaid = 0;
    std::vector<AgingOrder> orders;
};

struct AgingReport {
    std::string asOf;
    AgingEdges edges;
    std::vector<std::string> labels;
    std::vector<AgingRow> rows;
    std::vector<double> totals;
    double total = 0, prepaid = 0;
};

struct ReminderItem {
    int64_t orderId = 0;
    std::string orderNo, customerName, projectName, dueDate;
    int64_t daysLeft = 0;
    double dueAmount = 0;
    std::string status;
};

struct Dashboard {
    int64_t todayOrders = 0;
    double todayOrderAmount = 0, receivableTotal = 0;
    int64_t uninvoicedCount = 0;
    double monthIncome = 0, monthExpense = 0, monthProfit = 0;
    int64_t customerCount = 0, materialCount = 0;
    std::vector<ReminderItem> reminders;
    std::vector<OrderRow> recentOrders;
};

// The installations from `from` to `to` (both "YYYY-MM-DD", inclusive); an empty installer
// means every installer.
struct InstallationQuery {
    std::string from, to, installer;
};

// One scheduled installation. `address` is the one to go to: the order's own, or the
// customer's current address when the order leaves it empty (`addressFromCustomer`).
struct Installation {
    int64_t orderId = 0;
    std::string orderNo, installDate, installTime, installer;
    int64_t customerId = 0;
    std::string customerName, contact, phone, address;
    bool addressFromCustomer = false;
    std::string projectName, installNote;
};

// The installations of one day: how many there are and the first `installations` of them.
struct InstallationDay {
    std::string date;
    int64_t count = 0;
    std::vector<Installation> installations;
};

struct FinanceOverview {
    std::string month;
    double orderIncome = 0, otherIncome = 0, totalIncome = 0;
    double materialExpense = 0, otherExpense = 0, salaryExpense = 0, totalExpense = 0;
    double profit = 0;
};

// One month of the year overview: the finance overview's total income, total expense and profit.
struct MonthFigures {
    std::string month;
    double income = 0, expense = 0, profit = 0;
};

// The twelve months ending at `lastMonth`, oldest first.
struct YearOverview {
    std::string firstMonth, lastMonth;
    std::vector<MonthFigures> months;
};

struct Expense {
    int64_t id = 0;
    std::string type;
    int64_t orderId = 0;
    std::string orderNo, projectName;
    double amount = 0;
    std::string expenseDate, remark, createdBy, createdAt;
};

struct Income {
    int64_t id = 0;
    std::string name;
    double amount = 0;
    std::string incomeDate, remark, createdBy, createdAt;
};

struct Employee {
    int64_t id = 0;
    std::string name, phone, position, remark, createdAt;
};

struct Salary {
    int64_t id = 0;
    int64_t employeeId = 0;
    std::string employeeName, month;
    double baseSalary = 0, commission = 0, deduction = 0, actualSalary = 0;
    std::string payStatus, remark, createdAt;
};

struct LogEntry {
    int64_t id = 0;
    std::string createdAt, operator_, actionType, content, result;
    std::string hostName;  // the PC the operator sat at; rows written before it was kept read ""
};

struct LogFilter {
    std::string from, to, actionType, operator_, keyword;
    int64_t limit = 0;
};

// The pricing parameters: the names of the three price levels and the margin (percent of the
// quote) below which saving an order asks first.
struct PricingSettings {
    std::vector<std::string> levelNames;
    double marginWarn = 20;
};

// One bill line's cost and profit.
struct CostingLine {
    int64_t id = 0;
    std::string materialName, spec, unit, pricingMode;
    double qty = 0, price = 0, amount = 0, costPrice = 0, cost = 0, profit = 0;
    bool belowCost = false;
};

// An order's job costing: quote, material cost, linked expenses, profit and margin (percent).
struct OrderCosting {
    int64_t orderId = 0;
    double quoteAmount = 0, materialCost = 0, expenses = 0, profit = 0, margin = 0;
    std::vector<CostingLine> lines;
};

// Months "YYYY-MM" (toMonth empty: fromMonth alone); groupBy "customer", "designer" or "orderType".
struct ProfitQuery {
    std::string fromMonth, toMonth, groupBy;
};

struct ProfitRow {
    std::string name;
    int64_t orderCount = 0;
    double quoteAmount = 0, materialCost = 0, expenses = 0, profit = 0, margin = 0;
};

struct ProfitReport {
    std::string fromMonth, toMonth, groupBy;
    std::vector<ProfitRow> rows;
    ProfitRow total;
};

}  // namespace hv

HV_RECORD(hv::SimpleResult, ok, message, id, path)
HV_RECORD(hv::AppInfo, name, nameEn, productId, version, developer, phone, brand)
HV_RECORD(hv::User, id, username, displayName, role, createdAt)
HV_RECORD(hv::UserInput, id, username, password, displayName, role)
HV_RECORD(hv::Session, loggedIn, user)
HV_RECORD(hv::Bootstrap, firstRun, session, info)
HV_RECORD(hv::Settings, reminderDays, logRetentionMonths)
HV_RECORD_GROWN(hv::Customer,
                (id, name, contact, phone, address, category, creditLimit, idCardPath, remark, createdAt, updatedAt),
                (priceLevel))
// The register's rows keep their own key list: the price level is a customer's pricing, shown on
// the customer form and ledger, not a column of the register. A customer without namesakes
// answers as it always did.
HV_RECORD_GROWN(hv::CustomerRow,
                (id, name, contact, phone, address, category, creditLimit, idCardPath, remark, createdAt, updatedAt,
                 orderCount, totalQuote, totalPaid, totalDue),
                (namesakes))
HV_RECORD_GROWN(hv::Material,
                (id, name, materialName, category, spec, unit, purchasePrice, historyPrice, stock, remark, createdAt,
                 updatedAt),
                (pricingMode, price, price2, price3, costPrice, minCharge, minArea))
HV_RECORD_GROWN(hv::OrderRow,
                (id, orderNo, orderDate, customerId, customerName, projectName, projectType, size, craft, dueDate,
                 quoteAmount, paidAmount, dueAmount, materialCost, profit, status, invoiceStatus, designer, installer,
                 remark, createdBy, createdAt),
                (stage, depositAmount, installDate, installTime, installAddress, installNote))
HV_RECORD_GROWN(hv::BOMItem, (id, orderId, materialId, materialName, rawMaterial, bomDate, spec, unit, qty, price, amount),
                (width, height, pieces, pricingMode, costPrice, minCharge, minArea))
HV_RECORD(hv::OrderInput, id, orderNo, orderDate, customerId, projectName, projectType, size, craft, dueDate,
          quoteAmount, status, invoiceStatus, designer, installer, remark, bom, installDate, installTime,
          installAddress, installNote)
HV_RECORD(hv::OrderFilter, keyword, status, customerId, stage)
HV_RECORD(hv::PaymentRow, id, orderId, orderNo, customerName, projectName, amount, payDate, method, invoiceFlag,
          remark, createdBy, createdAt, kind)
HV_RECORD(hv::OrderDetail, order, bom, payments, updatedAt)
HV_RECORD(hv::OrderOptions, customers, materials, projectTypes)
HV_RECORD(hv::PaymentInput, id, orderId, amount, payDate, method, invoiceFlag, remark, kind)
HV_RECORD(hv::PaymentCheck, amount, quoteAmount, paidAmount, paidAfter, overpaidBy)
HV_RECORD(hv::CreditCheck, customerName, creditLimit, outstanding, quoteAmount, paidAmount, orderOwed, total, exceedBy,
          over)
HV_RECORD(hv::AgingEdges, first, second, third)
HV_RECORD(hv::AgingQuery, asOf, keyword, customerId)
HV_RECORD(hv::AgingOrder, orderId, orderNo, projectName, orderDate, dueDate, daysPast, bucket, quoteAmount, paidAmount,
          openAmount)
HV_RECORD(hv::AgingRow, customerId, customerName, buckets, total, prepaid, orders)
HV_RECORD(hv::AgingReport, asOf, edges, labels, rows, totals, total, prepaid)
HV_RECORD(hv::ReminderItem, orderId, orderNo, customerName, projectName, dueDate, daysLeft, dueAmount, status)
HV_RECORD(hv::Dashboard, todayOrders, todayOrderAmount, receivableTotal, uninvoicedCount, monthIncome, monthExpense,
          monthProfit, customerCount, materialCount, reminders, recentOrders)
HV_RECORD(hv::InstallationQuery, from, to, installer)
HV_RECORD(hv::Installation, orderId, orderNo, installDate, installTime, installer, customerId, customerName, contact,
          phone, address, addressFromCustomer, projectName, installNote)
HV_RECORD(hv::InstallationDay, date, count, installations)
HV_RECORD(hv::FinanceOverview, month, orderIncome, otherIncome, totalIncome, materialExpense, otherExpense,
          salaryExpense, totalExpense, profit)
HV_RECORD(hv::MonthFigures, month, income, expense, profit)
HV_RECORD(hv::YearOverview, firstMonth, lastMonth, months)
HV_RECORD(hv::Expense, id, type, orderId, orderNo, projectName, amount, expenseDate, remark, createdBy, createdAt)
HV_RECORD(hv::Income, id, name, amount, incomeDate, remark, createdBy, createdAt)
HV_RECORD(hv::Employee, id, name, phone, position, remark, createdAt)
HV_RECORD(hv::PricingSettings, levelNames, marginWarn)
HV_RECORD(hv::CostingLine, id, materialName, spec, unit, pricingMode, qty, price, amount, costPrice, cost, profit,
          belowCost)
HV_RECORD(hv::OrderCosting, orderId, quoteAmount, materialCost, expenses, profit, margin, lines)
HV_RECORD(hv::ProfitQuery, fromMonth, toMonth, groupBy)
HV_RECORD(hv::ProfitRow, name, orderCount, quoteAmount, materialCost, expenses, profit, margin)
HV_RECORD(hv::ProfitReport, fromMonth, toMonth, groupBy, rows, total)
HV_RECORD(hv::Salary, id, employeeId, employeeName, month, baseSalary, commission, deduction, actualSalary, payStatus,
          remark, createdAt)

// A save that names the stamp it read is refused when the stored row was saved since; one that
// names none (earlier callers) saves as it always did.
HV_RECORD_INPUT(hv::Customer, baseUpdatedAt)
HV_RECORD_INPUT(hv::Material, baseUpdatedAt)
HV_RECORD_INPUT(hv::OrderInput, baseUpdatedAt)

// `operator` is a C++ keyword, so these two spell the member operator_ and name the key here.
// A row without a host name (written before it was kept) answers as it always did.
template <>
struct hv::RecordTraits<hv::LogEntry> {
    static constexpr bool isRecord = true;
    template <class F>
    static void visit(hv::LogEntry& v, F&& f) {
        f("id", v.id);
        f("createdAt", v.createdAt);
        f("operator", v.operator_);
        f("actionType", v.actionType);
        f("content", v.content);
        f("result", v.result);
        f("hostName", v.hostName);
    }
    static size_t coreFields() { return 6; }
};
template <>
struct hv::RecordTraits<hv::LogFilter> {
    static constexpr bool isRecord = true;
    template <class F>
    static void visit(hv::LogFilter& v, F&& f) {
        f("from", v.from);
        f("to", v.to);
        f("actionType", v.actionType);
        f("operator", v.operator_);
        f("keyword", v.keyword);
        f("limit", v.limit);
    }
};
