// The raw-SQL baseline of the benchmarks: the same statement on the same connection, stepped to
// its end with every column it yields read into locals (numbers as numbers, texts copied), so
// that a ratio against it counts only what our own code adds on top of SQLite.
#pragma once
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "app/order_queries.h"
#include "store/database.h"

namespace hv::bench {

// Answers the number of rows; a statement that fails to prepare or step is reported on stderr
// once and answers the rows read so far.
size_t ReadEveryColumn(Conn& c, const BoundQuery& q);

template <class... A>
size_t ReadEveryColumn(Conn& c, std::string sql, A&&... args) {
    BoundQuery q{std::move(sql), {}};
    (q.args.emplace_back(std::forward<A>(args)), ...);
    return ReadEveryColumn(c, q);
}

}  // namespace hv::bench
