// The installation schedule: the orders that carry an install date, read for a range of days
// (the week screen and its sheet), for today (the dashboard's card) and for the installers'
// names. The rows live in installations_rows.
#include "app/app.h"
#include "app/installations_rows.h"
#include "sheets/standard_sheet.h"
#include "sheets/workbook.h"

namespace hv {

namespace {

// The dashboard names the first few of the day; the schedule shows them all.
constexpr size_t kTodayShown = 5;

using sheets::kText;
using Col = sheets::RecordColumn<Installation>;

// Each entry pairs a heading and layout with a captureless getter, so a column is added, moved or
// dropped here without touching ExportInstallations. The dates and times are handed over as the
// stored text with kText, not as date cells.
const Col kInstallationSheet[] = {
    {"安装日期", 13, kText, [](const Installation& i) -> sheets::Value { return i.installDate; }},
    {"时间", 10, kText, [](const Installation& i) -> sheets::Value { return i.installTime; }},
    {"安装人员", 12, kText, [](const Installation& i) -> sheets::Value { return i.installer; }},
    {"客户", 22, kText, [](const Installation& i) -> sheets::Value { return i.customerName; }},
    {"联系人", 12, kText, [](const Installation& i) -> sheets::Value { return i.contact; }},
    {"电话", 16, kText, [](const Installation& i) -> sheets::Value { return i.phone; }},
    {"安装地址", 32, kText, [](const Installation& i) -> sheets::Value { return i.address; }},
    {"订单编号", 20, kText, [](const Installation& i) -> sheets::Value { return i.orderNo; }},
    {"项目名称", 26, kText, [](const Installation& i) -> sheets::Value { return i.projectName; }},
    {"安装备注", 28, kText, [](const Installation& i) -> sheets::Value { return i.installNote; }},
};

}  // namespace

// The check has to come before the read: it trims q in place, and the row query compares dates as
// text, which only works for well-formed ones.
Result<std::vector<Installation>> App::ListInstallations(InstallationQuery q) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto bad = checkInstallationQuery(q)) return Err(*bad);
    auto c = HV_TRY(lockDb());
    return listInstallations(c, q);
}

Result<InstallationDay> App::GetTodayInstallations() {
    if (auto denied = requireLogin()) return Err(*denied);
    InstallationDay day;
    // The day is read once and used for both ends of the range and for the answer, so a call
    // running over midnight cannot label one day's rows with another date.
    day.date = Today();
    auto c = HV_TRY(lockDb());
    auto rows = HV_TRY(listInstallations(c, InstallationQuery{day.date, day.date, ""}));
    // The count is taken before the list is cut: with 8 installations today, count is 8 while
    // installations holds the first 5 in schedule order.
    day.count = static_cast<int64_t>(rows.size());
    if (rows.size() > kTodayShown) rows.resize(kTodayShown);
    day.installations = std::move(rows);
    return day;
}

Result<std::vector<std::string>> App::ListInstallers() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return listInstallers(c);
}

SimpleResult App::ExportInstallations(InstallationQuery q) {
    if (auto denied = requireLogin()) return Fail(*denied);
    if (auto bad = checkInstallationQuery(q)) return Fail(*bad);
    // The rows are moved out of the inner block so that the connection is held only for the read.
    // Building and saving the workbook then work on this copy alone.
    std::vector<Installation> rows;
    {
        auto c = lockDb();
        if (!c) return Fail(c.error());
        auto listed = listInstallations(*c, q);
        if (!listed) return Fail(listed.error());
        rows = std::move(*listed);
    }
    // A one-day range names the day once. From 2024-05-01 to 2024-05-01 gives "2024-05-01", and up
    // to 2024-05-07 gives "2024-05-01至2024-05-07".
    const std::string range = q.from == q.to ? q.from : q.from + "至" + q.to;
    return saveExcel(exportName("安装排期_" + range), [&](sheets::Workbook& wb) {
        return sheets::writeRecordSheet<Installation>(wb, "安装排期", kInstallationSheet, rows);
    });
}

}  // namespace hv
