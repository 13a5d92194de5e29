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

// userConfigDir()/Halvora/connection.json
Result<std::string> serverSettingsPath();

// nullopt when there is no file. A file that does not read as settings is an error in words,
// never a guess.
Result<std::optional<ServerSettings>> readServerSettings(const std::string& path);
// Replaces the file whole (a new file renamed over the old), with mode 0600 whatever the umask,
// its folder created when missing.
Result<void> writeServerSettings(const std::string& path, const ServerSettings& s);

// The libpq connection string. Every value is quoted, so no value (a password with spaces,
// quotes or "host=…" in it) can add or change another keyword.
std::string conninfoOf(const ServerSettings& s);

// `halvora --init-server`: connects with the saved settings and creates (or upgrades) the schema
// on the server. Answers what to tell the administrator; an error never carries the password.
Result<std::string> initServerFromSettings(const std::string& path);

}  // namespace hv
