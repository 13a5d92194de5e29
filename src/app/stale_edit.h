// Saves from several windows or seats: an editor sends back the updatedAt it read, the update
// compares it inside its WHERE clause, and an update that changed nothing is told apart here.
// REQUIRES: the connection is held.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "store/database.h"

namespace hv {

// Why an update of row `id` of `table` (one of our own table names) changed nothing: `missing`
// when the row is gone, the stale-edit message when it was saved by someone else since its editor
// read it, or the failing query's error.
std::string unchangedRowMessage(Conn& c, std::string_view table, int64_t id, const std::string& missing);

}  // namespace hv
