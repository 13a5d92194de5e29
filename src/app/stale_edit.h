// Saves from several windows or seats: an editor sends back the updatedAt it read, the update
// compares it inside its WHERE clause, and an update that changed nothing is told apart here.
// REQUIRES: the connection is held.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "store/database.h"

namespace hv {

// Why an update of row `id` of `table` (one of our own table names) changed nothing: `missing`
// when the row is gone, the stale-edit message when it was saved by someone else since its editor
// read it, or the failing query's error.
std::string unchangedRowMessage(Conn& c, std::string_view table, int64_t id, const std::string& missing);

// The stamp an update writes over the stored one: `now`, or one second past `stored` when that
// is not already earlier than `now`. Stamps have whole seconds, so without this two saves within
// one second (or a seat whose clock is behind another's) would leave the stamp where an editor
// read it, and that editor's later save would overwrite theirs. A stored text that is no stamp
// gives way to `now`. Both texts "YYYY-MM-DD hh:mm:ss".
std::string movedStamp(const std::string& now, const std::string& stored);

// movedStamp over the stored stamp of row `id` of `table` (one of our own table names); `now`
// when there is no such row. On a server the row is locked first, so two seats cannot both step
// past the same stamp.
Result<std::string> movedStamp(Conn& c, std::string_view table, int64_t id, const std::string& now);

}  // namespace hv
