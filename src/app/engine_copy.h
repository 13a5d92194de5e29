// Moving the rows of our tables between a SQLite file and a PostgreSQL server, so that one backup
// file serves both engines: a server's backup is the very SQLite file a single PC writes, and a
// restore onto a server goes through the same checked file a single-PC restore builds.
//
// The SQLite side always names the tables and their columns (a file made by migrate() from our
// schema), so no catalogue of the server is read and no SQLite-only statement reaches it:
//   SQLite                              PostgreSQL
//   sqlite_sequence.seq                 the identity's sequence: pg_sequence_last_value / setval
//   VACUUM INTO (snapshot)              rows read in one REPEATABLE READ, READ ONLY transaction
//   (one writer: BEGIN IMMEDIATE)       LOCK TABLE … IN EXCLUSIVE MODE while the rows are replaced
// REQUIRES (every function): the connections are held by the caller.
#pragma once
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"

namespace hv {

struct TableColumns {
    std::string table;
    std::vector<std::string> names;
    // Declared kind of each column: 'i' INTEGER, 'r' REAL, 'b' BLOB, 't' anything else (TEXT).
    std::vector<char> kinds;
    // The table's key is an id the database hands out (AUTOINCREMENT / an identity).
    bool serialId = false;
};

// Every table of our schema in the SQLite file held by `sqlite`, in name order, with its columns.
Result<std::vector<TableColumns>> tablesOf(Conn& sqlite);

// Copies every row of `t` from `from` into `to` (either engine each). Values keep their kinds:
// integers as integers, doubles bit for bit, texts and bytes as they are. The error is the
// engine's text.
Result<void> copyRows(Conn& from, Conn& to, const TableColumns& t);

// Writes every row the server holds into the new SQLite file `to` (made from our schema), with
// each sequence carried over, so restoring it hands out no id twice. Reads inside the caller's
// transaction when one is open; the file is a rollback-journal file, not yet synced.
Result<void> writeServerRows(Conn& server, const std::string& to);

// Replaces every row of the server's tables by the rows of the checked SQLite file `built`, then
// moves every identity sequence past the highest id (or the file's own sequence when higher).
// REQUIRES: a transaction is open on `server` and the tables are locked (lockServerTables).
// The error is the user-visible refusal, naming the table whose rows the server refused.
Result<void> replaceServerRows(Conn& server, Conn& built, const std::vector<TableColumns>& tables);

// Keeps other seats from writing to any of the tables until the caller's transaction ends.
Result<void> lockServerTables(Conn& server, const std::vector<TableColumns>& tables);

}  // namespace hv
