// Turning a file chosen for restoring into a database fit to become the live store.
//
// A chosen file comes from outside and may carry anything SQLite can hold: triggers that would
// keep running on the live data, views in place of tables, tables without their keys, a doctored
// sequence. None of that may come along. So the file is only ever read (attached read-only, its
// schema untrusted), and the database that replaces the live one is built fresh from our own
// schema, with the rows of the tables we know copied column by column. Rows that break our
// constraints refuse the whole file. Not thread safe on the same paths; callers serialise.
#pragma once
#include <string>

#include "core/result.h"

namespace hv {

// Every temporary file a backup or restore leaves in the data folder starts with this; start-up
// removes the ones an interrupted run left behind.
inline constexpr const char* kWorkFilePrefix = ".halvora-restore-";

inline constexpr const char* kNotABackup = "所选文件不是有效的备份文件";
inline constexpr const char* kNoAdministrator = "所选备份中没有管理员账号，不能恢复";

// Opens `path` without blocking (a FIFO would wait for a writer) and answers its first bytes
// (fewer when it is shorter). Anything that is not a regular file is refused with a Chinese text;
// other errors are the system's text.
Result<std::string> readHeadOf(const std::string& path);

// Copies the chosen file, and its write-ahead log when one lies beside it, to `copy` (and
// `copy`-wal), then folds the log into the copy, so rows that only reached the log come along.
// The error is the user-visible message.
Result<void> takeCandidate(const std::string& source, const std::string& copy);

// Builds a new database file `built` from our schema and the rows of the candidate file. Answers
// the user-visible refusal: kNotABackup for a file that does not read as one of our databases,
// a message naming the table whose rows break our constraints, kNoAdministrator when no
// administrator account remains. `built` is a plain rollback-journal file on success and
// removed on failure.
Result<void> buildFromCandidate(const std::string& candidate, const std::string& built);

// The refusal of a file whose rows of `table` break our constraints (`why`: the engine's text).
std::string refusedRows(const std::string& table, const std::string& why);

// Removes a database file and its companion files; missing files are ignored.
void removeDatabaseFiles(const std::string& path);

}  // namespace hv
