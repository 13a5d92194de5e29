// The connection settings of a shop that shares one PostgreSQL server between its PCs: one small
// file in the user's configuration folder, readable and writable by that user alone (it holds the
// password). No file means the single-PC program: the SQLite file in the data folder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace hv {

struct ServerSettings {
    std::string host;
    int64_t port = 5432;
    std::string database, user, password;
};

// What the file chose: the records on a server, or on this PC. A PC sent back to single-PC use
// keeps the server's details, so that the way back needs no retyping.
struct ConnectionChoice {
    bool server = true;
    ServerSettings settings;
};

// userConfigDir()/Halvora/connection.json
Result<std::string> serverSettingsPath();

// nullopt when there is no file. A file without "mode" (written before it was kept) chose the
// server. A file that does not read as settings is an error in words, never a guess.
Result<std::optional<ConnectionChoice>> readConnectionChoice(const std::string& path);
// Replaces the file whole, as writeServerSettings does.
Result<void> writeConnectionChoice(const std::string& path, const ConnectionChoice& choice);

// The server the file chose; nullopt when there is no file or it chose this PC.
Result<std::optional<ServerSettings>> readServerSettings(const std::string& path);
// Replaces the file whole (a new file renamed over the old), with mode 0600 whatever the umask,
// its folder created when missing.
Result<void> writeServerSettings(const std::string& path, const ServerSettings& s);

// The libpq connection string. Every value is quoted, so no value (a password with spaces,
// quotes or "host=…" in it) can add or change another keyword.
std::string conninfoOf(const ServerSettings& s);

// A failed connection in the administrator's words: what to check (address, port, the server
// started, the database's or user's name, the password), with libpq's own text only for a failure
// it does not recognise. Never carries the password, even where libpq's text would echo a value
// equal to it.
std::string connectFailureText(const std::string& libpqMessage, const ServerSettings& s);

// Connects to `s` and says what it found: an empty database (the tables are made at the first
// start on it) or one that already holds this program's records. Changes nothing on the server.
// The error is connectFailureText's.
Result<std::string> probeServer(const ServerSettings& s);

// `halvora --init-server`: connects with the saved settings and creates (or upgrades) the schema
// on the server. Answers what to tell the administrator; an error never carries the password.
Result<std::string> initServerFromSettings(const std::string& path);

}  // namespace hv
