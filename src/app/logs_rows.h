// The operation log's rows on a held connection. REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/page_records.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// One row stamped `createdAt` and this PC's host name; a failure is ignored (the log never fails
// the change it records).
void writeLog(Conn& c, const std::string& createdAt, const std::string& operatorName, const std::string& actionType,
              const std::string& content, const std::string& result);
// Deletes the rows older than `cutoff`; answers how many went.
Result<int64_t> deleteLogsBefore(Conn& c, const std::string& cutoff);
// The filtered rows, newest first, at most `limit`.
Result<std::vector<LogEntry>> listLogs(Conn& c, const LogFilter& filter, int64_t limit);
// The slice [offset, offset + limit) of the same rows in the same order, with the number of all
// matching rows unless `withTotals` is false. REQUIRES: the slice passed pageRefusal.
Result<LogPage> pageLogs(Conn& c, const LogPageQuery& q);
// The number of rows and the oldest stamp ("" for an empty log); failures read 0 and "".
int64_t countLogs(Conn& c);
std::string oldestLog(Conn& c);

}  // namespace hv
