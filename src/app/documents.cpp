// Printed documents: the content of the quotation, the customer statement, the payment receipt
// and the workshop work order, read from the books; their PDF export, printing and preview
// images; and the letterhead settings they are printed under.
#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "app/aging_rows.h"
#include "app/app.h"
#include "app/documents_rows.h"
#include "app/file_ops.h"
#include "app/installations_rows.h"
#include "core/money.h"
#include "core/pricing.h"
#include "core/text.h"
#include "documents/capitals.h"
#include "documents/images.h"
#include "documents/render.h"
#include "store/setting_keys.h"

namespace hv {

namespace {

namespace fs = std::filesystem;

// Money as the documents print it: two decimals with thousands commas.
// Whole cents, held within ±10^17 (a thousand trillion yuan) so that sums of them cannot overflow;
// only a damaged row holds more.
int64_t toCents(double v) {
    constexpr double kLimit = 1e17;
    // NaN and infinity read as 0 here because std::clamp cannot bring NaN into range, and casting
    // it to an integer is undefined.
    if (!std::isfinite(v)) return 0;
    // std::round takes halves away from zero: 0.125 gives 12.5 and then 13 cents, -0.125 gives
    // -13. The clamp has to come before the cast, since a double beyond the int64 range has no
    // defined integer value.
    const double c = std::round(v * 100.0);
    return static_cast<int64_t>(std::clamp(c, -kLimit, kLimit));
}
double fromCents(int64_t c) { return static_cast<double>(c) / 100.0; }

// Adds cents, stopping at ±4·10^18 rather than wrapping, so a sum can still be negated (only
// damaged rows get there).
void addCents(int64_t& to, int64_t v) {
    constexpr int64_t kMax = 4'000'000'000'000'000'000;
    // Both operands are clamped before they are added, so the raw sum stays within ±8·10^18, which
    // int64 still holds (about 9.22·10^18); the last clamp brings it back to the limit.
    to = std::clamp(to, -kMax, kMax);
    v = std::clamp(v, -kMax, kMax);
    to = std::clamp(to + v, -kMax, kMax);
}

// Rounds to whole cents first and builds the text from integers: 1234567.891 becomes 123456789
// cents and prints "1,234,567.89". The sign is taken from the cents, so -0.004 prints "0.00" and
// not "-0.00".
std::string moneyText(double v) {
    const int64_t cents = toCents(v);
    const uint64_t abs = static_cast<uint64_t>(cents < 0 ? -cents : cents);
    std::string whole = std::to_string(abs / 100);
    // Commas go in from the right, so one insertion does not shift the places still to come:
    // "1234567" gets one at 4, then one at 1. Stopping at i > 0 keeps "123" from starting with a
    // comma.
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
    return fmt::format("{}{}.{:02d}", cents < 0 ? "-" : "", whole, abs % 100);
}

// A quantity with up to three decimals and no trailing zeros: 2.5 prints "2.5" and 3 prints "3".
std::string qtyText(double v) {
    std::string s = fmt::format("{:.3f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The point stops the stripping of zeros, so 100.000 shrinks to "100." and then "100", never
    // to "1". A tiny negative such as -0.0001 ends as "-0", which the next line turns into "0".
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}


// The date part of a stored date or date-time text.
std::string dateOf(const std::string& t) { return t.substr(0, std::min<size_t>(10, t.size())); }

// The length test turns away a date followed by a time. statementDocument relies on this, because
// it compares dates as text and needs them all in the same ten-character shape.
bool isDate(const std::string& t) { return t.size() == 10 && ParseDateTime(t).has_value(); }

// The days are added to the day of the month and the overflow is carried afterwards: 2024-01-20
// plus 15 is January 35, which becomes 2024-02-04. A date that cannot be read gives "", so the
// field prints blank.
std::string addDays(const std::string& date, int64_t days) {
    auto t = ParseDateTime(dateOf(date));
    if (!t) return "";
    t->day += static_cast<int>(days);
    return FormatDate(NormaliseLocal(*t));
}

// The letterhead's text and picture keys, in the order of the Letterhead members.
constexpr SettingKey kLetterheadKeys[] = {kCompanyNameKey,        kCompanyAddressKey,     kCompanyPhoneKey,
                                          kCompanyBankNameKey,    kCompanyBankAccountKey, kCompanyTaxNumberKey,
                                          kCompanyLogoKey,        kCompanySealKey};

// A line without a material name prints under its raw material instead.
std::string lineName(const BOMItem& b) { return b.materialName.empty() ? b.rawMaterial : b.materialName; }

// "按面积 4×2.5m×1件" for a line priced by size, "" for one priced by quantity.
std::string lineSize(const BOMItem& b) {
    const std::string sizes = pricing::SizeText(
        {.pricingMode = b.pricingMode, .width = b.width, .height = b.height, .pieces = b.pieces});
    return sizes.empty() ? "" : std::string(pricing::ModeName(pricing::ParseMode(b.pricingMode))) + " " + sizes;
}

// A bill with a line priced by size prints a size column after 规格 (at `at`), taking its width
// from the name column; a bill priced by quantity alone prints as it always has.
void addSizeColumn(Document& doc, const std::vector<BOMItem>& bom, size_t at) {
    // With no sized line the document is left untouched, widths included.
    if (std::none_of(bom.begin(), bom.end(), [](const BOMItem& b) { return !lineSize(b).empty(); })) return;
    // Columns 1 and 2 are the name and 规格 in both bills that call this. Together they give up 1.4
    // towards the new column's 2.2; on the quotation they go from 2.4 and 1.8 to 1.6 and 1.2.
    doc.columns[1].width -= 0.8;
    doc.columns[2].width -= 0.6;
    doc.columns.insert(doc.columns.begin() + static_cast<std::ptrdiff_t>(at), DocColumn{"尺寸明细", 2.2, "left"});
    // Row i must already hold line i of the bill, so callers fill the rows first. A line priced by
    // quantity gets an empty cell, which keeps its later cells under their own headings.
    for (size_t i = 0; i < bom.size() && i < doc.rows.size(); ++i)
        doc.rows[i].insert(doc.rows[i].begin() + static_cast<std::ptrdiff_t>(at), lineSize(bom[i]));
}

// Writes the layout to path through a temporary file beside it (writeReplacing): on any
// failure the target is left as it was and nothing is left behind.
Result<void> writePdfSafely(const documents::Layout& layout, const std::string& path, const std::string& title) {
    return writeReplacing(fileOps(), path,
                          [&](const std::string& temp) { return documents::writePdf(layout, temp, title); });
}

}  // namespace

// ---- letterhead settings

LetterheadSettings App::readLetterhead() const {
    LetterheadSettings s;
    // Matched by position with kLetterheadKeys, as is the values array in SaveLetterhead. A key
    // added, removed or moved in one of the three must change in the others too, or settings end
    // up under the wrong key.
    std::string* texts[] = {&s.companyName, &s.address,     &s.phone,    &s.bankName,
                            &s.bankAccount, &s.taxNumber,   &s.logoPath, &s.sealPath};
    for (size_t i = 0; i < std::size(kLetterheadKeys); ++i) *texts[i] = store_.GetSetting(kLetterheadKeys[i]);
    s.quoteValidityDays = store_.GetSettingInt(kQuoteValidityDaysKey);
    s.quoteTerms = store_.GetSetting(kQuoteTermsKey);
    return s;
}

Result<LetterheadSettings> App::GetLetterhead() {
    if (auto denied = requireLogin()) return Err(*denied);
    return readLetterhead();
}

// Checks everything before writing anything, then writes the eight letterhead texts, the validity
// days and the terms in one transaction, so a failed save cannot leave a mixture of old and new
// values.
SimpleResult App::SaveLetterhead(LetterheadSettings in) {
    if (auto denied = requireAdmin()) return Fail(*denied);
    if (in.quoteValidityDays < 1 || in.quoteValidityDays > 365) return Fail("报价有效期需在 1-365 天之间");
    // The stored values are needed to tell an unchanged picture path, which the form sends back as
    // it got it, from a newly typed one.
    const LetterheadSettings now = readLetterhead();
    // Images come only from the picker, which copies them into the data folder: a path typed in
    // here may only clear the picture, never point it at some other file.
    if (!in.logoPath.empty() && in.logoPath != now.logoPath) return Fail("标志图片请通过“选择图片”设置");
    if (!in.sealPath.empty() && in.sealPath != now.sealPath) return Fail("印章图片请通过“选择图片”设置");
    // Same order as kLetterheadKeys. The picture paths are not trimmed: they have just been
    // matched character for character with the stored ones.
    const std::string values[] = {Trim(in.companyName), Trim(in.address),   Trim(in.phone), Trim(in.bankName),
                                  Trim(in.bankAccount), Trim(in.taxNumber), in.logoPath,    in.sealPath};
    for (const auto& v : values)
        if (Utf8Length(v) > 200) return Fail("抬头信息每项不超过 200 个字");
    // The terms are stored as typed, without trimming, unlike the letterhead texts.
    if (Utf8Length(in.quoteTerms) > 4000) return Fail("报价条款不超过 4000 个字");
    auto held = lockDb();
    if (!held) return Fail("保存失败：" + held.error());
    {
        Conn& c = *held;
        Transaction tx(c);
        if (!tx.ok()) return Fail("保存失败：" + tx.error());
        // A failed write returns before the commit below, so the writes that came before it do not
        // take effect either.
        for (size_t i = 0; i < std::size(kLetterheadKeys); ++i)
            if (auto r = writeSetting(c, kLetterheadKeys[i].key, values[i]); !r) return Fail("保存失败：" + r.error());
        if (auto r = writeSetting(c, kQuoteValidityDaysKey.key, std::to_string(in.quoteValidityDays)); !r)
            return Fail("保存失败：" + r.error());
        if (auto r = writeSetting(c, kQuoteTermsKey.key, in.quoteTerms); !r) return Fail("保存失败：" + r.error());
        if (auto r = tx.commit(); !r) return Fail("保存失败：" + r.error());
    }
    // Written once the transaction's block has closed, on the connection this method still holds.
    // PickLetterheadImage holds none at that point and so calls audit without one.
    audit(*held, "修改", "更新单据抬头");
    return {true, "抬头设置已保存", 0, ""};
}

// Copies a chosen picture into the data folder's letterhead directory, points the logo or seal
// setting at the copy, and only then removes the picture it replaces. In that order the setting
// does not name a file that is still to be written or already deleted.
SimpleResult App::PickLetterheadImage(std::string which) {
    if (auto denied = requireAdmin()) return Fail(*denied);
    if (which != "logo" && which != "seal") return Fail("图片类型无效");
    ShellPort* sh = shell();
    if (!sh) return Fail("打开文件对话框失败：当前环境无法显示对话框");
    DialogRequest req{DialogRequest::Kind::Open, which == "logo" ? "选择标志图片" : "选择印章图片", "", "",
                      {{"图片文件 (*.png;*.jpg;*.jpeg)", {"*.png", "*.jpg", "*.jpeg"}}}};
    DialogAnswer answer = sh->showDialog(req);
    if (!answer) return Fail("打开文件对话框失败：" + answer.error());
    // Three outcomes: an error is a dialog that could not be shown, an empty answer or empty path
    // means the user cancelled, and anything else is the chosen file.
    if (!*answer || (*answer)->empty()) return Fail("已取消选择");
    const std::string from = **answer;
    // The dialog's filter goes by file name alone, so the file itself is tested before it is
    // copied.
    if (!documents::IsReadableImage(from)) return Fail("无法识别该图片，请选择 PNG 或 JPEG 图片");

    std::error_code ec;
    const fs::path dir = fs::path(store_.dataDir()) / "letterhead";
    // Passing ec keeps a failure here from being thrown out of the method.
    fs::create_directories(dir, ec);
    std::string ext = fs::path(from).extension().string();
    // Lower-cases ASCII letters only, whatever the locale, so "Photo.JPG" is stored as .jpg. A
    // readable picture with some other extension, or none, is stored as .img.
    for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") ext = ".img";
    // A new name each time: a document being printed keeps reading the picture it started with.
    const std::string stem = fmt::format("{}_{}", which, FileStamp());
    // The callback names each attempt: for n = 1 the plain stem, such as logo_<stamp>.png, and for
    // n = 2 the same with _2 before the extension. Two picks with the same stamp therefore do not
    // overwrite each other.
    auto copied = copyIntoNewName(
        fileOps(), from, dir.string(),
        [&](int n) { return n == 1 ? stem + ext : fmt::format("{}_{}{}", stem, n, ext); }, 100);
    if (!copied) {
        const NewCopyFailure& f = copied.error();
        if (f.step == NewCopyFailure::Step::Reading) return Fail("读取图片失败：" + f.why);
        return Fail("复制图片失败：" + (f.step == NewCopyFailure::Step::NamesTaken ? std::string("图片名称已被占用") : f.why));
    }
    const fs::path target = *copied;
    FileOps& ops = fileOps();
    const SettingKey key = which == "logo" ? kCompanyLogoKey : kCompanySealKey;
    // Has to be read before SetSetting replaces it; afterwards the old picture's path would be
    // lost and its file could not be removed.
    const std::string old = store_.GetSetting(key);
    if (auto r = store_.SetSetting(key.key, target.string()); !r) {
        // The setting was not changed, so the new copy is taken away again and the old picture
        // stays in use.
        ops.remove(target.string());
        return Fail("保存失败：" + r.error());
    }
    // Only a picture lying directly in the letterhead directory is deleted. A setting that points
    // elsewhere may name a user's own file, which must stay.
    if (!old.empty() && fs::path(old).parent_path() == dir) ops.remove(old);
    audit("修改", which == "logo" ? "更新单据标志图片" : "更新单据印章图片");
    return {true, "图片已更新", 0, target.string()};
}

// ---- the four documents

namespace {

// Filled by position, so the order must follow Letterhead's members. The validity days and terms
// are not part of it; quoteDocument takes those from the settings itself.
Letterhead letterheadOf(const LetterheadSettings& s) {
    return {s.companyName, s.address, s.phone, s.bankName, s.bankAccount, s.taxNumber, s.logoPath, s.sealPath};
}

}  // namespace

Result<Document> App::quoteDocument(int64_t orderId) {
    const OrderDetail detail = HV_TRY(GetOrder(orderId));
    const OrderRow& o = detail.order;
    // A customer that cannot be read does not stop the quotation: contact and phone print blank,
    // while the name comes from the order row.
    const Customer cust = GetCustomer(o.customerId).value_or(Customer{});
    const LetterheadSettings lh = readLetterhead();
    Document doc;
    doc.kind = "quote";
    doc.title = "报价单";
    doc.number = o.orderNo;
    doc.date = dateOf(o.orderDate);
    doc.letterhead = letterheadOf(lh);
    doc.customerName = o.customerName;
    doc.fields = {{"客户", o.customerName},   {"联系人", cust.contact},          {"联系电话", cust.phone},
                  {"项目名称", o.projectName}, {"订单编号", o.orderNo},          {"报价日期", dateOf(o.orderDate)},
                  {"有效期至", addDays(o.orderDate, lh.quoteValidityDays)}};
    doc.columns = {{"序号", 0.6, "center"}, {"名称", 2.4, "left"},  {"规格", 1.8, "left"},  {"单位", 0.8, "center"},
                   {"数量", 1, "right"},    {"单价（元）", 1.3, "right"}, {"金额（元）", 1.5, "right"}};
    int n = 0;
    for (const BOMItem& b : detail.bom)
        doc.rows.push_back({std::to_string(++n), lineName(b), b.spec, b.unit, qtyText(b.qty), moneyText(b.price),
                            moneyText(b.amount)});
    // Needs the rows above to be complete. Index 3 is the place right after 规格.
    addSizeColumn(doc, detail.bom, 3);
    // The total is the order's own quote amount, not a sum of the printed lines. It is rounded
    // once here, so the figure and the amount in words are made from the same value.
    doc.amount = RoundMoney(o.quoteAmount);
    doc.totals = {{"合计金额（元）", "¥" + moneyText(doc.amount)}};
    doc.amountInWords = AmountInCapitals(doc.amount);
    doc.terms = lh.quoteTerms;
    doc.signatures = {"报价方（盖章）", "客户确认（签字）"};
    doc.seal = true;
    return doc;
}

// Built like the quotation but without any money: the columns stop at the quantity, and no totals,
// amount or terms are set.
Result<Document> App::workOrderDocument(int64_t orderId) {
    const OrderDetail detail = HV_TRY(GetOrder(orderId));
    const OrderRow& o = detail.order;
    const Customer cust = GetCustomer(o.customerId).value_or(Customer{});
    Document doc;
    doc.kind = "workorder";
    doc.title = "施工单";
    doc.number = o.orderNo;
    doc.date = dateOf(o.orderDate);
    doc.letterhead = letterheadOf(readLetterhead());
    doc.customerName = o.customerName;
    doc.fields = {{"订单编号", o.orderNo}, {"客户", o.customerName}, {"联系电话", cust.phone},
                  {"项目名称", o.projectName}, {"工艺", o.craft},     {"尺寸", o.size},
                  {"设计师", o.designer},  {"安装人员", o.installer}};
    // The stage prints only when the order has one, so an order stored before stages prints as
    // it always has.
    if (!o.stage.empty()) doc.fields.push_back({"当前进度", o.stage});
    // Likewise the installation, only for an order that has any of it.
    if (!o.installDate.empty() || !o.installTime.empty() || !o.installAddress.empty() || !o.installNote.empty()) {
        std::string address;
        {
            // The printed address is the one installAddressOf answers, which needs the connection.
            // The block gives the connection back as soon as the address is read.
            auto c = HV_TRY(lockDb());
            address = HV_TRY(installAddressOf(c, orderId));
        }
        doc.fields.insert(doc.fields.end(), {{"安装日期", o.installDate},
                                             {"安装时间", o.installTime},
                                             {"安装地址", address},
                                             {"安装备注", o.installNote}});
    }
    doc.columns = {{"序号", 0.6, "center"}, {"名称", 3, "left"}, {"规格", 2.4, "left"}, {"单位", 0.9, "center"},
                   {"数量", 1.1, "right"}};
    int n = 0;
    for (const BOMItem& b : detail.bom)
        doc.rows.push_back({std::to_string(++n), lineName(b), b.spec, b.unit, qtyText(b.qty)});
    addSizeColumn(doc, detail.bom, 3);
    doc.remark = o.remark;
    doc.signatures = {"制单", "施工负责人"};
    return doc;
}

Result<Document> App::receiptDocument(int64_t paymentId) {
    // Declared outside the block so that the row outlives the hold on the connection, which is
    // released before the letterhead is read.
    std::optional<ReceiptPayment> row;
    {
        auto c = HV_TRY(lockDb());
        row = HV_TRY(readReceiptPayment(c, paymentId));
    }
    // An empty row means there is no such payment; a failed read has already returned its own
    // error through HV_TRY.
    if (!row) return Err("收款记录不存在");
    const PaymentRow& p = row->payment;
    const std::string& receiver = row->receiver;
    Document doc;
    doc.kind = "receipt";
    doc.title = "收据";
    // The receipt number is the payment's id padded to eight digits: 42 prints 00000042. A longer
    // id prints in full.
    doc.number = fmt::format("{:08d}", p.id);
    doc.date = dateOf(p.payDate);
    doc.letterhead = letterheadOf(readLetterhead());
    doc.customerName = p.customerName;
    doc.amount = p.amount;
    doc.amountInWords = AmountInCapitals(p.amount);
    doc.fields = {{"交款单位", p.customerName}, {"订单编号", p.orderNo},  {"项目名称", p.projectName},
                  {"收款金额", "¥" + moneyText(p.amount)}, {"收款方式", p.method}, {"收款日期", dateOf(p.payDate)},
                  {"收款人", receiver}};
    doc.remark = p.remark;
    doc.signatures = {"收款单位（盖章）", "交款人"};
    doc.seal = true;
    doc.counterfoil = true;
    return doc;
}

// Reads all of the customer's orders and payments and sorts them by date into three groups: before
// the range they make up the opening balance, inside it they become entries, after it they are
// left out. The entries then get a running balance, and the orders are aged as of the range's end.
Result<Document> App::statementDocument(int64_t customerId, std::string from, std::string to) {
    const Customer cust = HV_TRY(GetCustomer(customerId));
    to = Trim(to);
    from = Trim(from);
    if (to.empty()) to = Today();
    if (!isDate(to)) return Err("结束日期格式应为 YYYY-MM-DD");
    // The range starts by default on the first of the end date's month: an end of 2024-03-18 gives
    // 2024-03-01. The end date must be settled and checked first, because its first eight
    // characters are used here.
    if (from.empty()) from = to.substr(0, 8) + "01";
    if (!isDate(from)) return Err("开始日期格式应为 YYYY-MM-DD");
    // Comparing as text matches calendar order because both are ten-character YYYY-MM-DD dates.
    if (from > to) return Err("开始日期不能晚于结束日期");

    struct OrderLine {
        int64_t id;
        std::string no, date, project, due;
        int64_t quote;
    };
    struct PayLine {
        int64_t id, orderId;
        std::string no, date, method;
        int64_t amount;
    };
    std::vector<OrderLine> orders;
    std::vector<PayLine> pays;
    AgingEdges edges;
    {
        auto c = HV_TRY(lockDb());
        edges = readAgingEdges(c);
        // Dates are cut to ten characters because they are compared as text with the range. Uncut,
        // "2024-03-31 18:00" would sort after "2024-03-31" and drop out of a range ending that
        // day.
        for (const LedgerOrder& o : HV_TRY(listLedgerOrders(c, customerId)))
            orders.push_back({o.id, o.orderNo, dateOf(o.orderDate), o.projectName, dateOf(o.dueDate), toCents(o.quote)});
        for (const LedgerPayment& p : HV_TRY(listLedgerPayments(c, customerId)))
            pays.push_back({p.id, p.orderId, p.orderNo, dateOf(p.payDate), p.method, toCents(p.amount)});
    }

    // Everything in whole cents, so opening + orders − payments = closing exactly.
    int64_t opening = 0, debit = 0, credit = 0;
    // The date, order and id members are the sort key. The cents are signed, positive for an order
    // and negative for a payment, so the running balance simply adds them. The balance inside e
    // stays 0 until that pass.
    struct Entry {
        std::string date;
        int order;  // 0: order, 1: payment (orders first on the same day)
        int64_t id;
        StatementEntry e;
        int64_t cents;
    };
    std::vector<Entry> entries;
    for (const auto& o : orders) {
        // A blank date sorts before any real one, so an undated order counts towards the opening
        // balance.
        if (o.date < from) addCents(opening, o.quote);
        else if (o.date <= to) {
            addCents(debit, o.quote);
            entries.push_back({o.date, 0, o.id, {o.date, "订单", o.no, o.project, fromCents(o.quote), 0, 0}, o.quote});
        }
    }
    for (const auto& p : pays) {
        // Earlier payments lower the opening balance, which goes below zero when the customer had
        // paid more than was ordered by then.
        if (p.date < from) addCents(opening, -p.amount);
        else if (p.date <= to) {
            addCents(credit, p.amount);
            entries.push_back({p.date, 1, p.id, {p.date, "收款", p.no, p.method, 0, fromCents(p.amount), 0}, -p.amount});
        }
    }
    // The id settles ties within one day and kind, so the same rows print in the same sequence
    // each time.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.date, a.order, a.id) < std::tie(b.date, b.order, b.id);
    });
    StatementSummary sum;
    sum.from = from;
    sum.to = to;
    sum.openingBalance = fromCents(opening);
    sum.totalDebit = fromCents(debit);
    sum.totalCredit = fromCents(credit);
    // Worked out from the totals rather than taken from the last entry, so a range without entries
    // closes at its opening balance.
    int64_t closing = opening;
    addCents(closing, debit);
    addCents(closing, -credit);
    sum.closingBalance = fromCents(closing);
    // Example: opening 1,000.00, then on one day an order of 200.00 and a payment of 400.00. The
    // lines show 1,200.00 and 800.00, and 800.00 is also opening + debit - credit. This must run
    // after the sort, since each balance depends on the lines before it.
    int64_t running = opening;
    for (auto& e : entries) {
        addCents(running, e.cents);
        e.e.balance = fromCents(running);
        sum.entries.push_back(e.e);
    }

    // Aging as of the range's end: each order's amount still open on that day (its quote if
    // dated by then, less its payments made by then), by days past its due date, or past its
    // order date when it has none, on the same bucket edges as the aging report. The buckets add
    // up to the closing balance.
    const std::vector<std::string> labels = agingLabels(edges);
    int64_t bucket[kAgingBuckets] = {};
    std::map<int64_t, int64_t> paidBy;
    for (const auto& p : pays)
        if (p.date <= to) addCents(paidBy[p.orderId], p.amount);
    for (const auto& o : orders) {
        // An order dated after the range's end counts as 0, yet its payments made by then still
        // come off: a 300.00 deposit on March 28 for an April order leaves -300.00 at March 31.
        // The payment is in the closing balance, so it has to be in a bucket too.
        int64_t open = o.date <= to ? o.quote : 0;
        addCents(open, -paidBy[o.id]);
        // Only exact zeros are skipped. A negative amount, from an overpaid order or an early
        // deposit, stays in and lowers its bucket.
        if (open == 0) continue;
        addCents(bucket[agingBucket(agingDaysPast(o.date, o.due, to), edges)], open);
    }
    for (int k = 0; k < kAgingBuckets; ++k) sum.aging.push_back({labels[k], fromCents(bucket[k])});

    Document doc;
    doc.kind = "statement";
    doc.title = "对账单";
    doc.date = to;
    doc.letterhead = letterheadOf(readLetterhead());
    doc.customerName = cust.name;
    doc.fields = {{"客户", cust.name},      {"联系人", cust.contact}, {"联系电话", cust.phone},
                  {"对账期间", from + " 至 " + to}, {"期初余额", "¥" + moneyText(sum.openingBalance)}};
    doc.columns = {{"日期", 1.2, "center"}, {"摘要", 0.8, "center"}, {"订单编号", 1.7, "left"}, {"说明", 2.2, "left"},
                   {"应收（元）", 1.3, "right"}, {"已收（元）", 1.3, "right"}, {"余额（元）", 1.4, "right"}};
    // The opening balance gets a printed row of its own, dated at the start of the range; it is
    // not among sum.entries.
    doc.rows.push_back({from, "期初余额", "", "", "", "", moneyText(sum.openingBalance)});
    // An order quoted at zero still prints 0.00 under 应收, while a payment leaves that cell blank,
    // hence the test on the kind as well as the amount.
    for (const auto& e : sum.entries)
        doc.rows.push_back({e.date, e.kind, e.orderNo, e.text, e.debit != 0 || e.kind == "订单" ? moneyText(e.debit) : "",
                            e.kind == "收款" ? moneyText(e.credit) : "", moneyText(e.balance)});
    doc.totals = {{"本期应收合计（元）", moneyText(sum.totalDebit)},
                  {"本期收款合计（元）", moneyText(sum.totalCredit)},
                  {"期末余额（元）", "¥" + moneyText(sum.closingBalance)}};
    doc.amount = sum.closingBalance;
    doc.amountInWords = AmountInCapitals(sum.closingBalance);
    doc.signatures = {"对账单位（盖章）", "客户确认（签章）"};
    // Comes last because the move empties sum, which the rows, totals and amount in words above
    // still read.
    doc.statement = std::move(sum);
    return doc;
}

// The single way in for export, printing and preview, so all three show the same content behind
// the same login check. Quotation and work order use args.orderId, the receipt paymentId, and the
// statement customerId with from and to.
Result<Document> App::GetDocument(std::string kind, DocumentArgs args) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (kind == "quote") return quoteDocument(args.orderId);
    if (kind == "workorder") return workOrderDocument(args.orderId);
    if (kind == "receipt") return receiptDocument(args.paymentId);
    if (kind == "statement") return statementDocument(args.customerId, args.from, args.to);
    return Err("单据类型无效：" + kind);
}

// Title, customer and today's date, not the document's own, as in 报价单_客户甲_20240318.pdf. Without a
// customer name that part is left out.
std::string App::documentFileName(const Document& doc) {
    std::string base = doc.title;
    if (!doc.customerName.empty()) base += "_" + doc.customerName;
    std::string stamp = Today();
    stamp.erase(std::remove(stamp.begin(), stamp.end(), '-'), stamp.end());
    base += "_" + stamp;
    // A slash in a customer's name would otherwise be taken as a folder: "A/B" becomes "A_B".
    std::replace(base.begin(), base.end(), '/', '_');
    std::replace(base.begin(), base.end(), '\\', '_');
    return base + ".pdf";
}

SimpleResult App::ExportDocumentPdf(std::string kind, DocumentArgs args) {
    // The document is built before the user is asked for a path, so an order or payment that
    // cannot be read is reported without a dialog.
    auto doc = GetDocument(kind, args);
    if (!doc) return Fail(doc.error());
    auto chosen = askSavePath(
        {DialogRequest::Kind::Save, "导出 PDF", documentFileName(*doc), "", {{"PDF 文件 (*.pdf)", {"*.pdf"}}}}, ".pdf");
    // The error is already a complete SimpleResult and is passed on unchanged, not wrapped in Fail
    // like the others.
    if (!chosen) return chosen.error();
    const std::string& path = *chosen;
    const documents::Layout layout = documents::Layout::build(*doc);
    if (auto w = writePdfSafely(layout, path, doc->title); !w) return Fail("保存文件失败：" + w.error());
    audit("导出", "导出 PDF：" + path);
    return {true, "导出成功", 0, path};
}

SimpleResult App::PrintDocument(std::string kind, DocumentArgs args) {
    auto doc = GetDocument(kind, args);
    if (!doc) return Fail(doc.error());
    ShellPort* sh = shell();
    if (!sh) return Fail("打印失败：当前环境无法打印");
    const documents::Layout layout = documents::Layout::build(*doc);
    // The callback captures its own copy of the layout, so drawing a page does not depend on this
    // function's local variable.
    PrintJob job{doc->title + (doc->number.empty() ? "" : " " + doc->number), kind, layout.pageCount(),
                 [layout](cairo_t* cr, int page) { layout.drawPage(cr, page); }};
    auto printed = sh->printDocument(job);
    if (!printed) return Fail("打印失败：" + printed.error());
    // A successful answer holding false means the user cancelled, which is worded differently from
    // a failed print.
    if (!*printed) return Fail("已取消打印");
    return {true, "已发送到打印机", 0, ""};
}

Result<DocumentPreview> App::PreviewDocument(std::string kind, DocumentArgs args) {
    DocumentPreview out;
    out.document = HV_TRY(GetDocument(kind, args));
    const documents::Layout layout = documents::Layout::build(out.document);
    // Each page becomes a PNG inside a data URI, in page order. If one page cannot be drawn the
    // whole preview fails, rather than showing a document with a page missing.
    for (int i = 0; i < layout.pageCount(); ++i) {
        const std::string png = HV_TRY(documents::pagePng(layout, i, 110));
        // GLib allocates this text and leaves it to the caller; it is copied into the page string
        // before g_free releases it.
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
        out.pages.push_back(std::string("data:image/png;base64,") + b64);
        g_free(b64);
    }
    out.pageWidth = documents::kPageWidthMm;
    out.pageHeight = documents::kPageHeightMm;
    return out;
}

}  // namespace hv
