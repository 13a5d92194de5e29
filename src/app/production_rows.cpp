/*
 * Runs the SQL behind an order's production life: its current stage, the history of stages,
 * proofs, attachments, and the board that groups orders by stage. Fixed column layouts supply both
 * the SELECT lists and the mapping into records, while the writing functions run plain statements
 * and leave the transaction to their caller. readBoard turns the filter into one condition text
 * with matching values, then reads stage by stage, or through keywordColumns when a keyword is
 * given; both paths put the earliest due date first and undated orders last. When an order is
 * deleted, attachmentFilesOf has to run before deleteProductionRows, because the names
 * removeAttachmentFiles needs are gone with the rows.
 */
#include "app/production_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "app/attachment_files.h"
#include "app/order_queries.h"
#include "app/rows.h"
#include "core/text.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace hv {

namespace {

// A board column shows this many cards at most; its count is always the whole number.
constexpr int64_t kBoardCardLimit = 200;

// Each pair is a record field and its SQL expression. RowLayout checks the field names as these
// constants are built at program start, so a misspelt one aborts at once. The order of the pairs
// is free, since the layout looks up each field's column by name.
const RowLayout<StageEntry> kStageColumns = {
    {"id", "id"}, {"orderId", "order_id"}, {"stage", "stage"}, {"note", "note"}, {"operator", "operator"},
    {"createdAt", "created_at"},
};

const RowLayout<ProofConfirmation> kProofColumns = {
    {"id", "id"},           {"orderId", "order_id"},       {"confirmedBy", "confirmed_by"},
    {"note", "note"},       {"createdBy", "created_by"},   {"createdAt", "created_at"},
};

// OrderAttachment's url and image have no column here; finishAttachment derives them, so each read
// through this layout has to pass it.
const RowLayout<OrderAttachment> kAttachmentColumns = {
    {"id", "id"},
    {"orderId", "order_id"},
    {"kind", "kind"},
    {"fileName", "file_name"},
    {"originalName", "original_name"},
    {"createdBy", "created_by"},
    {"createdAt", "created_at"},
};

// Needs fileName already filled, which holds because forEachRow calls it after the layout has read
// the row.
void finishAttachment(const Stmt&, OrderAttachment& a) {
    a.url = attachmentUrl(a.fileName);
    a.image = attachmentMime(a.fileName).starts_with("image/");
}

// The expressions carry the aliases o and c, so a query using this layout must name orders o and
// join customers c. The COALESCE gives an order without a customer row an empty name instead of
// NULL. The card's overdue flag has no column and is computed by readBoard's finishCard.
const RowLayout<BoardCard> kCardColumns = {
    {"id", "o.id"},
    {"orderNo", "o.order_no"},
    {"customerName", "COALESCE(c.name,'')"},
    {"projectName", "o.project_name"},
    {"dueDate", "o.due_date"},
    {"designer", "o.designer"},
    {"installer", "o.installer"},
    {"installDate", "o.install_date"},
    {"stage", "o.stage"},
};

// Checks the shape only, not the calendar: "2024-13-45" passes, while "2024-1-05" fails because it
// has nine characters. The fixed width is what lets dates be compared as text.
bool isPlainDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
    return true;
}

// A stored list is used only when it is an array of at least two distinct, non-empty texts.
std::optional<std::vector<std::string>> decodeStages(const std::string& value) {
    if (value.empty()) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested on the
    // next line, instead of throwing.
    json j = json::parse(value, nullptr, false);
    if (j.is_discarded() || !j.is_array() || j.size() < 2) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : j) {
        if (!e.is_string() || e.get<std::string>().empty()) return std::nullopt;
        std::string s = e.get<std::string>();
        // One repeated name refuses the whole list: stageIndex answers the first match, so a
        // second stage of the same name could never be found.
        if (std::find(out.begin(), out.end(), s) != out.end()) return std::nullopt;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference may be
// kept.
const std::vector<std::string>& defaultStages() {
    static const std::vector<std::string> stages = {"接单", "设计", "待客户确认", "制作", "待安装", "已完工"};
    return stages;
}

std::vector<std::string> readStages(Conn& c) {
    // A stored list is taken whole or not at all; one bad entry brings back the full default list,
    // never a mixture.
    if (auto stored = decodeStages(readSetting(c, kProductionStagesKey))) return *stored;
    return defaultStages();
}

// Exactly "1" turns the rule on; any other text, including an empty one, leaves it off.
bool readProofRequired(Conn& c) { return readSetting(c, kProofRequiredKey) == "1"; }

int stageIndex(const std::vector<std::string>& stages, const std::string& stage) {
    auto it = std::find(stages.begin(), stages.end(), stage);
    return it == stages.end() ? -1 : static_cast<int>(it - stages.begin());
}

// With the default list the answer is 3, the place of "制作". A list of "接单", "待客户确认", "打包" has no
// "制作", so the answer is 1 + 1 = 2. When "待客户确认" is the last stage there is nothing after it to
// gate, and the answer is -1.
int gatedStageIndex(const std::vector<std::string>& stages) {
    if (int i = stageIndex(stages, "制作"); i >= 0) return i;
    if (int i = stageIndex(stages, "待客户确认"); i >= 0 && i + 1 < static_cast<int>(stages.size())) return i + 1;
    return -1;
}

Result<std::optional<OrderStageRow>> readOrderStage(Conn& c, int64_t orderId) {
    Stmt s = c.query("SELECT order_no, stage FROM orders WHERE id = ?", orderId);
    std::optional<OrderStageRow> out;
    if (s.step()) out = OrderStageRow{s.text(0), s.text(1)};
    // step() is false both for a missing order and for a failed read; only this check tells them
    // apart, so an error is not taken for "no such order".
    if (!s.ok()) return Err(s.error());
    return out;
}

Result<void> addStageEntry(Conn& c, int64_t orderId, const std::string& stage, const std::string& note,
                           const std::string& who, const std::string& now) {
    if (auto r = c.exec("INSERT INTO order_stages(order_id, stage, note, operator, created_at) VALUES(?,?,?,?,?)",
                        orderId, stage, note, who, now);
        !r)
        return Err(r.error());
    return {};
}

Result<void> moveOrderStage(Conn& c, int64_t orderId, const std::string& stage, const std::string& note,
                            const std::string& who, const std::string& now) {
    // The order gets a stamp moved past its current updated_at, so an editor holding the older
    // stamp is refused by a conditional save. The history row below keeps the plain `now`.
    const std::string stamp = HV_TRY(movedStamp(c, "orders", orderId, now));
    if (auto r = c.exec("UPDATE orders SET stage = ?, updated_at = ? WHERE id = ?", stage, stamp, orderId); !r)
        return Err(r.error());
    // If this insert fails, the stage has already been updated, and only the caller's rollback
    // keeps order and history in step.
    return addStageEntry(c, orderId, stage, note, who, now);
}

Result<std::vector<StageEntry>> listStageEntries(Conn& c, int64_t orderId) {
    // The text is joined once, on the first call. Sorting by id rather than created_at keeps
    // entries with equal times in a fixed order.
    static const std::string sql =
        "SELECT " + kStageColumns.select() + " FROM order_stages WHERE order_id = ? ORDER BY id";
    Stmt s = c.query(sql, orderId);
    return readRows(s, kStageColumns);
}

Result<int64_t> countOrdersAtStage(Conn& c, const std::string& stage) {
    auto n = HV_TRY(c.queryInt("SELECT COUNT(1) FROM orders WHERE stage = ?", stage));
    return n.value_or(0);
}

Result<bool> hasProof(Conn& c, int64_t orderId) {
    auto n = HV_TRY(c.queryInt("SELECT COUNT(1) FROM order_proofs WHERE order_id = ?", orderId));
    return n.value_or(0) > 0;
}

Result<std::vector<ProofConfirmation>> listProofs(Conn& c, int64_t orderId) {
    static const std::string sql =
        "SELECT " + kProofColumns.select() + " FROM order_proofs WHERE order_id = ? ORDER BY id";
    Stmt s = c.query(sql, orderId);
    return readRows(s, kProofColumns);
}

Result<std::vector<OrderAttachment>> listAttachments(Conn& c, int64_t orderId) {
    static const std::string sql =
        "SELECT " + kAttachmentColumns.select() + " FROM order_attachments WHERE order_id = ? ORDER BY id";
    Stmt s = c.query(sql, orderId);
    return readRows(s, kAttachmentColumns, finishAttachment);
}

Result<std::optional<OrderAttachment>> readAttachmentRow(Conn& c, int64_t id) {
    static const std::string sql = "SELECT " + kAttachmentColumns.select() + " FROM order_attachments WHERE id = ?";
    Stmt s = c.query(sql, id);
    return readFirst(s, kAttachmentColumns, finishAttachment);
}

// Reads the names only and touches no file.
Result<std::vector<std::string>> attachmentFilesOf(Conn& c, int64_t orderId) {
    Stmt s = c.query("SELECT file_name FROM order_attachments WHERE order_id = ?", orderId);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    if (!s.ok()) return Err(s.error());
    return out;
}

Result<void> deleteProductionRows(Conn& c, int64_t orderId) {
    for (const char* sql : {"DELETE FROM order_stages WHERE order_id = ?", "DELETE FROM order_proofs WHERE order_id = ?",
                            "DELETE FROM order_attachments WHERE order_id = ?"}) {
        // Stops at the first failure with the earlier deletes already done, so the caller must
        // roll back. The row in orders itself is not touched here.
        if (auto r = c.exec(sql, orderId); !r) return Err(r.error());
    }
    return {};
}

namespace {

// An order a keyword matched, where it stands on the board.
struct BoardMatch {
    int64_t id;
    std::string dueDate;
};

// The board's order: earliest due date first, the orders without one last, ties by id.
bool boardOrder(const BoardMatch& a, const BoardMatch& b) {
    // When just one date is empty, `a` goes first exactly if `b` is the empty one; without this,
    // empty text would sort before every date. Two undated orders fall through to the tie on id.
    if (a.dueDate.empty() != b.dueDate.empty()) return b.dueDate.empty();
    return std::tie(a.dueDate, a.id) < std::tie(b.dueDate, b.id);
}

// The columns under a keyword. Counting them exactly means matching every order of the board's
// stages, so one statement matches them all, reading the keyword index alone (stage, number,
// project, customer, due date) rather than every order's row; only the cards shown are read
// whole, by id. `where` and `args` are the filter's conditions on `o` and their values.
template <class Finish>
Result<std::vector<BoardColumn>> keywordColumns(Conn& c, const std::vector<std::string>& boardStages,
                                                const std::string& where, const std::vector<std::string>& args,
                                                Finish&& finishCard) {
    std::vector<BoardColumn> columns;
    if (boardStages.empty()) return columns;
    std::string marks;
    // One placeholder per stage: three stages give "?, ?, ?".
    for (size_t i = 0; i < boardStages.size(); ++i) marks += i ? ", ?" : "?";
    Stmt s = c.query(fmt::format("SELECT o.stage, o.id, o.due_date FROM orders o WHERE o.stage IN ({}){}", marks, where));
    // Placeholders count in text order, stages first and the filter's values after them: with six
    // stages the first filter value is number 7.
    int bind = 1;
    for (const auto& stage : boardStages) s.bindOne(bind++, stage);
    for (const auto& a : args) s.bindOne(bind++, a);
    std::map<std::string, std::vector<BoardMatch>> matches;
    while (s.step()) matches[s.text(0)].push_back({s.i64(1), s.text(2)});
    if (!s.ok()) return Err(s.error());

    for (const auto& stage : boardStages) {
        BoardColumn col;
        col.stage = stage;
        // The lookup creates an empty list for a stage without matches, so its column still
        // appears, with count 0.
        std::vector<BoardMatch>& found = matches[stage];
        // Must be taken before the resize below: 350 matches give a count of 350 and 200 cards.
        col.count = static_cast<int64_t>(found.size());
        const size_t shown = std::min(found.size(), static_cast<size_t>(kBoardCardLimit));
        // Only the cards to be shown are put in order; the remainder is cut off next, so sorting
        // it would be wasted.
        std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(shown), found.end(), boardOrder);
        found.resize(shown);
        if (shown > 0) {
            std::string ids;
            for (size_t i = 0; i < shown; ++i) ids += i ? ", ?" : "?";
            // The filter is not repeated, since these ids have already passed it.
            Stmt cs = c.query(fmt::format("SELECT {} FROM orders o LEFT JOIN customers c ON c.id = o.customer_id "
                                          "WHERE o.id IN ({})",
                                          kCardColumns.select(), ids));
            for (size_t i = 0; i < shown; ++i) cs.bindOne(static_cast<int>(i) + 1, found[i].id);
            auto read = HV_TRY(readRows(cs, kCardColumns, finishCard));
            // IN returns rows in no promised order, so each id's place in the sorted matches is
            // noted and the cards are sorted back into it. at() finds each card because only these
            // ids were asked for.
            std::map<int64_t, size_t> place;
            for (size_t i = 0; i < shown; ++i) place[found[i].id] = i;
            std::sort(read.begin(), read.end(),
                      [&](const BoardCard& a, const BoardCard& b) { return place.at(a.id) < place.at(b.id); });
            col.cards = std::move(read);
        }
        columns.push_back(std::move(col));
    }
    return columns;
}

}  // namespace

Result<ProductionBoard> readBoard(Conn& c, const std::vector<std::string>& boardStages, const BoardFilter& f,
                                  const std::string& today) {
    // Ends in the stage condition, so the stage is placeholder 1 and the filter's conditions can
    // be appended, each starting with AND.
    constexpr std::string_view kFrom = " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id WHERE o.stage = ?";
    std::string where;
    std::vector<std::string> args;
    // `where` and `args` must grow together, one value per "?" and in the same order, because the
    // values are bound by position.
    if (!f.designer.empty()) where += " AND o.designer = ?", args.push_back(f.designer);
    if (!f.installer.empty()) where += " AND o.installer = ?", args.push_back(f.installer);
    const std::string keyword = Trim(f.keyword);
    if (!keyword.empty()) {
        // The customers matching are found once, not joined to every order.
        where += " AND (o.order_no LIKE ? OR o.project_name LIKE ? OR o.customer_id IN (SELECT id FROM customers "
                 "WHERE name LIKE ?))";
        const std::string like = "%" + keyword + "%";
        // Three copies for the three LIKE placeholders; a designer plus a keyword makes four
        // values in all.
        args.insert(args.end(), {like, like, like});
    }
    // The count needs no customer's row: without a filter it is read from the stage index alone.
    const std::string countSql = fmt::format("SELECT COUNT(1) FROM orders o WHERE o.stage = ?{}", where);
    // Earliest due date first, then the orders without one: two walks of the (stage, due date)
    // index, each stopping at the cards it needs.
    const std::string datedSql = fmt::format("SELECT {}{}{} AND o.due_date <> '' ORDER BY o.due_date, o.id LIMIT ?",
                                             kCardColumns.select(), kFrom, where);
    const std::string undatedSql = fmt::format("SELECT {}{}{} AND o.due_date = '' ORDER BY o.id LIMIT ?",
                                               kCardColumns.select(), kFrom, where);
    // An order due today is not overdue: with today "2024-06-10", "2024-06-09" is and "2024-06-10"
    // is not. An empty or oddly shaped date never counts as overdue. `today` must have the same
    // YYYY-MM-DD form for the text comparison to hold.
    auto finishCard = [&](const Stmt&, BoardCard& card) {
        card.overdue = isPlainDate(card.dueDate) && card.dueDate < today;
    };
    // Binds the stage as 1, the filter's values from 2, and the limit last; with only a designer
    // set, the limit is number 3.
    auto cards = [&](const std::string& sql, const std::string& stage, int64_t limit) -> Result<std::vector<BoardCard>> {
        Stmt s = c.query(sql, stage);
        int i = 2;
        for (const auto& a : args) s.bindOne(i++, a);
        s.bindOne(i, limit);
        return readRows(s, kCardColumns, finishCard);
    };

    ProductionBoard board;
    // The pattern starts with "%", so an index cannot narrow the search; counting and listing
    // stage by stage would repeat the matching, which keywordColumns does once for the whole
    // board.
    if (!keyword.empty()) {
        board.columns = HV_TRY(keywordColumns(c, boardStages, where, args, finishCard));
    } else {
        for (const auto& stage : boardStages) {
            BoardColumn col;
            col.stage = stage;
            Stmt n = c.query(countSql, stage);
            for (size_t i = 0; i < args.size(); ++i) n.bindOne(static_cast<int>(i) + 2, args[i]);
            if (n.step()) col.count = n.i64(0);
            if (!n.ok()) return Err(n.error());
            col.cards = HV_TRY(cards(datedSql, stage, kBoardCardLimit));
            // Undated orders are read only if there is room and the count says more exist. With
            // 230 orders of which 150 are dated, the second read asks for 200 - 150 = 50; with 150
            // orders, all dated, it is skipped.
            if (static_cast<int64_t>(col.cards.size()) < kBoardCardLimit && static_cast<int64_t>(col.cards.size()) < col.count) {
                auto rest = HV_TRY(cards(undatedSql, stage, kBoardCardLimit - static_cast<int64_t>(col.cards.size())));
                col.cards.insert(col.cards.end(), rest.begin(), rest.end());
            }
            board.columns.push_back(std::move(col));
        }
    }
    // The filter's choices: every name on the board's orders, whatever the filter, found by
    // stepping from name to name along the (stage, name) indexes instead of reading every order.
    constexpr int kMaxChoices = 500;
    for (auto [column, out] : {std::pair{"designer", &board.designers}, std::pair{"installer", &board.installers}}) {
        // The column name is one of the two constants above, never input.
        const std::string next = fmt::format("SELECT MIN({0}) FROM orders WHERE stage = ? AND {0} > ?", column);
        std::set<std::string> names;
        for (const auto& stage : boardStages) {
            std::string last;
            // The cap holds for each stage and column separately, so the merged list may be longer
            // than 500.
            for (int n = 0; n < kMaxChoices; ++n) {
                auto name = HV_TRY(c.queryText(next, stage, last));
                if (!name) break;
                // The set drops names met in several stages and leaves the choices sorted.
                names.insert(*name);
                last = std::move(*name);
            }
        }
        out->assign(names.begin(), names.end());
    }
    return board;
}

void removeAttachmentFiles(const std::string& dir, const std::vector<std::string>& names) {
    if (names.empty()) return;
    // Names are resolved against this open folder, not a path rebuilt for each file. If the folder
    // cannot be opened, nothing is removed.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    for (const auto& name : names) {
        // Our own names are plain; anything else in a row is never followed out of the folder.
        if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string::npos) continue;
        (void)::unlinkat(dirFd, name.c_str(), 0);
    }
    ::close(dirFd);
}

}  // namespace hv
