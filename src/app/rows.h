// Rows read and written from the record declarations. A record's fields are read from a
// statement's columns in the order its HV_RECORD lists them, so a table's SELECT list is written
// in that order once, next to the area's statements; a save writes one table of columns, each
// with the value it takes, from which both the INSERT and the UPDATE texts and their bindings
// come. A new field is then one entry in each list, never a renumbering.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/result.h"
#include "app/stale_edit.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// A column list naming a field the record does not have is a fault of the program itself.
[[noreturn]] void unknownField(const char* field);

// One column of a read: the record field it fills (its JSON key) and the SELECT expression.
struct ReadColumn {
    const char* field;
    const char* expr;
};

// A table's read: the columns in SELECT order, each naming the field of T it fills. Fields
// without a column are derived: the reader computes them from the others afterwards.
template <class T>
class RowLayout {
public:
    RowLayout(std::initializer_list<ReadColumn> cols) : cols_(cols) {
        T probe{};
        std::vector<bool> used(cols_.size(), false);
        RecordTraits<T>::visit(probe, [&](const char* key, auto&) {
            int col = -1;
            for (size_t i = 0; i < cols_.size(); ++i)
                if (std::string_view(cols_[i].field) == key) col = static_cast<int>(i), used[i] = true;
            column_.push_back(col);
        });
        for (size_t i = 0; i < cols_.size(); ++i)
            if (!used[i]) unknownField(cols_[i].field);
    }

    int columns() const { return static_cast<int>(cols_.size()); }

    // The SELECT list: the expressions joined by ", ", each after `prefix` (a table alias).
    std::string select(std::string_view prefix = "") const {
        std::string out;
        for (const auto& c : cols_) {
            if (!out.empty()) out += ", ";
            out.append(prefix).append(c.expr);
        }
        return out;
    }

    void read(const Stmt& s, T& out) const {
        size_t field = 0;
        RecordTraits<T>::visit(out, [&](const char*, auto& v) {
            const int col = column_[field++];
            if (col >= 0) readValue(s, col, v);
        });
    }

private:
    template <class V>
    static void readValue(const Stmt& s, int col, V& v) {
        if constexpr (std::is_same_v<V, std::string>) v = s.text(col);
        else if constexpr (std::is_same_v<V, bool>) v = s.i64(col) != 0;
        else if constexpr (std::is_integral_v<V>) v = static_cast<V>(s.i64(col));
        else if constexpr (std::is_floating_point_v<V>) v = s.dbl(col);
        else static_assert(sizeof(V) == 0, "a field without a column form");
    }
    std::vector<ReadColumn> cols_;
    std::vector<int> column_;  // per field in record order: its column, or -1 when derived
};

// Takes one row of a listing read row by row; a failure stops the reading.
template <class T>
using RowVisitor = std::function<Result<void>(T&)>;

// A list of every row a row-by-row listing visits.
template <class T, class ForEach>
Result<std::vector<T>> collectRows(ForEach&& forEach) {
    std::vector<T> rows;
    if (auto r = forEach([&](T& row) -> Result<void> {
            rows.push_back(std::move(row));
            return {};
        });
        !r)
        return std::unexpected(r.error());
    return rows;
}

// Every row of the statement as T, each passed through `finish` (rounding, computed fields) and
// then to `visit` (T&, answering Result<void>) before the next is read, so no list is held. Stops
// at the first failure of `visit` and answers it; the statement's error, or a statement with
// fewer columns than the layout, is an error.
template <class T, class Finish, class Visit>
Result<void> forEachRow(Stmt& s, const RowLayout<T>& layout, Finish&& finish, Visit&& visit) {
    if (s.ok() && s.columns() < layout.columns()) return Err("内部错误：查询列数与记录字段不符");
    while (s.step()) {
        T r{};
        layout.read(s, r);
        finish(s, r);
        if (Result<void> v = visit(r); !v) return v;
    }
    if (!s.ok()) return Err(s.error());
    return {};
}

// Every row of the statement as T, in a list (see forEachRow).
template <class T, class Finish>
Result<std::vector<T>> readRows(Stmt& s, const RowLayout<T>& layout, Finish&& finish) {
    return collectRows<T>([&](auto&& visit) { return forEachRow(s, layout, finish, visit); });
}

template <class T>
Result<std::vector<T>> readRows(Stmt& s, const RowLayout<T>& layout) {
    return readRows(s, layout, [](const Stmt&, T&) {});
}

// The first row as T, or nullopt when there is none.
template <class T, class Finish>
Result<std::optional<T>> readFirst(Stmt& s, const RowLayout<T>& layout, Finish&& finish) {
    auto rows = HV_TRY(readRows(s, layout, finish));
    if (rows.empty()) return std::optional<T>();
    return std::optional<T>(std::move(rows.front()));
}

template <class T>
Result<std::optional<T>> readFirst(Stmt& s, const RowLayout<T>& layout) {
    return readFirst(s, layout, [](const Stmt&, T&) {});
}

// ---- writing

using BoundValue = std::variant<int64_t, double, std::string_view>;

// Which of the two save statements writes a column.
enum class Writes { Both, InsertOnly };

// One stored column of a save: its name and the value it takes from the save `S`.
template <class S>
struct WriteColumn {
    const char* name;
    BoundValue (*value)(const S&);
    Writes writes = Writes::Both;
};

// "INSERT INTO table(a, b) VALUES(?,?)" over every column.
template <class S>
std::string insertSql(std::string_view table, std::span<const WriteColumn<S>> cols) {
    std::string names, marks;
    for (const auto& c : cols) {
        if (!names.empty()) names += ", ", marks += ",";
        names += c.name;
        marks += "?";
    }
    return std::string("INSERT INTO ").append(table).append("(").append(names).append(") VALUES(").append(marks) +
           ")";
}

// "UPDATE table SET a=?, b=? WHERE id=?" over the columns an update writes.
template <class S>
std::string updateSql(std::string_view table, std::span<const WriteColumn<S>> cols) {
    std::string sets;
    for (const auto& c : cols) {
        if (c.writes != Writes::Both) continue;
        if (!sets.empty()) sets += ", ";
        sets.append(c.name).append("=?");
    }
    return std::string("UPDATE ").append(table).append(" SET ").append(sets) + " WHERE id=?";
}

// Binds the columns' values from `save` (an update: only those it writes); answers the next
// placeholder's number. REQUIRES: `save` outlives the statement's next step().
template <class S>
int bindWrite(Stmt& s, std::span<const WriteColumn<S>> cols, const S& save, bool update) {
    int i = 1;
    for (const auto& c : cols) {
        if (update && c.writes != Writes::Both) continue;
        std::visit([&](const auto& v) { s.bindOne(i, v); }, c.value(save));
        ++i;
    }
    return i;
}

// Runs the INSERT of a save; answers the new row's id.
template <class S>
Result<int64_t> insertRow(Conn& c, const std::string& sql, std::span<const WriteColumn<S>> cols, const S& save,
                          bool* duplicate = nullptr) {
    Stmt s = c.query(sql);
    bindWrite(s, cols, save, false);
    if (!s.run()) {
        if (duplicate) *duplicate = s.isUniqueViolation();
        return Err(s.error());
    }
    return c.lastInsertId();
}

// Runs the UPDATE of a save on row `id`; answers the number of rows changed (0: no such row).
template <class S>
Result<int64_t> updateRow(Conn& c, const std::string& sql, std::span<const WriteColumn<S>> cols, const S& save,
                          int64_t id, bool* duplicate = nullptr) {
    Stmt s = c.query(sql);
    s.bindOne(bindWrite(s, cols, save, true), id);
    if (!s.run()) {
        if (duplicate) *duplicate = s.isUniqueViolation();
        return Err(s.error());
    }
    return c.changes();
}

// A table's two save statements, built once from its write columns.
template <class S>
class TableWrites {
public:
    TableWrites(std::string_view table, std::span<const WriteColumn<S>> cols)
        : cols_(cols), table_(table), insert_(insertSql<S>(table, cols)), update_(updateSql<S>(table, cols)) {
        int at = 0;
        for (size_t i = 0; i < cols_.size(); ++i) {
            if (cols_[i].writes != Writes::Both) continue;
            ++at;
            if (std::string_view(cols_[i].name) == "updated_at") stampCol_ = i, stampAt_ = at;
        }
    }

    // The new row's id. A failure sets `*duplicate` (when given) to whether a unique key refused it.
    Result<int64_t> insert(Conn& c, const S& save, bool* duplicate = nullptr) const {
        return insertRow<S>(c, insert_, cols_, save, duplicate);
    }
    // The number of rows changed: 0 when there is no row `id`.
    Result<int64_t> update(Conn& c, const S& save, int64_t id, bool* duplicate = nullptr) const {
        return updateRow<S>(c, update_, cols_, save, id, duplicate);
    }
    // The same, but only while the row's updated_at is still `stamp` (the one its editor read),
    // compared inside the statement so no other save slips in between; an empty stamp updates
    // unconditionally. Either way the stamp written is later than the one replaced (movedStamp),
    // so every editor who read it is refused afterwards. 0: no row `id`, or it was saved since.
    Result<int64_t> updateIfUnchanged(Conn& c, const S& save, int64_t id, const std::string& stamp,
                                      bool* duplicate = nullptr) const {
        std::string moved;
        if (stampAt_ > 0) {
            const BoundValue written = cols_[stampCol_].value(save);
            const auto* now = std::get_if<std::string_view>(&written);
            const std::string current = now ? std::string(*now) : std::string();
            moved = stamp.empty() ? HV_TRY(movedStamp(c, table_, id, current)) : movedStamp(current, stamp);
        }
        Stmt s = c.query(stamp.empty() ? update_ : update_ + " AND updated_at=?");
        const int next = bindWrite(s, cols_, save, true);
        if (stampAt_ > 0) s.bindOne(stampAt_, moved);
        s.bindOne(next, id);
        if (!stamp.empty()) s.bindOne(next + 1, stamp);
        if (!s.run()) {
            if (duplicate) *duplicate = s.isUniqueViolation();
            return Err(s.error());
        }
        return c.changes();
    }

private:
    std::span<const WriteColumn<S>> cols_;
    std::string table_, insert_, update_;
    // The updated_at column among cols_ and its placeholder in update_ (0: the table has none).
    size_t stampCol_ = 0;
    int stampAt_ = 0;
};

}  // namespace hv
