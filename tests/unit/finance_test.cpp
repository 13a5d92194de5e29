// The monthly books: overview, expenses, other income, employees and salary sheets, called
// through the registry with the JSON the finance screen sends.
#include <fmt/format.h>

#include <cstdio>

#include "test_support.h"

namespace hv::test {
namespace {

// Calls the finance operations by name through TestApp and checks the returned JSON, the stored
// rows, the operation log and the exported workbook. Apart from the signed-out test, the tests pin
// the clock to this moment before building the app, so an empty date becomes 2025-03-05 and an
// empty month 2025-03. Rows come in through the Save operations, or through plain SQL where a test
// needs raw amounts or a ready set of books. Ids, list order and log rows depend on the order of
// the saves, so moving one changes later expectations.
constexpr const char* kNow = "2025-03-05 10:00:00";

// The operation-log rows written so far, as "type|content".
std::vector<std::string> logRows(TestApp& t) {
    std::vector<std::string> out;
    auto c = t->db()->lock();
    // Ordering by id gives the rows in the order they were written, which the log comparisons
    // below rely on. The statement is declared after the locked handle and so is destroyed before
    // it.
    Stmt s = c.query("SELECT action_type, content FROM logs ORDER BY id");
    while (s.step()) out.push_back(s.text(0) + "|" + s.text(1));
    return out;
}

// Values of rows 1..maxRow of a sheet, each row from column A over its used columns.
json sheetRows(const json& wb, const std::string& name) {
    const json& sh = wb["sheet"][name];
    json rows = json::array();
    for (int r = 1; r <= sh["maxRow"].get<int>(); ++r) {
        json row = json::array();
        for (int c = 0; c < sh["maxCol"].get<int>(); ++c) {
            // Rows count from 1 and columns from 0, so c = 1 and r = 2 give "B2". One letter
            // covers at most 26 columns; the widest sheet here has 8.
            const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
            // A cell missing from the dump becomes null instead of being skipped, so later columns
            // stay in place. That is why the expected rows below hold null for blanks.
            row.push_back(sh["cells"].contains(ref) ? sh["cells"][ref]["v"] : json());
        }
        rows.push_back(row);
    }
    return rows;
}

json saved(TestApp& t, const std::string& op, json record) {
    // The record travels as the only element of the argument array. A refused save is recorded as
    // a failure but does not stop the test, and the reply is returned so that callers can check
    // its message and id.
    auto r = t.ok(op, json::array({record}));
    EXPECT_TRUE(r["ok"].get<bool>()) << op << ": " << r["message"];
    return r;
}

TEST(Finance, SignedOutCallsAreRefusedAndWriteNothing) {
    TestApp t;
    EXPECT_EQ(t.call("ListEmployees").error, "请先登录");
    // Reads fail the call itself with an error text, while the writes further down answer with an
    // ordinary reply whose ok is false. ListExpenses takes two arguments, so it is checked outside
    // this loop.
    for (auto [op, arg] : std::vector<std::pair<const char*, json>>{
             {"GetFinanceOverview", "2025-03"}, {"ListIncomes", "2025-03"}, {"ListSalaries", ""}}) {
        EXPECT_EQ(t.call(op, json::array({arg})).error, "请先登录") << op;
    }
    EXPECT_EQ(t.call("ListExpenses", json::array({"", ""})).error, "请先登录");
    for (auto [op, arg] : std::vector<std::pair<const char*, json>>{
             {"SaveExpense", {{"amount", 5}}},
             {"SaveIncome", {{"name", "废料"}, {"amount", 5}}},
             {"SaveEmployee", {{"name", "王五"}}},
             {"SaveSalary", {{"employeeName", "王五"}}},
             {"DeleteExpense", 1},
             {"DeleteIncome", 1},
             {"DeleteEmployee", 1},
             {"DeleteSalary", 1}}) {
        auto r = t.ok(op, json::array({arg}));
        EXPECT_EQ(r.dump(), R"({"ok":false,"message":"请先登录","id":0,"path":""})") << op;
    }
    // Counts cannot be negative, so a sum of 0 proves that the four tables and the log are each
    // empty.
    EXPECT_EQ(t.count("SELECT (SELECT COUNT(1) FROM expenses) + (SELECT COUNT(1) FROM incomes) + "
                      "(SELECT COUNT(1) FROM employees) + (SELECT COUNT(1) FROM salaries) + "
                      "(SELECT COUNT(1) FROM logs)"),
              0);
}

TEST(FinanceOverview, AddsUpTheMonthFromRoundedParts) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    // The April payment and the February expense sit just outside the month. One income date
    // carries a time and must still count. The salaries are told apart by their month column: 王五's
    // sheet was created in April but belongs to March, and 李四's was created in March but belongs
    // to February.
    t.exec(R"(
        INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(7, 1000, '2025-03-31', '');
        INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(7, 0.004, '2025-03-01', '');
        INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(7, 400, '2025-04-01', '');
        INSERT INTO incomes(name, amount, income_date, created_at) VALUES('废料', 0.004, '2025-03-10', '');
        INSERT INTO incomes(name, amount, income_date, created_at) VALUES('租赁', 200, '2025-03-11 08:00', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('物料采购', 300, '2025-03-02', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('房租', 1500, '2025-03-03', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('其他', 20, '2025-03-04', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('杂费', 30, '2025-03-31', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('物料采购', 999, '2025-02-28', '');
        INSERT INTO salaries(employee_name, month, actual_salary, created_at) VALUES('王五', '2025-03', 6000.5, '2025-04-01 09:00:00');
        INSERT INTO salaries(employee_name, month, actual_salary, created_at) VALUES('李四', '2025-02', 5000, '2025-03-01 09:00:00');
    )");
    auto o = t.ok("GetFinanceOverview", json::array({"2025-03"}));
    // Income is 1000 + 200 = 1200. Expense types other than 物料采购 go together: 1500 + 20 + 30 =
    // 1550. Expenses are 300 + 1550 + 6000.5 = 7850.5, so profit is 1200 - 7850.5 = -6650.5.
    // Comparing the dump also pins the key order and amounts written as 1000.0.
    EXPECT_EQ(o.dump(),
              R"({"month":"2025-03","orderIncome":1000.0,"otherIncome":200.0,"totalIncome":1200.0,)"
              R"("materialExpense":300.0,"otherExpense":1550.0,"salaryExpense":6000.5,"totalExpense":7850.5,)"
              R"("profit":-6650.5})");

    // An empty month is the current one, and says so.
    EXPECT_EQ(t.ok("GetFinanceOverview", json::array({""}))["month"], "2025-03");
    EXPECT_DOUBLE_EQ(t.ok("GetFinanceOverview", json::array({""}))["profit"].get<double>(), -6650.5);

    // A month without rows must give 0.0 in each figure, not null.
    auto empty = t.ok("GetFinanceOverview", json::array({"2024-12"}));
    EXPECT_EQ(empty.dump(),
              R"({"month":"2024-12","orderIncome":0.0,"otherIncome":0.0,"totalIncome":0.0,"materialExpense":0.0,)"
              R"("otherExpense":0.0,"salaryExpense":0.0,"totalExpense":0.0,"profit":0.0})");
}

TEST(FinanceOverview, TotalsNeverCountCentsThePartsRoundedAway) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    // Each part alone rounds to 0. Summed first, income would be 0.008 and expenses 0.012, both
    // shown as 0.01 over parts that read 0. Totals must therefore be built from the rounded parts.
    t.exec(R"(
        INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(1, 0.004, '2025-03-01', '');
        INSERT INTO incomes(name, amount, income_date, created_at) VALUES('零星', 0.004, '2025-03-02', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('物料采购', 0.004, '2025-03-02', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('房租', 0.004, '2025-03-02', '');
        INSERT INTO salaries(employee_name, month, actual_salary, created_at) VALUES('王五', '2025-03', 0.004, '');
    )");
    auto o = t.ok("GetFinanceOverview", json::array({"2025-03"}));
    for (const char* k : {"orderIncome", "otherIncome", "totalIncome", "materialExpense", "otherExpense",
                          "salaryExpense", "totalExpense", "profit"})
        EXPECT_DOUBLE_EQ(o[k].get<double>(), 0) << k;
}

TEST(Expenses, SaveValidatesRoundsAndDefaults) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    // Zero is refused as well as a negative amount, and a refusal leaves neither a row nor a log
    // entry.
    for (double bad : {0.0, -5.0}) {
        auto r = t.ok("SaveExpense", json::array({{{"type", "房租"}, {"amount", bad}}}));
        EXPECT_EQ(r.dump(), R"({"ok":false,"message":"支出金额必须大于 0","id":0,"path":""})");
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM expenses"), 0);
    EXPECT_TRUE(logRows(t).empty());

    // Computed and looked-up fields the page sends back are ignored.
    auto r = saved(t, "SaveExpense",
                   {{"id", 0}, {"type", ""}, {"orderId", 0}, {"orderNo", "X"}, {"projectName", "Y"}, {"amount", 12.345},
                    {"expenseDate", ""}, {"remark", " 运费 "}, {"createdBy", "someone"}, {"createdAt", "1999"}});
    EXPECT_EQ(r["message"], "支出已保存");
    const int64_t id = r["id"];
    auto list = t.ok("ListExpenses", json::array({"", ""}));
    ASSERT_EQ(list.size(), 1u);
    // 12.345 is rounded to 12.35, the empty type becomes 杂费 and the empty date the clock's day.
    // The remark keeps its spaces. orderNo and projectName come back empty because orderId is 0,
    // and the creator and creation time come from the session and the clock, not from the record.
    EXPECT_EQ(list[0].dump(), R"({"id":)" + std::to_string(id) +
                                  R"(,"type":"杂费","orderId":0,"orderNo":"","projectName":"","amount":12.35,)"
                                  R"("expenseDate":"2025-03-05","remark":" 运费 ","createdBy":"boss",)"
                                  R"("createdAt":"2025-03-05 10:00:00"})");

    // Updating keeps who and when it was created.
    clock.set("2025-03-06 11:00:00");
    // A non-zero id makes this an update. The clock has moved on a day, so a creation time
    // overwritten by the update would show in the next check.
    auto u = saved(t, "SaveExpense",
                   {{"id", id}, {"type", "物料采购"}, {"amount", 80}, {"expenseDate", "2025-03-31"}, {"remark", ""}});
    EXPECT_EQ(u["message"], "支出已更新");
    EXPECT_EQ(u["id"], id);
    // SQLite writes the REAL amount 80 as "80.0" when it joins it to text.
    EXPECT_EQ(t.text("SELECT type || '|' || amount || '|' || expense_date || '|' || created_at FROM expenses"),
              "物料采购|80.0|2025-03-31|2025-03-05 10:00:00");

    // An id that matches nothing is refused: the edits would otherwise vanish behind "已更新".
    auto ghost = t.ok("SaveExpense", json::array({json{{"id", 999}, {"type", "房租"}, {"amount", 5}}}));
    EXPECT_EQ(ghost.dump(), R"({"ok":false,"message":"支出记录不存在","id":0,"path":""})");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM expenses"), 1);

    auto del = t.ok("DeleteExpense", json::array({id}));
    EXPECT_EQ(del.dump(), R"({"ok":true,"message":"支出已删除","id":0,"path":""})");
    // Deleting an id that is already gone still answers with success and writes another log row,
    // hence the two identical deletions in the log below.
    EXPECT_EQ(t.ok("DeleteExpense", json::array({id}))["message"], "支出已删除");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM expenses"), 0);

    // The two refused amounts and the unknown id 999 leave no trace here. The logged amount is the
    // rounded one with two decimals.
    EXPECT_EQ(logRows(t), (std::vector<std::string>{"新增|新增支出：杂费 ￥12.35", "修改|修改支出：物料采购 ￥80.00",
                                                   "删除|删除支出记录",
                                                   "删除|删除支出记录"}));
}

TEST(Expenses, ListFiltersByMonthAndKeywordAndJoinsTheOrder) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    // The expenses get ids 1 to 4 in the order they are inserted, and the expected lists name them
    // by those ids. Row 4 points to order 42, which does not exist.
    t.exec(R"(
        INSERT INTO orders(id, order_no, order_date, customer_id, project_name, created_at, updated_at)
            VALUES(5, 'AD20250301001', '2025-03-01', 1, '门头招牌', '', '');
        INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_at) VALUES('物料采购', 5, 10.004, '2025-03-02', '铝板', '');
        INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_at) VALUES('运费', 0, 20, '2025-03-20', '送货', '');
        INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_at) VALUES('房租', 0, 30, '2025-02-01', '二月房租', '');
        INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_at) VALUES('外协加工', 42, 40, '2025-03-09', '', '');
    )");
    auto ids = [&](const char* month, const char* kw) {
        std::vector<int64_t> out;
        for (const auto& e : t.ok("ListExpenses", json::array({month, kw}))) out.push_back(e["id"]);
        return out;
    };
    // The order is by id, highest first, not by date: sorting on expense_date would give 2, 4, 1,
    // 3.
    EXPECT_EQ(ids("", ""), (std::vector<int64_t>{4, 3, 2, 1}));
    // A keyword of spaces counts as no keyword. The ones below show that it is trimmed, that it
    // also searches the joined order number, and that part of a remark is enough.
    EXPECT_EQ(ids("2025-03", "  "), (std::vector<int64_t>{4, 2, 1}));
    EXPECT_EQ(ids("2025-03", "AD20250301001"), (std::vector<int64_t>{1}));
    EXPECT_EQ(ids("", " 房租 "), (std::vector<int64_t>{3}));
    EXPECT_EQ(ids("", "送"), (std::vector<int64_t>{2}));
    EXPECT_EQ(ids("2025-04", ""), (std::vector<int64_t>{}));
    // Looping over a JSON null would also yield no ids, so the lambda cannot tell null from an
    // empty array; this check can.
    EXPECT_TRUE(t.ok("ListExpenses", json::array({"2025-04", ""})).is_array());

    auto list = t.ok("ListExpenses", json::array({"2025-03", ""}));
    // March lists as 4, 2, 1, so index 2 is the expense linked to order 5 and index 0 the one with
    // the dangling link. The stored 10.004 is rounded to 10 when it is read.
    EXPECT_EQ(list[2]["orderNo"], "AD20250301001");
    EXPECT_EQ(list[2]["projectName"], "门头招牌");
    EXPECT_DOUBLE_EQ(list[2]["amount"].get<double>(), 10.0);
    // A link to an order that is not there lists without its number.
    EXPECT_EQ(list[0]["orderId"], 42);
    EXPECT_EQ(list[0]["orderNo"], "");
}

TEST(Incomes, SaveChecksTheNameFirstThenTheAmount) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    struct Case {
        json in;
        const char* want;
    };
    // The first record breaks both rules and must get the name message, which fixes the order of
    // the checks. The second shows that a full-width space counts as blank too.
    for (const auto& c : {Case{{{"name", "   "}, {"amount", 0}}, "请填写收入名称"},
                          Case{{{"name", "\u3000"}, {"amount", 10}}, "请填写收入名称"},
                          Case{{{"name", "废料"}, {"amount", 0}}, "收入金额必须大于 0"},
                          Case{{{"name", "废料"}, {"amount", -1}}, "收入金额必须大于 0"}}) {
        auto r = t.ok("SaveIncome", json::array({c.in}));
        EXPECT_FALSE(r["ok"].get<bool>());
        EXPECT_EQ(r["message"], c.want) << c.in.dump();
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM incomes"), 0);

    // The name is trimmed only for the blank check; it is stored and logged with its spaces.
    // 99.999 is rounded to 100.
    auto r = saved(t, "SaveIncome", {{"name", " 材料转卖 "}, {"amount", 99.999}, {"incomeDate", ""}});
    EXPECT_EQ(r["message"], "收入已保存");
    saved(t, "SaveIncome", {{"name", "租赁"}, {"amount", 300}, {"incomeDate", "2025-02-27"}, {"remark", "脚手架"}});
    auto march = t.ok("ListIncomes", json::array({"2025-03"}));
    ASSERT_EQ(march.size(), 1u);
    EXPECT_EQ(march[0]["name"], " 材料转卖 ");
    EXPECT_DOUBLE_EQ(march[0]["amount"].get<double>(), 100);
    EXPECT_EQ(march[0]["incomeDate"], "2025-03-05");
    EXPECT_EQ(march[0]["createdBy"], "boss");
    EXPECT_EQ(t.ok("ListIncomes", json::array({""})).size(), 2u);
    // 租赁 was saved second but carries the earlier date, so newest means last saved, not latest
    // income date.
    EXPECT_EQ(t.ok("ListIncomes", json::array({""}))[0]["name"], "租赁") << "newest first";

    auto u = saved(t, "SaveIncome", {{"id", r["id"]}, {"name", "材料转卖"}, {"amount", 88}, {"incomeDate", "2025-03-06"}});
    EXPECT_EQ(u["message"], "收入已更新");
    // An unknown id is refused rather than inserted, so only 租赁 is left after the deletion below.
    EXPECT_EQ(t.ok("SaveIncome", json::array({json{{"id", 777}, {"name", "无"}, {"amount", 1}}}))["message"],
              "收入记录不存在");
    EXPECT_EQ(t.ok("DeleteIncome", json::array({r["id"]}))["message"], "收入已删除");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM incomes"), 1);
    EXPECT_EQ(logRows(t), (std::vector<std::string>{"新增|新增收入： 材料转卖  ￥100.00", "新增|新增收入：租赁 ￥300.00",
                                                   "修改|修改收入：材料转卖 ￥88.00",
                                                   "删除|删除收入记录"}));
}

TEST(Employees, RegisterListsOldestFirstAndSurvivesInSalarySheets) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("clerk", "user");
    // A name of spaces is refused and gets no log row, so the log below starts with 王五.
    EXPECT_EQ(t.ok("SaveEmployee", json::array({{{"name", "  "}}}))["message"], "请填写员工姓名");
    auto a = saved(t, "SaveEmployee", {{"name", "王五"}, {"position", "安装工"}, {"phone", "139"}});
    EXPECT_EQ(a["message"], "员工已保存");
    saved(t, "SaveEmployee", {{"name", "李四"}, {"position", "设计师"}});
    auto list = t.ok("ListEmployees");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].dump(), R"({"id":)" + std::to_string(a["id"].get<int64_t>()) +
                                  R"(,"name":"王五","phone":"139","position":"安装工","remark":"",)"
                                  R"("createdAt":"2025-03-05 10:00:00"})");
    EXPECT_EQ(list[1]["name"], "李四");

    // The sheet keeps its own copy of the employee's name and id, so the rename and the deletion
    // that follow must not reach it. Commission and deduction are left out and count as 0, which
    // gives the ￥100.00 in the log.
    saved(t, "SaveSalary", {{"employeeId", a["id"]}, {"employeeName", "王五"}, {"month", "2025-03"}, {"baseSalary", 100}});
    EXPECT_EQ(saved(t, "SaveEmployee", {{"id", a["id"]}, {"name", "王老五"}})["message"], "员工已更新");
    EXPECT_EQ(t.ok("DeleteEmployee", json::array({a["id"]}))["message"], "员工已删除");
    EXPECT_EQ(t.ok("ListEmployees").size(), 1u);
    // An empty month lists the sheets of any month.
    auto sheets = t.ok("ListSalaries", json::array({""}));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]["employeeName"], "王五") << "renaming or deleting leaves old sheets alone";
    EXPECT_EQ(sheets[0]["employeeId"], a["id"]);
    EXPECT_EQ(logRows(t), (std::vector<std::string>{"新增|新增员工：王五", "新增|新增员工：李四",
                                                   "新增|新增工资单：王五 2025-03 ￥100.00", "修改|修改员工：王老五",
                                                   "删除|删除员工档案"}));
}

TEST(Salaries, ActualSalaryIsComputedFromTheUnroundedAmounts) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    struct Case {
        double base, commission, deduction;
        double wantBase, wantCommission, wantActual;
    };
    // Actual pay is base + commission - deduction: 5000 + 1200.5 - 200 = 6000.5. It may go
    // negative: 1000 - 1500 = -500. In the last case both parts are shown as 0, yet 0.004 + 0.004
    // = 0.008 rounds to 0.01, so the sum is taken before rounding.
    for (const auto& c : {Case{5000, 1200.5, 200, 5000, 1200.5, 6000.5}, Case{1000, 0, 1500, 1000, 0, -500},
                          Case{0.004, 0.004, 0, 0, 0, 0.01}}) {
        // The actualSalary of 1 sent here must be ignored in favour of the computed value.
        auto r = saved(t, "SaveSalary",
                       {{"employeeName", "临时工"}, {"month", "2025-03"}, {"baseSalary", c.base},
                        {"commission", c.commission}, {"deduction", c.deduction}, {"actualSalary", 1}});
        EXPECT_EQ(r["message"], "工资单已保存");
        // The newest sheet comes first, so index 0 is the one just saved; the id check confirms
        // it.
        auto row = t.ok("ListSalaries", json::array({"2025-03"}))[0];
        EXPECT_EQ(row["id"], r["id"]);
        EXPECT_DOUBLE_EQ(row["baseSalary"].get<double>(), c.wantBase) << c.base;
        EXPECT_DOUBLE_EQ(row["commission"].get<double>(), c.wantCommission) << c.commission;
        EXPECT_DOUBLE_EQ(row["actualSalary"].get<double>(), c.wantActual) << c.base << "+" << c.commission;
    }
    auto logs = logRows(t);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0], "新增|新增工资单：临时工 2025-03 ￥6000.50");
    EXPECT_EQ(logs[1], "新增|新增工资单：临时工 2025-03 ￥-500.00");
    // The month adds up the stored actual pay: 6000.5 - 500 + 0.01 = 5500.51.
    EXPECT_DOUBLE_EQ(t.ok("GetFinanceOverview", json::array({"2025-03"}))["salaryExpense"].get<double>(), 5500.51);
}

TEST(Salaries, TheRegisterNameWinsAndDefaultsAreFilled) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    const int64_t wang = saved(t, "SaveEmployee", {{"name", "王五"}})["id"];

    // The typed name is required even when the id points to a registered employee.
    auto refused = t.ok("SaveSalary", json::array({{{"employeeId", wang}, {"employeeName", " "}}}));
    EXPECT_EQ(refused["message"], "请选择或填写员工姓名");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM salaries"), 0);

    // The id is in the register, so its name 王五 replaces the typed 老王. The empty month becomes the
    // clock's month and the empty status 未发放.
    saved(t, "SaveSalary", {{"employeeId", wang}, {"employeeName", "老王"}, {"month", ""}, {"payStatus", ""}});
    saved(t, "SaveSalary", {{"employeeId", 0}, {"employeeName", " 临时工"}, {"month", "2025-02"}, {"payStatus", "已发放"}});
    // An id missing from the register is no error: the typed name and the id are both kept as
    // sent. With id 0, as in the line above, the typed name is also kept, leading space included.
    saved(t, "SaveSalary", {{"employeeId", 404}, {"employeeName", "离职的人"}, {"month", "2025-02"}});
    auto all = t.ok("ListSalaries", json::array({""}));
    ASSERT_EQ(all.size(), 3u);
    // Sheets list newest first, so index 2 is the first one saved.
    EXPECT_EQ(all[2]["employeeName"], "王五");
    EXPECT_EQ(all[2]["month"], "2025-03");
    EXPECT_EQ(all[2]["payStatus"], "未发放");
    EXPECT_EQ(all[1]["employeeName"], " 临时工");
    EXPECT_EQ(all[1]["payStatus"], "已发放");
    EXPECT_EQ(all[0]["employeeName"], "离职的人");
    EXPECT_EQ(all[0]["employeeId"], 404);

    auto feb = t.ok("ListSalaries", json::array({"2025-02"}));
    ASSERT_EQ(feb.size(), 2u);
    EXPECT_EQ(feb[0]["employeeName"], "离职的人");
    EXPECT_TRUE(t.ok("ListSalaries", json::array({"2025-0"})).empty()) << "the month matches exactly";

    // Updating keeps the creation time and renames to the register's name again.
    const int64_t sheet = all[2]["id"];
    // Moving the clock lets the created_at check below tell a kept creation time from a rewritten
    // one.
    clock.set("2025-04-01 09:00:00");
    auto u = saved(t, "SaveSalary", {{"id", sheet}, {"employeeId", wang}, {"employeeName", "x"}, {"month", "2025-03"},
                                     {"baseSalary", 3000}, {"payStatus", "已发放"}});
    EXPECT_EQ(u["message"], "工资单已更新");
    EXPECT_EQ(t.text(fmt::format("SELECT employee_name || '|' || actual_salary || '|' || pay_status || '|' || "
                                 "created_at FROM salaries WHERE id = {}",
                                 sheet)),
              "王五|3000.0|已发放|2025-03-05 10:00:00");
    EXPECT_EQ(t.ok("DeleteSalary", json::array({sheet})).dump(),
              R"({"ok":true,"message":"工资单已删除","id":0,"path":""})");
    auto logs = logRows(t);
    ASSERT_GE(logs.size(), 3u);
    // The log row of an update names the employee and month but no amount, unlike the row written
    // for a new sheet.
    EXPECT_EQ(logs[logs.size() - 2], "修改|修改工资单：王五 2025-03");
    EXPECT_EQ(logs.back(), "删除|删除工资单");
}

// A month of books on disk: one order with a payment, expenses of both kinds, other income
// and two salary sheets, plus rows of another month that must stay out.
void seedBooks(TestApp& t) {
    // March holds 3000 + 120.5 of income against 800 + 2500 + 3400 = 6700 of expenses, a profit of
    // -3579.5. The February rows are a payment of 1000, an expense of 99 and a salary of 2000; one
    // slipping into March would change these figures. The payment and the material expense link to
    // order 1 so that the sheets can show its number and project.
    t.exec(R"(
        INSERT INTO customers(id, name, created_at, updated_at) VALUES(1, '华联超市', '', '');
        INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount, created_at, updated_at)
            VALUES(1, 'AD20250301001', '2025-03-01', 1, '门头招牌', 5000, '', '');
        INSERT INTO payments(order_id, amount, pay_date, method, invoice_flag, remark, created_at)
            VALUES(1, 3000, '2025-03-02', '微信', '已开票', '首款', '');
        INSERT INTO payments(order_id, amount, pay_date, method, created_at) VALUES(1, 1000, '2025-02-20', '现金', '');
        INSERT INTO incomes(name, amount, income_date, created_at) VALUES('废料', 120.5, '2025-03-03', '');
        INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_at)
            VALUES('物料采购', 1, 800, '2025-03-04', '铝板', '');
        INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_at)
            VALUES('房租', 0, 2500, '2025-03-05', '', '');
        INSERT INTO expenses(type, order_id, amount, expense_date, created_at) VALUES('水电', 0, 99, '2025-02-10', '');
        INSERT INTO salaries(employee_name, month, base_salary, commission, deduction, actual_salary, pay_status, created_at)
            VALUES('王五', '2025-03', 3000, 500, 100, 3400, '已发放', '');
        INSERT INTO salaries(employee_name, month, base_salary, actual_salary, created_at)
            VALUES('李四', '2025-02', 2000, 2000, '');
    )");
}

TEST(FinanceWorkbook, HoldsTheMonthOnFourSheetsAndOpensOnTheSummary) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    seedBooks(t);
    const fs::path chosen = t.dir().path() / "三月账";
    t.shell().answerPath(chosen.string());
    auto r = t.ok("ExportFinance", json::array({"2025-03"}));
    // The chosen path has no extension, so the export adds one; the reply and the log must both
    // carry the final path.
    const std::string path = chosen.string() + ".xlsx";
    EXPECT_EQ(r.dump(), json({{"ok", true}, {"message", "导出成功"}, {"id", 0}, {"path", path}}).dump());
    ASSERT_EQ(t.shell().shown.size(), 1u);
    // The suggested name is built from the requested month and the clock's date and time.
    EXPECT_EQ(t.shell().shown[0].defaultName, "收支明细_2025-03_20250305_100000.xlsx");

    json wb = readWorkbookDump(path);
    ASSERT_TRUE(wb.is_object()) << "the file does not read back";
    // The summary comes last in the tab order but is the sheet the workbook opens on.
    EXPECT_EQ(wb["sheets"], json({"订单收款", "费用支出", "工资支出", "财务汇总"}));
    EXPECT_EQ(wb["active"], "财务汇总");
    EXPECT_EQ(sheetRows(wb, "订单收款"),
              json::parse(R"([["收款日期","订单编号","客户","项目","金额","付款方式","开票标记","备注"],
                              ["2025-03-02","AD20250301001","华联超市","门头招牌",3000,"微信","已开票","首款"]])"));
    // As in ListExpenses, the later row comes first. The rent has no order and no remark, so those
    // cells read back as null.
    EXPECT_EQ(sheetRows(wb, "费用支出"),
              json::parse(R"([["支出日期","支出类型","对应订单","项目","金额","备注"],
                              ["2025-03-05","房租",null,null,2500,null],
                              ["2025-03-04","物料采购","AD20250301001","门头招牌",800,"铝板"]])"));
    EXPECT_EQ(sheetRows(wb, "工资支出"),
              json::parse(R"([["月份","员工","基本工资","提成","扣款","实发工资","状态","备注"],
                              ["2025-03","王五",3000,500,100,3400,"已发放",null]])"));
    EXPECT_EQ(sheetRows(wb, "财务汇总"),
              json::parse(R"([["项目","金额"],["统计月份","2025-03"],["订单收款",3000],["其他收入",120.5],
                              ["收入合计",3120.5],["物料采购支出",800],["日常杂费支出",2500],["工资支出",3400],
                              ["支出合计",6700],["本月纯利润",-3579.5]])"));
    const json& summary = wb["sheet"]["财务汇总"];
    // The tolerance of 1 allows for a small difference between the width asked for and the one
    // read back.
    EXPECT_NEAR(summary["widths"]["A"].get<double>(), 20, 1);
    EXPECT_NEAR(summary["widths"]["B"].get<double>(), 16, 1);
    EXPECT_EQ(summary["cells"]["A1"]["font"]["bold"], true);
    // B10 holds the profit and must be a number so that it can be calculated with. B2 holds the
    // month and must stay text, not turn into a date.
    EXPECT_EQ(summary["cells"]["B10"]["t"], "n");
    EXPECT_EQ(summary["cells"]["B2"]["t"], "s");
    EXPECT_EQ(t.text("SELECT action_type || '|' || content FROM logs ORDER BY id DESC LIMIT 1"),
              "导出|导出 Excel：" + path);
}

TEST(FinanceWorkbook, AnEmptyMonthHasHeadersOnlyAndZeroFigures) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    seedBooks(t);
    const fs::path path = t.dir().path() / "empty.xlsx";
    t.shell().answerPath(path.string());
    ASSERT_TRUE(t.ok("ExportFinance", json::array({"2024-01"}))["ok"].get<bool>());
    json wb = readWorkbookDump(path);
    ASSERT_TRUE(wb.is_object());
    // One row means the header alone: the sheets are still written when the month has nothing to
    // list.
    for (const char* name : {"订单收款", "费用支出", "工资支出"}) EXPECT_EQ(sheetRows(wb, name).size(), 1u) << name;
    EXPECT_EQ(sheetRows(wb, "财务汇总"),
              json::parse(R"([["项目","金额"],["统计月份","2024-01"],["订单收款",0],["其他收入",0],["收入合计",0],
                              ["物料采购支出",0],["日常杂费支出",0],["工资支出",0],["支出合计",0],["本月纯利润",0]])"));
}

TEST(FinanceWorkbook, AnEmptyMonthTextListsEverythingAndSumsTheCurrentMonth) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    seedBooks(t);
    const fs::path path = t.dir().path() / "all.xlsx";
    t.shell().answerPath(path.string());
    ASSERT_TRUE(t.ok("ExportFinance", json::array({""}))["ok"].get<bool>());
    // An empty month leaves its place in the suggested name blank, hence the two underscores.
    EXPECT_EQ(t.shell().shown.at(0).defaultName, "收支明细__20250305_100000.xlsx");
    json wb = readWorkbookDump(path);
    ASSERT_TRUE(wb.is_object());
    // The detail sheets are not filtered here: header plus two payments, three expenses and two
    // salary sheets give 3, 4 and 3 rows. The summary falls back to the clock's month instead, so
    // its figures cover March only and do not add up to the lists.
    EXPECT_EQ(sheetRows(wb, "订单收款").size(), 3u);
    EXPECT_EQ(sheetRows(wb, "费用支出").size(), 4u);
    EXPECT_EQ(sheetRows(wb, "工资支出").size(), 3u);
    auto summary = sheetRows(wb, "财务汇总");
    EXPECT_EQ(summary[1], json({"统计月份", "2025-03"}));
    // Row index 9 is the last line of the summary, the same -3579.5 as for an explicit 2025-03.
    EXPECT_EQ(summary[9], json({"本月纯利润", -3579.5}));
}

TEST(FinanceWorkbook, RefusalsAndCancellingWriteNoFile) {
    FixedClock clock(kNow);
    TestApp t;
    auto denied = t.ok("ExportFinance", json::array({"2025-03"}));
    EXPECT_EQ(denied.dump(), R"({"ok":false,"message":"请先登录","id":0,"path":""})");
    // The sign-in check comes before the save dialog, so a signed-out user is not asked for a
    // path.
    EXPECT_TRUE(t.shell().shown.empty());

    t.signInAs("boss");
    t.shell().answerCancel();
    auto cancelled = t.ok("ExportFinance", json::array({"2025-03"}));
    EXPECT_EQ(cancelled["message"], "已取消导出");
    // Cancelling is answered with a message but is not an export, so it must not be logged.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0);
    for (const auto& f : fs::recursive_directory_iterator(t.dir().path()))
        EXPECT_NE(f.path().extension(), ".xlsx") << f.path();
}

}  // namespace
}  // namespace hv::test
