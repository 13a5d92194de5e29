/*
 * Runs one bound statement directly through the SQLite C API: prepare, bind, step to the end,
 * finalize. What is read from each row is folded into a sum that ends in a volatile sink, while
 * failures go to stderr through a set of statements already reported.
 */
#include "sql_baseline.h"

#include <sqlite3.h>

#include <cstdio>
#include <set>

namespace hv::bench {

namespace {

// Keyed by the SQL text alone, so a statement timed thousands of times prints one line, even if a
// later run fails for a different reason.
void reportOnce(const std::string& sql, const char* what) {
    static std::set<std::string> seen;
    if (seen.insert(sql).second) std::fprintf(stderr, "baseline statement failed (%s): %s\n", what, sql.c_str());
}

// Written to once per row so the compiler cannot drop the reads.
volatile size_t gSink = 0;

}  // namespace

size_t ReadEveryColumn(Conn& c, const BoundQuery& q) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.raw(), q.sql.c_str(), static_cast<int>(q.sql.size()), &st, nullptr) != SQLITE_OK) {
        reportOnce(q.sql, sqlite3_errmsg(c.raw()));
        sqlite3_finalize(st);
        return 0;
    }
    // SQLite numbers parameters from 1, so args[0] binds at position 1.
    for (size_t i = 0; i < q.args.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        if (const auto* n = std::get_if<int64_t>(&q.args[i])) sqlite3_bind_int64(st, at, *n);
        else {
            const auto& s = std::get<std::string>(q.args[i]);
            sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
    }
    const int columns = sqlite3_column_count(st);
    size_t rows = 0;
    // Declared outside the loop so that its buffer is reused from row to row.
    std::string text;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        size_t touched = 0;
        for (int col = 0; col < columns; ++col) {
            switch (sqlite3_column_type(st, col)) {
                case SQLITE_INTEGER: touched += static_cast<size_t>(sqlite3_column_int64(st, col)); break;
                case SQLITE_FLOAT: touched += static_cast<size_t>(sqlite3_column_double(st, col)); break;
                case SQLITE_NULL: break;
                default: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
                    // The text is fetched before its byte count, because fetching may convert the
                    // value and change its length.
                    text.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
                    touched += text.size();
                }
            }
        }
        gSink = gSink + touched;
        ++rows;
    }
    // The loop ends on anything but a row, and only SQLITE_DONE means completion. The message is
    // taken before finalizing, while it still belongs to this step.
    if (rc != SQLITE_DONE) reportOnce(q.sql, sqlite3_errmsg(c.raw()));
    sqlite3_finalize(st);
    return rows;
}

}  // namespace hv::bench
