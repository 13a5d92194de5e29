// Spreadsheet exports: every file is read back with openpyxl (xlsx_read.py) and checked as a
// spreadsheet program would show it, not as the writer was asked to write it.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>

#include "core/money.h"
#include "core/text.h"
#include "sheets/standard_sheet.h"
#include "sheets/workbook.h"
#include "test_support.h"

namespace hv::test {
namespace {

using sheets::Amount;
using sheets::Column;
using sheets::Row;

// Answers a reference into wb, or to the static fallback when the dump does not list the cell, so
// wb must outlive the result. Only the cell name is checked for presence; the sheet itself must
// exist, as expectStandardSheet asserts first. The fallback carries no font, fill, alignment or
// border, so the style helpers need a cell that the dump lists.
const json& cell(const json& wb, const std::string& sheet, const std::string& name) {
    static const json none = {{"v", nullptr}, {"t", "n"}, {"fmt", "General"}};
    const auto& cells = wb["sheet"][sheet]["cells"];
    return cells.contains(name) ? cells[name] : none;
}

// Holds for 0 to 25 only: 0 gives A and 25 gives Z, while 26 would give the character after Z. The
// sheets checked here have at most 26 columns.
std::string col(int c) { return std::string(1, static_cast<char>('A' + c)); }

// Row r (1-based) of a sheet as values from column A over n columns.
json rowValues(const json& wb, const std::string& sheet, int r, int n) {
    json out = json::array();
    // An unlisted cell comes out as null through cell(), so the array has n entries for a short
    // row too and can be compared whole.
    for (int c = 0; c < n; ++c) out.push_back(cell(wb, sheet, col(c) + std::to_string(r))["v"]);
    return out;
}

// Widths as the file stores them: the requested width plus the writer's padding, under one unit.
void expectWidths(const json& wb, const std::string& sheet, const std::vector<double>& widths) {
    const auto& w = wb["sheet"][sheet]["widths"];
    for (size_t c = 0; c < widths.size(); ++c) {
        // Guards the lookup below, which needs the key to exist. A failed ASSERT leaves this
        // helper only; the calling test runs on.
        ASSERT_TRUE(w.contains(col(static_cast<int>(c)))) << sheet << " column " << col(static_cast<int>(c));
        double got = w[col(static_cast<int>(c))].get<double>();
        // A requested 8.5 passes when the file stores anything from 8.5 up to, but not including,
        // 9.5.
        EXPECT_GE(got, widths[c]) << sheet << " column " << col(static_cast<int>(c));
        EXPECT_LT(got, widths[c] + 1) << sheet << " column " << col(static_cast<int>(c));
    }
}

// Takes one cell of the dump. The edges other than the bottom must be null, which pins the header
// to a single line underneath instead of a box; the material-cost sheet has framed headers and
// checks them by itself.
void expectHeaderStyle(const json& c) {
    EXPECT_EQ(c["font"]["name"], "微软雅黑");
    EXPECT_EQ(c["font"]["size"], 11);
    EXPECT_EQ(c["font"]["bold"], true);
    EXPECT_EQ(c["font"]["colour"], "1D2129");
    EXPECT_EQ(c["fill"], "EAF1FF");
    EXPECT_EQ(c["align"]["h"], "center");
    EXPECT_EQ(c["align"]["v"], "center");
    EXPECT_EQ(c["border"]["bottom"], json({{"style", "thin"}, {"colour", "D9E2F3"}}));
    EXPECT_EQ(c["border"]["left"], nullptr);
    EXPECT_EQ(c["border"]["top"], nullptr);
    EXPECT_EQ(c["border"]["right"], nullptr);
}

// Fits the cells of standard sheets only: it demands wrapping everywhere and no bottom border,
// while the material-cost sheet wraps three columns and frames each cell.
void expectBodyStyle(const json& c) {
    EXPECT_EQ(c["font"]["name"], "微软雅黑");
    EXPECT_EQ(c["font"]["size"], 10.5);
    EXPECT_EQ(c["font"]["bold"], false);
    EXPECT_EQ(c["font"]["colour"], "1D2129");
    EXPECT_EQ(c["fill"], nullptr);
    EXPECT_EQ(c["align"]["h"], nullptr);
    EXPECT_EQ(c["align"]["v"], "center");
    EXPECT_EQ(c["align"]["wrap"], true);
    EXPECT_EQ(c["border"]["bottom"], nullptr);
}

// Every standard sheet: the headers as text in the header style, row 1 at 26 points and no
// other row height, no merged cells, the widths.
void expectStandardSheet(const json& wb, const std::string& sheet, const std::vector<std::string>& headers,
                         const std::vector<double>& widths) {
    // Must come first, since every lookup below indexes the sheet by name. It ends this helper
    // alone, not the test that called it.
    ASSERT_TRUE(wb["sheet"].contains(sheet)) << wb["sheets"];
    for (size_t c = 0; c < headers.size(); ++c) {
        const json& h = cell(wb, sheet, col(static_cast<int>(c)) + "1");
        EXPECT_EQ(h["v"], headers[c]);
        EXPECT_EQ(h["t"], "s");
        expectHeaderStyle(h);
    }
    // Equality with the header count also catches a stray cell written to the right of the last
    // header.
    EXPECT_EQ(wb["sheet"][sheet]["maxCol"], headers.size());
    // The whole object is compared, so a height on any other row fails the check as well as a
    // wrong one on row 1.
    EXPECT_EQ(wb["sheet"][sheet]["heights"], json({{"1", 26}}));
    EXPECT_EQ(wb["sheet"][sheet]["merged"], json::array());
    expectWidths(wb, sheet, widths);
}

// Names in a folder, to show that no temporary or partial file stays behind.
std::set<std::string> listing(const fs::path& dir) {
    // Not recursive: a folder counts as one name and its contents go unseen, so a test that cares
    // about them has to read them itself.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on to use it.
void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string readText(const fs::path& p) {
    // Binary mode keeps the bytes as they are, so a comparison before and after a write sees any
    // change. A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ================= the sheet writer on its own

TEST(SheetWriter, StandardSheetsKeepTheirOrderAndOpenOnTheLast) {
    TempDir dir;
    fs::path file = dir.path() / "t.xlsx";
    // One array serves all three sheets; the third takes a span of its first two entries, which
    // shows that a sheet's width follows the columns passed and not the array.
    static const Column kCols[] = {{"名称", 22}, {"数量", 10}, {"金额", 12}, {"单价", 8.5}};
    // The first row covers four kinds of cell: text, integer, Amount and plain double. Only Amount
    // is expected to bring the money format, as C2 and D2 show in the table below.
    std::vector<Row> rows = {
        {std::string("甲"), int64_t{3}, Amount{1234.5}, 2.25},
        {std::string("乙"), int64_t{0}},  // short row: the rest stays blank but styled
    };
    auto r = sheets::writeWorkbookFile(file.string(), [&](sheets::Workbook& wb) -> Result<void> {
        // Each failure is handed on at once, so the build stops at the first sheet that cannot be
        // written.
        if (auto w = sheets::writeSheet(wb, "一", kCols, rows); !w) return w;
        if (auto w = sheets::writeSheet(wb, "二", kCols, std::vector<Row>{}); !w) return w;
        return sheets::writeSheet(wb, "三", std::span(kCols, 2), std::vector<Row>{});
    });
    ASSERT_TRUE(r.has_value()) << r.error().text;

    json wb = readWorkbookDump(file);
    EXPECT_EQ(wb["sheets"], json({"一", "二", "三"}));
    EXPECT_EQ(wb["active"], "三");
    expectStandardSheet(wb, "一", {"名称", "数量", "金额", "单价"}, {22, 10, 12, 8.5});
    expectStandardSheet(wb, "三", {"名称", "数量"}, {22, 10});
    // A sheet without rows ends at its header, so the last used row is 1.
    EXPECT_EQ(wb["sheet"]["二"]["maxRow"], 1);
    EXPECT_EQ(wb["sheet"]["三"]["maxRow"], 1);

    // C3 and D3 are the cells that the short second row left out. They read back empty and, even
    // in the money column, with the General format, yet they must still pass the body style check.
    struct Expect {
        const char* name;
        json value;
        const char* type;
        const char* format;
    } cases[] = {
        {"A2", "甲", "s", "General"},   {"B2", 3, "n", "General"}, {"C2", 1234.5, "n", "#,##0.00"},
        {"D2", 2.25, "n", "General"},   {"A3", "乙", "s", "General"}, {"B3", 0, "n", "General"},
        {"C3", nullptr, "n", "General"}, {"D3", nullptr, "n", "General"},
    };
    for (const auto& e : cases) {
        const json& c = cell(wb, "一", e.name);
        EXPECT_EQ(c["v"], e.value) << e.name;
        EXPECT_EQ(c["t"], e.type) << e.name;
        EXPECT_EQ(c["fmt"], e.format) << e.name;
        expectBodyStyle(c);
    }
    EXPECT_EQ(wb["sheet"]["一"]["maxRow"], 3);
}

TEST(SheetWriter, ColumnsRunFromAToZ) {
    // The expected errors name the cell that falls outside the letters. With 27 columns the last
    // index is 26, and 'A' + 26 is '['; with none the last index is -1, and 'A' - 1 is '@'.
    struct Case {
        int columns;
        std::string error;  // empty: written
    } cases[] = {{1, ""}, {26, ""}, {27, "无效的单元格名称：[1"}, {0, "无效的单元格名称：@1"}};
    for (const auto& k : cases) {
        // A new folder for each case, so the empty listing after a refused width cannot be
        // affected by the file of an earlier case.
        TempDir dir;
        std::vector<Column> cols;
        for (int c = 0; c < k.columns; ++c) cols.push_back({"列" + std::to_string(c + 1), 9});
        auto r = sheets::writeWorkbookFile((dir.path() / "c.xlsx").string(), [&](sheets::Workbook& wb) {
            // The single data row holds 7 in every column, so whichever column comes last can be
            // checked for its value.
            return sheets::writeSheet(wb, "表", cols, std::vector<Row>{Row(cols.size(), int64_t{7})});
        });
        if (k.error.empty()) {
            ASSERT_TRUE(r.has_value()) << k.columns << ": " << r.error().text;
            json wb = readWorkbookDump(dir.path() / "c.xlsx");
            EXPECT_EQ(wb["sheet"]["表"]["maxCol"], k.columns);
            // Looks at the last column, the one at the limit: for 26 columns that is col(25),
            // which is Z.
            expectHeaderStyle(cell(wb, "表", col(k.columns - 1) + "1"));
            EXPECT_EQ(cell(wb, "表", col(k.columns - 1) + "2")["v"], 7);
        } else {
            ASSERT_FALSE(r.has_value()) << k.columns;
            // A bad width counts as a build failure, and the listing below shows that nothing was
            // created on disk by then.
            EXPECT_EQ(r.error().stage, sheets::FileError::Stage::Build);
            EXPECT_EQ(r.error().text, k.error);
            EXPECT_TRUE(listing(dir.path()).empty());
        }
    }
}

TEST(SheetWriter, OversizedTextIsCutAndInfiniteNumbersLeftBlank) {
    TempDir dir;
    fs::path file = dir.path() / "big.xlsx";
    std::string longText;
    // Each character takes three bytes in UTF-8, so 40000 of them tell a limit counted in
    // characters apart from one counted in bytes.
    for (int i = 0; i < 40000; ++i) longText += "字";
    static const Column kCols[] = {{"备注", 30}, {"金额", 12}, {"数量", 12}};
    auto r = sheets::writeWorkbookFile(file.string(), [&](sheets::Workbook& wb) {
        return sheets::writeSheet(wb, "表", kCols,
                                  std::vector<Row>{{longText, Amount{std::numeric_limits<double>::infinity()},
                                                    std::nan("")}});
    });
    ASSERT_TRUE(r.has_value()) << r.error().text;
    json wb = readWorkbookDump(file);
    std::string got = cell(wb, "表", "A2")["v"].get<std::string>();
    // 32767 characters is the most an Excel cell can hold. Here that is 98301 bytes, out of the
    // 120000 that went in.
    EXPECT_EQ(Utf8Length(got), 32767u);
    // Comparing with the prefix of the same byte length shows that the text was cut only at its
    // end and not in the middle of a character.
    EXPECT_EQ(got, longText.substr(0, got.size()));
    // Infinity and NaN have no number form in a worksheet. Both cells must come back empty while
    // the rest of the workbook is still written.
    EXPECT_EQ(cell(wb, "表", "B2")["v"], nullptr);
    EXPECT_EQ(cell(wb, "表", "C2")["v"], nullptr);
}

// A failure at any stage leaves the chosen path as it was and no temporary file behind.
TEST(SheetWriter, FailedWritesLeaveTheTargetAlone) {
    static const Column kCols[] = {{"名称", 10}};
    // Captures nothing, because kCols is static; this lets the lambda be copied into the table of
    // cases and used again after the loop.
    auto oneSheet = [](sheets::Workbook& wb) { return sheets::writeSheet(wb, "表", kCols, std::vector<Row>{}); };
    struct Case {
        const char* what;
        // Runs before the first listing is taken, so whatever it creates belongs to the state that
        // must survive.
        std::function<fs::path(const fs::path&)> setup;  // prepares the folder, answers the target
        sheets::BuildFn build;
        sheets::FileError::Stage stage;
    } cases[] = {
        {"build fails half way",
         [](const fs::path& d) {
             writeText(d / "old.xlsx", "previous contents");
             return d / "old.xlsx";
         },
         [&](sheets::Workbook& wb) -> Result<void> {
             // One sheet is already in the workbook when the error comes, so this covers a build
             // that has done part of its work.
             if (auto w = oneSheet(wb); !w) return w;
             return Err("坏了");
         },
         sheets::FileError::Stage::Build},
        {"no sheet",
         [](const fs::path& d) {
             writeText(d / "old.xlsx", "previous contents");
             return d / "old.xlsx";
         },
         [](sheets::Workbook&) -> Result<void> { return {}; }, sheets::FileError::Stage::Build},
        {"target is a folder",
         [](const fs::path& d) {
             // A folder with something in it cannot be replaced by a file, so the build succeeds
             // and the failure comes only at the save stage.
             fs::create_directories(d / "dir.xlsx");
             writeText(d / "dir.xlsx" / "inside", "x");
             return d / "dir.xlsx";
         },
         oneSheet, sheets::FileError::Stage::Save},
        {"folder missing", [](const fs::path& d) { return d / "missing" / "a.xlsx"; }, oneSheet,
         sheets::FileError::Stage::Save},
    };
    for (const auto& k : cases) {
        TempDir dir;
        fs::path target = k.setup(dir.path());
        auto before = listing(dir.path());
        // Read before the write so that there is something to compare with. For a folder or a
        // missing target it stays empty and is not used.
        std::string oldText = fs::is_regular_file(target) ? readText(target) : "";
        auto r = sheets::writeWorkbookFile(target.string(), k.build);
        ASSERT_FALSE(r.has_value()) << k.what;
        EXPECT_EQ(r.error().stage, k.stage) << k.what;
        EXPECT_FALSE(r.error().text.empty()) << k.what;
        // Equal listings cover both directions: the old entry is still there, and no temporary
        // file was added next to it.
        EXPECT_EQ(listing(dir.path()), before) << k.what;
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(readText(target), oldText) << k.what;
        }
        // The listing shows only the folder's own name, so the file within has to be read to know
        // that the contents survived.
        if (fs::is_directory(target)) {
            EXPECT_EQ(readText(target / "inside"), "x") << k.what;
        }
    }

    // A successful write replaces the old file in place.
    TempDir dir;
    // The old contents are not a workbook, so reading the file back as one below proves that it
    // was really replaced.
    writeText(dir.path() / "old.xlsx", "previous contents");
    ASSERT_TRUE(sheets::writeWorkbookFile((dir.path() / "old.xlsx").string(), oneSheet).has_value());
    // The target is the only name left, so the temporary file is gone after a success too.
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"old.xlsx"});
    EXPECT_EQ(readWorkbookDump(dir.path() / "old.xlsx")["sheets"], json({"表"}));
}

// ================= the save path

class SaveExcelTest : public ::testing::Test {
protected:
    // The user name matters: it is the operator expected in the log row of each export.
    void SetUp() override { t.signInAs("boss", "admin"); }
    int64_t exportLogs() { return t.count("SELECT COUNT(1) FROM logs WHERE action_type='导出'"); }
    TestApp t;
    TempDir out;
};

// The pointer is captured as it is, so the bool must outlive the returned function. With null, the
// build runs without reporting that it was called.
sheets::BuildFn oneSheetBuild(bool* called = nullptr) {
    return [called](sheets::Workbook& wb) {
        if (called) *called = true;
        static const Column kCols[] = {{"名称", 10}};
        return sheets::writeSheet(wb, "表", kCols, std::vector<Row>{{std::string("甲")}});
    };
}

TEST_F(SaveExcelTest, AsksWhereAndSavesWithTheXlsxExtension) {
    // The check for the extension ignores case and looks for .xlsx alone: c.XlSx stays as typed,
    // while a.xls counts as having none and becomes a.xls.xlsx.
    struct Case {
        std::string chosen, written;
    } cases[] = {
        {"报表", "报表.xlsx"}, {"报表.XLSX", "报表.XLSX"}, {"a.xls", "a.xls.xlsx"}, {"b.xlsx", "b.xlsx"},
        {"c.XlSx", "c.XlSx"},
    };
    int64_t logs = 0;
    for (const auto& k : cases) {
        // The answer has to be in place before the call, because saveExcel asks for the path while
        // it runs.
        t.shell().answerPath((out.path() / k.chosen).string());
        SimpleResult r = t->saveExcel("默认名.xlsx", oneSheetBuild());
        std::string expected = (out.path() / k.written).string();
        EXPECT_TRUE(r.ok) << k.chosen << ": " << r.message;
        EXPECT_EQ(r.message, "导出成功");
        EXPECT_EQ(r.id, 0);
        EXPECT_EQ(r.path, expected);
        EXPECT_EQ(readWorkbookDump(expected)["sheets"], json({"表"})) << k.chosen;
        // The expected count goes up by one for each case, so a save that logs nothing or logs
        // twice fails at the case where it happens.
        EXPECT_EQ(exportLogs(), ++logs);
        // The newest row by id is the one just written. It must name the final path, with any
        // added extension, and not the path as typed.
        EXPECT_EQ(t.text("SELECT content || '|' || result || '|' || operator FROM logs ORDER BY id DESC LIMIT 1"),
                  "导出 Excel：" + expected + "|成功|boss");
    }
    // Two of the names differ only in the case of the extension and are expected as two files, so
    // this relies on a file system that tells them apart.
    EXPECT_EQ(listing(out.path()),
              (std::set<std::string>{"报表.xlsx", "报表.XLSX", "a.xls.xlsx", "b.xlsx", "c.XlSx"}));

    // Guards front(), which is undefined on an empty list. The request looked at is the one from
    // the first case.
    ASSERT_FALSE(t.shell().shown.empty());
    const DialogRequest& d = t.shell().shown.front();
    EXPECT_EQ(d.kind, DialogRequest::Kind::Save);
    EXPECT_EQ(d.title, "导出 Excel");
    EXPECT_EQ(d.defaultName, "默认名.xlsx");
    EXPECT_EQ(d.defaultDirectory, "");
    ASSERT_EQ(d.filters.size(), 1u);
    EXPECT_EQ(d.filters[0].name, "Excel 文件 (*.xlsx)");
    EXPECT_EQ(d.filters[0].patterns, std::vector<std::string>{"*.xlsx"});
}

// The dialog only confirmed replacing the name as typed; the added extension must not turn that
// into a silent overwrite of another workbook.
TEST_F(SaveExcelTest, AddingTheExtensionNeverReplacesAWorkbookWithoutAsking) {
    const fs::path existing = out.path() / "月报.xlsx";
    writeText(existing, "the firm's own workbook");
    // Two answers are lined up. The first would become the existing workbook once the extension is
    // added, so a second question must follow and take the second answer.
    t.shell().answerPath((out.path() / "月报").string());
    t.shell().answerPath((out.path() / "月报2.xlsx").string());
    SimpleResult r = t->saveExcel("默认名.xlsx", oneSheetBuild());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.path, (out.path() / "月报2.xlsx").string());
    // Exactly two dialogs: the clash leads to one further question, and the second path, which is
    // free, to none.
    ASSERT_EQ(t.shell().shown.size(), 2u);
    // The second dialog starts from the completed name in the same folder, so the user sees which
    // file is in the way.
    EXPECT_EQ(t.shell().shown[1].defaultName, "月报.xlsx");
    EXPECT_EQ(t.shell().shown[1].defaultDirectory, out.path().string());
    std::ifstream in(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the firm's own workbook");

    // Asked again and cancelled: nothing written, nothing logged.
    t.shell().answerPath((out.path() / "月报").string());
    // The same clash again, but this time the second question is cancelled instead of answered
    // with another name.
    t.shell().answerCancel();
    // Taken after the successful save above, so that save's log row is part of the starting count.
    const int64_t logs = exportLogs();
    EXPECT_EQ(t->saveExcel("默认名.xlsx", oneSheetBuild()).message, "已取消导出");
    EXPECT_EQ(exportLogs(), logs);
}

TEST_F(SaveExcelTest, CancelAndFailuresWriteNothingAndLogNothing) {
    fs::path target = out.path() / "x.xlsx";
    // A null build stands for oneSheetBuild with a flag, which lets the loop see whether building
    // began. The first three cases end at the dialog, so no build may run; in the last one the
    // build runs and the save fails.
    struct Case {
        const char* what;
        std::function<void()> script;
        sheets::BuildFn build;
        std::string message;  // whole text, or the prefix when it ends in "："
        bool buildRuns;
    } cases[] = {
        {"cancel", [&] { t.shell().answerCancel(); }, nullptr, "已取消导出", false},
        {"empty path", [&] { t.shell().answerPath(""); }, nullptr, "已取消导出", false},
        {"dialog fails", [&] { t.shell().answerFail("no display"); }, nullptr, "打开保存对话框失败：no display", false},
        {"build fails", [&] { t.shell().answerPath(target.string()); },
         [](sheets::Workbook&) -> Result<void> { return Err("数据有误"); }, "生成表格失败：数据有误", true},
        {"save fails", [&] { t.shell().answerPath((out.path() / "missing" / "x.xlsx").string()); }, nullptr,
         "保存文件失败：", true},
    };
    for (const auto& k : cases) {
        k.script();
        bool called = false;
        // The flag is only wired up when the case has no build of its own.
        SimpleResult r = t->saveExcel("n.xlsx", k.build ? k.build : oneSheetBuild(&called));
        EXPECT_FALSE(r.ok) << k.what;
        // The rest of such a message is the reason found at run time, so the test asks only that
        // some text follows the prefix.
        if (k.message.ends_with("：")) {
            EXPECT_TRUE(r.message.starts_with(k.message) && r.message.size() > k.message.size())
                << k.what << ": " << r.message;
        } else {
            EXPECT_EQ(r.message, k.message) << k.what;
        }
        EXPECT_EQ(r.path, "") << k.what;
        // A case with its own build has no flag to set, so there is nothing to compare here.
        if (!k.build) {
            EXPECT_EQ(called, k.buildRuns) << k.what;
        }
        // For the save into a missing folder this also shows that the folder was not created on
        // the way.
        EXPECT_TRUE(listing(out.path()).empty()) << k.what;
        EXPECT_EQ(exportLogs(), 0) << k.what;
    }

    // Without a window there is no dialog to show.
    t->setShell(nullptr);
    // The failure must come back as an ordinary result with the same message prefix as a dialog
    // that fails to open.
    SimpleResult r = t->saveExcel("n.xlsx", oneSheetBuild());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.starts_with("打开保存对话框失败：")) << r.message;
    // Puts the shell back, so the app is left as the fixture had it.
    t->setShell(&t.shell());
}

TEST(ExportName, StampsTheBaseAndKeepsItInOneFolder) {
    // With the time fixed the stamp is known: 2025-03-01 14:22:33 becomes 20250301_142233.
    FixedClock clock("2025-03-01 14:22:33");
    // The stamp is joined with its own underscore, so a base that already ends in one shows two.
    // Both kinds of slash turn into underscores while dots stay, so "../a/b\c" becomes ".._a_b_c"
    // and can no longer name another folder.
    struct Case {
        std::string base, name;
    } cases[] = {
        {"客户档案", "客户档案_20250301_142233.xlsx"},
        {"张三_对账单", "张三_对账单_20250301_142233.xlsx"},
        {"收支明细_", "收支明细__20250301_142233.xlsx"},
        {"../a/b\\c_物料费用明细表", ".._a_b_c_物料费用明细表_20250301_142233.xlsx"},
    };
    for (const auto& k : cases) EXPECT_EQ(App::exportName(k.base), k.name) << k.base;
}

// ================= the exports, through the registry as the page calls them

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override { t.signInAs("boss", "admin"); }

    // Calls an export with the dialog answering `file` in the output folder; answers the
    // workbook read back (null when the export failed, with the test failed too).
    json exportTo(const std::string& op, json args, const std::string& file) {
        // Queued before the call, because the export asks for its path while it runs.
        t.shell().answerPath((out.path() / file).string());
        json r = t.ok(op, std::move(args));
        EXPECT_EQ(r["ok"], true) << op << ": " << r["message"];
        EXPECT_EQ(r["message"], "导出成功");
        EXPECT_EQ(r["path"], (out.path() / file).string());
        // The checks above are EXPECTs because ASSERT cannot be used in a function that returns a
        // value. The null lets the caller stop with its own ASSERT before it indexes into the
        // result.
        if (r["ok"] != true) return nullptr;
        return readWorkbookDump(out.path() / file);
    }
    // The name offered in the latest dialog, whether that one was answered or cancelled; empty
    // before the first.
    std::string lastDefaultName() { return t.shell().shown.empty() ? "" : t.shell().shown.back().defaultName; }

    // Writes the row straight into the table and answers its id. The texts are pasted into the
    // statement, so they must not contain a single quote; `extra` ends up in the remark column.
    int64_t addCustomer(const std::string& name, const std::string& category = "零售", double credit = 0,
                        const std::string& extra = "") {
        t.exec("INSERT INTO customers(name, contact, phone, address, category, credit_limit, remark, created_at, "
               "updated_at) VALUES('" + name + "', '李四', '13800000000', '北京路1号', '" + category + "', " +
               std::to_string(credit) + ", '" + extra + "', '2025-01-01 09:00:00', '2025-01-01 09:00:00')");
        // The highest id is that of the row just inserted, since ids go up with each insert here.
        return t.count("SELECT MAX(id) FROM customers");
    }
    // The status is stored as passed and not worked out from payments, so a test has to give one
    // that fits. The customer id is not checked either; tests pass 999 for a customer that does
    // not exist.
    int64_t addOrder(const std::string& no, int64_t customerId, double quote, const std::string& status = "未结款",
                     const std::string& project = "门头招牌") {
        t.exec("INSERT INTO orders(order_no, order_date, customer_id, project_name, project_type, due_date, "
               "quote_amount, status, invoice_status, designer, remark, created_at, updated_at) VALUES('" + no +
               "', '2025-02-01', " + std::to_string(customerId) + ", '" + project + "', '门头', '2025-04-01', " +
               fmtNum(quote) + ", '" + status + "', '未开票', '王五', '加急', '2025-02-01 10:00:00', "
               "'2025-02-01 10:00:00')");
        return t.count("SELECT MAX(id) FROM orders");
    }
    // Adds the payment and nothing else. The order's status has to be given to addOrder in a form
    // that fits the amount paid.
    void addPayment(int64_t orderId, double amount) {
        t.exec("INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(" + std::to_string(orderId) +
               ", " + fmtNum(amount) + ", '2025-02-10', '2025-02-10 10:00:00')");
    }
    // `name` becomes material_name, while raw_material is the same text for each line. The amount
    // is rounded before it is stored: 3 at 12.345 is 37.035 and goes in as 37.04.
    void addLine(int64_t orderId, const std::string& date, const std::string& name, double qty, double price) {
        t.exec("INSERT INTO order_bom(order_id, material_name, raw_material, bom_date, spec, unit, qty, price, "
               "amount) VALUES(" + std::to_string(orderId) + ", '" + name + "', '铝材', '" + date +
               "', '1.2mm', '米', " + fmtNum(qty) + ", " + fmtNum(price) + ", " + fmtNum(RoundMoney(qty * price)) +
               ")");
    }
    // Seventeen significant digits are enough to bring a double back exactly, where std::to_string
    // would stop at six decimals. 1000.5 is still written as 1000.5.
    static std::string fmtNum(double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%.17g", v);
        return b;
    }

    TestApp t;
    TempDir out;
    // Holds the time still for each test of the fixture, so every default name ends in
    // _20250301_142233.
    FixedClock clock{"2025-03-01 14:22:33"};
};

TEST_F(ExportsTest, EveryExportNeedsASignedInUser) {
    // Undoes the sign-in from SetUp, which the other tests of this fixture depend on.
    t.signOut();
    // ExportOrders takes a single filter object inside the argument array; the others take plain
    // values. No order with id 1 exists, yet the answer must be the sign-in message, so the user
    // is checked before the order is looked up.
    const std::pair<const char*, json> calls[] = {
        {"ExportCustomers", json::array({"", ""})},
        {"ExportOrders", json::array({{{"keyword", ""}, {"status", "全部"}, {"customerId", 0}}})},
        {"ExportReceivables", json::array({0, ""})},
        {"ExportOrderBOM", json::array({1})},
    };
    for (const auto& [op, args] : calls) {
        json r = t.ok(op, args);
        EXPECT_EQ(r["ok"], false) << op;
        EXPECT_EQ(r["message"], "请先登录") << op;
    }
    // The refusal comes before any dialog opens, so nobody is asked for a path that will not be
    // used.
    EXPECT_TRUE(t.shell().shown.empty());
}

TEST_F(ExportsTest, CustomerRegister) {
    // Only this customer has an order: 1000.5 quoted and 200 paid, which leaves the 800.5 expected
    // in its row. The other one shows zeros for a customer without orders.
    int64_t a = addCustomer("甲公司", "工程", 5000, "老客户");
    addCustomer("乙商店", "零售");
    int64_t o = addOrder("AD20250201001", a, 1000.5);
    addPayment(o, 200);

    json wb = exportTo("ExportCustomers", json::array({"", "全部"}), "客户.xlsx");
    // A null here means that the export failed. Stopping now keeps the lookups below from indexing
    // into null.
    ASSERT_FALSE(wb.is_null());
    EXPECT_EQ(lastDefaultName(), "客户档案_20250301_142233.xlsx");
    EXPECT_EQ(wb["sheets"], json({"客户档案"}));
    EXPECT_EQ(wb["active"], "客户档案");
    expectStandardSheet(wb, "客户档案",
                        {"客户名称", "联系人", "电话", "地址", "客户分类", "信用额度", "订单数", "总应收", "已收款",
                         "未收款", "备注"},
                        {22, 12, 16, 30, 12, 12, 10, 12, 12, 12, 28});
    EXPECT_EQ(wb["sheet"]["客户档案"]["maxRow"], 3);
    // Newest customer first.
    EXPECT_EQ(rowValues(wb, "客户档案", 2, 11),
              json({"乙商店", "李四", "13800000000", "北京路1号", "零售", 0, 0, 0, 0, 0, nullptr}));
    // The five numbers before the remark are the credit limit, the order count, and the quoted,
    // paid and unpaid sums.
    EXPECT_EQ(rowValues(wb, "客户档案", 3, 11),
              json({"甲公司", "李四", "13800000000", "北京路1号", "工程", 5000, 1, 1000.5, 200, 800.5, "老客户"}));
    // The order count, at index 6, sits between money columns but is a plain number, so it keeps
    // the General format.
    const char* formats[] = {"General", "General", "General", "General",  "General", "#,##0.00",
                             "General", "#,##0.00", "#,##0.00", "#,##0.00", "General"};
    for (int c = 0; c < 11; ++c) {
        const json& x = cell(wb, "客户档案", col(c) + "3");
        EXPECT_EQ(x["fmt"], formats[c]) << col(c);
        // Columns F to J must be real numbers and not text that looks like numbers, or a
        // spreadsheet could not add them up.
        EXPECT_EQ(x["t"], c >= 5 && c <= 9 ? "n" : "s") << col(c);
        expectBodyStyle(x);
    }

    // The category filter reaches the listing.
    json only = exportTo("ExportCustomers", json::array({"", "工程"}), "工程.xlsx");
    ASSERT_FALSE(only.is_null());
    // One header row and one customer: the second customer, in another category, is left out.
    EXPECT_EQ(only["sheet"]["客户档案"]["maxRow"], 2);
    EXPECT_EQ(cell(only, "客户档案", "A2")["v"], "甲公司");
}

TEST_F(ExportsTest, EmptyExportsHoldTheHeaderRow) {
    json wb = exportTo("ExportCustomers", json::array({"", ""}), "空.xlsx");
    ASSERT_FALSE(wb.is_null());
    EXPECT_EQ(wb["sheet"]["客户档案"]["maxRow"], 1);
    expectStandardSheet(wb, "客户档案",
                        {"客户名称", "联系人", "电话", "地址", "客户分类", "信用额度", "订单数", "总应收", "已收款",
                         "未收款", "备注"},
                        {22, 12, 16, 30, 12, 12, 10, 12, 12, 12, 28});

    json orders = exportTo("ExportOrders", json::array({{{"keyword", ""}, {"status", ""}, {"customerId", 0}}}),
                           "空订单.xlsx");
    ASSERT_FALSE(orders.is_null());
    EXPECT_EQ(orders["sheet"]["订单清单"]["maxRow"], 1);

    // A statement with nothing to list still closes with its totals row.
    json st = exportTo("ExportReceivables", json::array({0, "没有这个"}), "空对账单.xlsx");
    ASSERT_FALSE(st.is_null());
    // Row 1 holds the headers and row 2 the totals, with no order between them.
    EXPECT_EQ(st["sheet"]["对账单"]["maxRow"], 2);
    // The sums are written as 0 and not left blank, while the place for the customer's name stays
    // empty because no order supplies one.
    EXPECT_EQ(rowValues(st, "对账单", 2, 8), json({"合计", nullptr, nullptr, 0, 0, 0, nullptr, nullptr}));
}

TEST_F(ExportsTest, OrderList) {
    int64_t a = addCustomer("甲公司");
    int64_t o1 = addOrder("AD20250201001", a, 1000, "已结清", "灯箱");
    addPayment(o1, 1000);
    int64_t o2 = addOrder("AD20250201002", a, 500.5, "部分回款", "门头");
    addPayment(o2, 200);
    // Order rows must survive a missing customer: this one is expected in the list with a blank
    // customer cell.
    addOrder("AD20250201003", 999, 80, "未结款", "展架");  // its customer is gone

    const std::vector<std::string> headers = {"订单编号", "下单日期", "客户",     "项目名称", "订单类型",
                                              "约定回款日", "报价金额", "已收款",   "未收款",   "物料成本",
                                              "毛利",     "收款状态", "开票状态", "设计师",   "备注"};
    const std::vector<double> widths = {20, 13, 22, 26, 13, 13, 12, 12, 12, 12, 12, 12, 12, 12, 26};

    json all = exportTo("ExportOrders", json::array({{{"keyword", ""}, {"status", "全部"}, {"customerId", 0}}}),
                        "全部.xlsx");
    ASSERT_FALSE(all.is_null());
    EXPECT_EQ(lastDefaultName(), "订单清单_20250301_142233.xlsx");
    EXPECT_EQ(all["sheets"], json({"订单清单"}));
    EXPECT_EQ(all["active"], "订单清单");
    expectStandardSheet(all, "订单清单", headers, widths);
    EXPECT_EQ(all["sheet"]["订单清单"]["maxRow"], 4);
    // The newest order comes first. It has no material lines, so its cost is 0 and its profit is
    // the full quote of 80, although nothing has been paid yet.
    EXPECT_EQ(rowValues(all, "订单清单", 2, 15),
              json({"AD20250201003", "2025-02-01", nullptr, "展架", "门头", "2025-04-01", 80, 0, 80, 0, 80, "未结款",
                    "未开票", "王五", "加急"}));
    EXPECT_EQ(rowValues(all, "订单清单", 3, 15),
              json({"AD20250201002", "2025-02-01", "甲公司", "门头", "门头", "2025-04-01", 500.5, 200, 300.5, 0,
                    500.5, "部分回款", "未开票", "王五", "加急"}));
    // Columns G to K, from the quote to the profit, are money; the rest is text, dates included.
    for (int c = 0; c < 15; ++c) {
        const json& x = cell(all, "订单清单", col(c) + "3");
        EXPECT_EQ(x["fmt"], c >= 6 && c <= 10 ? "#,##0.00" : "General") << col(c);
        EXPECT_EQ(x["t"], c >= 6 && c <= 10 ? "n" : "s") << col(c);
    }

    json settled = exportTo("ExportOrders", json::array({{{"keyword", ""}, {"status", "已结清"}, {"customerId", 0}}}),
                            "已结清.xlsx");
    ASSERT_FALSE(settled.is_null());
    EXPECT_EQ(settled["sheet"]["订单清单"]["maxRow"], 2);
    EXPECT_EQ(cell(settled, "订单清单", "A2")["v"], "AD20250201001");

    // The order detail exports by its number as keyword.
    json one = exportTo("ExportOrders", json::array({{{"keyword", " 0201002 "}, {"status", "全部"}, {"customerId", 0}}}),
                        "一单.xlsx");
    ASSERT_FALSE(one.is_null());
    // The keyword is sent with spaces around it and is only part of the number. It still finds
    // AD20250201002 and neither of its neighbours, so it is trimmed and matched within the number.
    EXPECT_EQ(one["sheet"]["订单清单"]["maxRow"], 2);
    EXPECT_EQ(cell(one, "订单清单", "A2")["v"], "AD20250201002");
}

TEST_F(ExportsTest, CustomerStatement) {
    int64_t zs = addCustomer("张三");
    int64_t o1 = addOrder("AD20250201001", zs, 1000, "已结清", "灯箱");
    addPayment(o1, 1000);
    int64_t o2 = addOrder("AD20250201002", zs, 500.5, "部分回款", "门头");
    addPayment(o2, 200);

    json wb = exportTo("ExportReceivables", json::array({zs, ""}), "对账.xlsx");
    ASSERT_FALSE(wb.is_null());
    // When one customer is chosen, the default name begins with that customer's name.
    EXPECT_EQ(lastDefaultName(), "张三_对账单_20250301_142233.xlsx");
    EXPECT_EQ(wb["sheets"], json({"对账单"}));
    EXPECT_EQ(wb["active"], "对账单");
    expectStandardSheet(wb, "对账单",
                        {"订单编号", "下单日期", "项目名称", "报价金额", "已收款", "未收款", "收款状态", "约定回款日"},
                        {20, 13, 28, 13, 13, 13, 13, 13});
    // The header, two orders and the totals row.
    EXPECT_EQ(wb["sheet"]["对账单"]["maxRow"], 4);
    EXPECT_EQ(rowValues(wb, "对账单", 2, 8),
              json({"AD20250201002", "2025-02-01", "门头", 500.5, 200, 300.5, "部分回款", "2025-04-01"}));
    // The settled order is listed too, with nothing due.
    EXPECT_EQ(rowValues(wb, "对账单", 3, 8),
              json({"AD20250201001", "2025-02-01", "灯箱", 1000, 1000, 0, "已结清", "2025-04-01"}));
    // 1000 + 500.5 quoted, 1000 + 200 paid, 0 + 300.5 due. The customer's name stands in the
    // project column, as the sheet has no column for customers.
    EXPECT_EQ(rowValues(wb, "对账单", 4, 8), json({"合计", nullptr, "张三", 1500.5, 1200, 300.5, nullptr, nullptr}));
    // The totals row has no look of its own: it uses the body style, with the money format on the
    // three sums.
    for (int c = 0; c < 8; ++c) {
        const json& x = cell(wb, "对账单", col(c) + "4");
        expectBodyStyle(x);
        EXPECT_EQ(x["fmt"], c >= 3 && c <= 5 ? "#,##0.00" : "General") << col(c);
    }

    // Every customer: the totals row names the first listed order's customer that has one.
    int64_t ls = addCustomer("李四");
    addOrder("AD20250201003", ls, 10);
    // As the newest order this one is listed first but has no customer name to offer, so the
    // totals row must go on to the next order, which is 李四's.
    addOrder("AD20250201004", 999, 20);  // its customer is gone
    json all = exportTo("ExportReceivables", json::array({0, ""}), "全部.xlsx");
    ASSERT_FALSE(all.is_null());
    EXPECT_EQ(lastDefaultName(), "客户对账单_20250301_142233.xlsx");
    EXPECT_EQ(all["sheet"]["对账单"]["maxRow"], 6);
    // The two new orders add 10 and 20 with nothing paid: 1500.5 becomes 1530.5, and the sum due
    // goes from 300.5 to 330.5.
    EXPECT_EQ(rowValues(all, "对账单", 6, 6), json({"合计", nullptr, "李四", 1530.5, 1200, 330.5}));

    // An unknown customer id is not an error: the export succeeds and falls back to the general
    // default name.
    json none = exportTo("ExportReceivables", json::array({4242, ""}), "无此人.xlsx");
    ASSERT_FALSE(none.is_null());
    EXPECT_EQ(lastDefaultName(), "客户对账单_20250301_142233.xlsx");
}

// A list long enough to pass the register's switch to one pass over all orders (500 customers)
// comes out row for row as the listing shows it: every record once, in the listing's order, no
// row lost, repeated or mixed with its neighbour's cells.
TEST_F(ExportsTest, LongListsMatchTheListingsRowForRow) {
    // Every third customer has an empty contact, and phone and address are not set at all, so
    // blank cells are scattered between filled ones and a shifted cell would show.
    t.exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 600) "
           "INSERT INTO customers(name, contact, category, credit_limit, remark, created_at, updated_at) "
           "SELECT '客户' || i, CASE WHEN i % 3 = 0 THEN '' ELSE '联系人' || i END, '零售', i * 10.5, "
           "'备注' || (i % 7), '2025-01-01 09:00:00', '2025-01-01 09:00:00' FROM k");
    // i % 650 + 1 gives customer ids 1 to 650, but only 600 exist, so 150 of the 2500 orders have
    // no customer. The quotes vary with i, from 0.01 when i is a multiple of 997, so that
    // neighbouring rows differ.
    t.exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2500) "
           "INSERT INTO orders(order_no, order_date, customer_id, project_name, project_type, due_date, quote_amount, "
           "status, invoice_status, designer, remark, created_at, updated_at) "
           "SELECT printf('AD%06d', i), '2025-02-01', i % 650 + 1, '项目' || (i % 37), '门头', '2025-04-01', "
           "(i % 997) * 1.37 + 0.01, CASE i % 3 WHEN 0 THEN '已结清' WHEN 1 THEN '部分回款' ELSE '未结款' END, "
           "'未开票', '王五', CASE WHEN i % 5 = 0 THEN '' ELSE '备注' || i END, '2025-02-01 10:00:00', "
           "'2025-02-01 10:00:00' FROM k");
    // Only orders with an even id get a payment. Order 2 gets 20.5, and those whose id is also a
    // multiple of 11 get a payment of 0.
    t.exec("INSERT INTO payments(order_id, amount, pay_date, created_at) SELECT id, (id % 11) * 10.25, "
           "'2025-02-10', '2025-02-10 10:00:00' FROM orders WHERE id % 2 = 0");
    // An empty text is a blank cell.
    auto text = [](const std::string& s) { return s.empty() ? json(nullptr) : json(s); };

    // The listing serves as the expected result, so it has to be called with the same filter as
    // the exports below.
    auto orders = t->ListOrders(OrderFilter{"", "全部", 0});
    ASSERT_TRUE(orders.has_value());
    ASSERT_EQ(orders->size(), 2500u);
    json list = exportTo("ExportOrders", json::array({{{"keyword", ""}, {"status", "全部"}, {"customerId", 0}}}),
                         "长订单.xlsx");
    ASSERT_FALSE(list.is_null());
    EXPECT_EQ(list["sheet"]["订单清单"]["maxRow"], 2501);
    json statement = exportTo("ExportReceivables", json::array({0, ""}), "长对账单.xlsx");
    ASSERT_FALSE(statement.is_null());
    // One row more than the order list, for the totals.
    EXPECT_EQ(statement["sheet"]["对账单"]["maxRow"], 2502);
    double quote = 0, paid = 0, due = 0;
    for (size_t i = 0; i < orders->size(); ++i) {
        const OrderRow& o = (*orders)[i];
        // Index 0 is on row 2, below the header.
        const int r = static_cast<int>(i) + 2;
        // ASSERT and not EXPECT: once a row is lost, all rows after it would differ, and the first
        // failure is the one that tells where.
        ASSERT_EQ(rowValues(list, "订单清单", r, 15),
                  json({o.orderNo, o.orderDate, text(o.customerName), o.projectName, o.projectType, o.dueDate,
                        o.quoteAmount, o.paidAmount, o.dueAmount, o.materialCost, o.profit, o.status,
                        o.invoiceStatus, o.designer, text(o.remark)}))
            << "row " << r;
        ASSERT_EQ(rowValues(statement, "对账单", r, 8),
                  json({o.orderNo, o.orderDate, o.projectName, o.quoteAmount, o.paidAmount, o.dueAmount, o.status,
                        o.dueDate}))
            << "row " << r;
        // Added up unrounded and in the listing's order; rounding happens once, on the finished
        // sum, when it is compared with the totals row.
        quote += o.quoteAmount, paid += o.paidAmount, due += o.dueAmount;
    }
    // The newest order, 2500, belongs to customer 2500 % 650 + 1 = 551, who exists, so the first
    // listed order already has the name for the totals row.
    EXPECT_EQ(rowValues(statement, "对账单", 2502, 6),
              json({"合计", nullptr, orders->front().customerName, RoundMoney(quote), RoundMoney(paid),
                    RoundMoney(due)}));

    auto customers = t->ListCustomers("", "全部");
    ASSERT_TRUE(customers.has_value());
    ASSERT_EQ(customers->size(), 600u);
    json reg = exportTo("ExportCustomers", json::array({"", "全部"}), "长客户.xlsx");
    ASSERT_FALSE(reg.is_null());
    EXPECT_EQ(reg["sheet"]["客户档案"]["maxRow"], 601);
    for (size_t i = 0; i < customers->size(); ++i) {
        const CustomerRow& c = (*customers)[i];
        const int r = static_cast<int>(i) + 2;
        // The same comparison for the register, whose order counts and sums for each customer must
        // agree with those of the listing.
        ASSERT_EQ(rowValues(reg, "客户档案", r, 11),
                  json({c.name, text(c.contact), text(c.phone), text(c.address), c.category, c.creditLimit,
                        c.orderCount, c.totalQuote, c.totalPaid, c.totalDue, text(c.remark)}))
            << "row " << r;
    }
}

TEST_F(ExportsTest, DefaultNamesNeverLeaveTheChosenFolder) {
    // Contains both kinds of slash, which is allowed in a customer's name but would split a file
    // name into folders.
    int64_t c = addCustomer("A/B\\C公司");
    int64_t o = addOrder("AD20250201001", c, 10);
    // Cancelling is enough here, because the request shown already holds the default name.
    t.shell().answerCancel();
    EXPECT_EQ(t.ok("ExportReceivables", json::array({c, ""}))["message"], "已取消导出");
    EXPECT_EQ(lastDefaultName(), "A_B_C公司_对账单_20250301_142233.xlsx");

    // The name itself stays as it is inside the file.
    json wb = exportTo("ExportOrderBOM", json::array({o}), "bom.xlsx");
    ASSERT_FALSE(wb.is_null());
    EXPECT_EQ(lastDefaultName(), "A_B_C公司_物料费用明细表_20250301_142233.xlsx");
    // The title inside the workbook is plain text, so both slashes are kept.
    EXPECT_EQ(cell(wb, "物料费用明细", "A1")["v"], "A/B\\C公司物料费用明细表");
}

TEST_F(ExportsTest, CancelledExportsWriteNoFileAndNoLogRow) {
    int64_t c = addCustomer("张三");
    int64_t o = addOrder("AD20250201001", c, 10);
    // Unlike in the sign-in test, the customer and the order exist, so each export gets as far as
    // its dialog.
    const std::pair<const char*, json> calls[] = {
        {"ExportCustomers", json::array({"", ""})},
        {"ExportOrders", json::array({{{"keyword", ""}, {"status", "全部"}, {"customerId", 0}}})},
        {"ExportReceivables", json::array({c, ""})},
        {"ExportOrderBOM", json::array({o})},
    };
    for (const auto& [op, args] : calls) {
        t.shell().answerCancel();
        json r = t.ok(op, args);
        EXPECT_EQ(r["ok"], false) << op;
        EXPECT_EQ(r["message"], "已取消导出") << op;
    }
    // One dialog for each export: each of them asked, and a cancelled one did not ask again.
    EXPECT_EQ(t.shell().shown.size(), 4u);
    EXPECT_TRUE(listing(out.path()).empty());
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type='导出'"), 0);
}

// The material-cost sheet: lines in saved order (not by date), amounts rounded per line, the
// total of the rounded amounts, and the framed layout around them.
TEST_F(ExportsTest, MaterialCostSheet) {
    // `amount` is the value expected in the sheet, written out by hand instead of being computed
    // by the code under test.
    struct Line {
        const char* date;
        double qty, price, amount;
    };
    // In the first case 3 × 12.345 is 37.035 and shows as 37.04, and 0.005 shows as 0.01, so the
    // total is 37.05; rounding only the sum would give 37.04. The dates run backwards from line to
    // line, so sorting by date would change the order.
    struct Case {
        const char* what;
        std::vector<Line> lines;
        double total;
    } cases[] = {
        {"two lines", {{"2025-02-03", 3, 12.345, 37.04}, {"2025-02-01", 1, 0.005, 0.01}}, 37.05},
        {"three lines", {{"2025-02-03", 3, 12.345, 37.04}, {"2025-02-02", 1, 0.005, 0.01}, {"2025-02-01", 2, 1234.5, 2469}},
         2506.05},
        {"no lines", {}, 0},
    };
    int64_t zs = addCustomer("张三");
    // Makes a separate order number for each case, since all three orders stay in the same
    // database.
    int n = 0;
    for (const auto& k : cases) {
        int64_t o = addOrder("AD2025020100" + std::to_string(++n), zs, 0);
        for (size_t i = 0; i < k.lines.size(); ++i)
            addLine(o, k.lines[i].date, "物料" + std::to_string(i + 1), k.lines[i].qty, k.lines[i].price);

        json wb = exportTo("ExportOrderBOM", json::array({o}), std::string(k.what) + ".xlsx");
        ASSERT_FALSE(wb.is_null()) << k.what;
        EXPECT_EQ(lastDefaultName(), "张三_物料费用明细表_20250301_142233.xlsx");
        const std::string s = "物料费用明细";
        EXPECT_EQ(wb["sheets"], json({s}));
        EXPECT_EQ(wb["active"], s);

        // The title is on row 1, the headers on row 2 and the lines begin on row 3, so two lines
        // put the totals on row 5 and no lines put them on row 3.
        const int totalsRow = static_cast<int>(k.lines.size()) + 3;
        const std::string ts = std::to_string(totalsRow);
        EXPECT_EQ(wb["sheet"][s]["maxRow"], totalsRow) << k.what;
        EXPECT_EQ(wb["sheet"][s]["merged"], json({"A1:I1", "A" + ts + ":H" + ts})) << k.what;  // sorted
        // Only the title, header and totals rows have a fixed height; the lines in between must
        // have none.
        EXPECT_EQ(wb["sheet"][s]["heights"], json({{"1", 40}, {"2", 28}, {ts, 26}})) << k.what;
        expectWidths(wb, s, {6, 13, 18, 22, 18, 8, 10, 14, 14});

        const json& title = cell(wb, s, "A1");
        EXPECT_EQ(title["v"], "张三物料费用明细表");
        EXPECT_EQ(title["font"]["size"], 16);
        EXPECT_EQ(title["font"]["bold"], true);
        EXPECT_EQ(title["align"]["h"], "center");
        EXPECT_EQ(title["align"]["v"], "center");
        // The frame starts at the header row, so the title stays outside it.
        EXPECT_EQ(title["border"]["left"], nullptr);

        EXPECT_EQ(rowValues(wb, s, 2, 9), json({"序号", "日期", "材料名称", "物料名称", "规格型号", "单位", "数量",
                                                "报价单价（元）", "金额（元）"}));
        const json frame = {{"style", "thin"}, {"colour", "D9E2F3"}};
        // Compares all four edges with the same line, so a cell that has lost one side fails with
        // that side named.
        auto framed = [&](const json& c, const std::string& where) {
            for (const char* edge : {"left", "right", "top", "bottom"}) EXPECT_EQ(c["border"][edge], frame) << where << edge;
        };
        for (int c = 0; c < 9; ++c) {
            const json& h = cell(wb, s, col(c) + "2");
            EXPECT_EQ(h["fill"], "EAF1FF");
            EXPECT_EQ(h["font"]["bold"], true);
            EXPECT_EQ(h["font"]["size"], 11);
            EXPECT_EQ(h["align"]["h"], "center");
            framed(h, col(c) + "2");
        }

        for (size_t i = 0; i < k.lines.size(); ++i) {
            const int r = static_cast<int>(i) + 3;
            const Line& l = k.lines[i];
            // The first column counts from 1. The fixed raw material comes before the name given
            // to addLine, and the amount is the rounded one.
            EXPECT_EQ(rowValues(wb, s, r, 9), json({static_cast<int>(i) + 1, l.date, "铝材", "物料" + std::to_string(i + 1),
                                                    "1.2mm", "米", l.qty, l.price, l.amount}))
                << k.what << " row " << r;
            // A null entry means that no horizontal alignment is set, which is the case for the
            // three text columns C to E.
            const char* align[] = {"center", "center", nullptr, nullptr, nullptr, "center", "center", "right", "right"};
            for (int c = 0; c < 9; ++c) {
                const json& x = cell(wb, s, col(c) + std::to_string(r));
                const std::string where = col(c) + std::to_string(r);
                // The null entries are turned into a JSON null by hand, because building a JSON
                // string from a null pointer is undefined.
                EXPECT_EQ(x["align"]["h"], align[c] ? json(align[c]) : json(nullptr)) << where;
                EXPECT_EQ(x["align"]["v"], "center") << where;
                // Wrapping is limited to the same three text columns, whose contents can be long.
                EXPECT_EQ(x["align"]["wrap"], c >= 2 && c <= 4) << where;
                EXPECT_EQ(x["fmt"], c >= 7 ? "#,##0.00" : "General") << where;
                EXPECT_EQ(x["font"]["size"], 10.5) << where;
                EXPECT_EQ(x["fill"], nullptr) << where;
                framed(x, where);
            }
        }

        EXPECT_EQ(cell(wb, s, "A" + ts)["v"], "合计金额（元）");
        const json& total = cell(wb, s, "I" + ts);
        EXPECT_EQ(total["t"], "n");
        // The total is a sum of doubles such as 37.04 + 0.01, so a tiny tolerance stands in for
        // exact equality.
        EXPECT_NEAR(total["v"].get<double>(), k.total, 1e-9) << k.what;
        EXPECT_EQ(total["fmt"], "#,##0.00");
        // The cells hidden under the merged label are checked too, since each one needs its own
        // border for the frame to look closed.
        for (int c = 0; c < 9; ++c) {
            const json& x = cell(wb, s, col(c) + ts);
            EXPECT_EQ(x["fill"], "F2F3F5") << col(c) << ts;
            EXPECT_EQ(x["font"]["bold"], true);
            EXPECT_EQ(x["align"]["h"], "right");
            framed(x, col(c) + ts);
        }
    }
}

TEST_F(ExportsTest, MaterialCostSheetOfAMissingOrderOrCustomer) {
    json r = t.ok("ExportOrderBOM", json::array({4242}));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["message"], "订单不存在");
    // The order is looked up before the dialog opens, so a missing one is reported without asking
    // for a path.
    EXPECT_TRUE(t.shell().shown.empty());

    // The order exists but its customer does not. That is no error: the name simply drops out of
    // both the default file name and the title.
    int64_t o = addOrder("AD20250201001", 999, 0);
    json wb = exportTo("ExportOrderBOM", json::array({o}), "无客户.xlsx");
    ASSERT_FALSE(wb.is_null());
    EXPECT_EQ(lastDefaultName(), "物料费用明细表_20250301_142233.xlsx");
    EXPECT_EQ(cell(wb, "物料费用明细", "A1")["v"], "物料费用明细表");
}

}  // namespace
}  // namespace hv::test
