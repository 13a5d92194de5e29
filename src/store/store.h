// Store: the data folder and the current database handle. The handle is swapped whole on
// restore; a call that took the old handle keeps it alive until it finishes. Thread safe.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "store/setting_keys.h"

namespace hv {

// Chooses the data folder: "data" beside the executable when a probe file can be written
// there, else "Halvora" in the user's configuration folder.
Result<std::string> resolveDataDir(const std::string& exeDir);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
Result<std::string> userConfigDir();

// Schema steps, run on every start. Error texts are the user-visible ones.
// On a server connection migrate() runs migrateServer (pg_schema.cpp).
Result<void> migrate(Conn& c);
Result<void> ensureColumns(Conn& c);
Result<bool> hasColumn(Conn& c, const std::string& table, const std::string& column);
// Whether `column` of `table` was added by an upgrade step: a file written before that step lacks
// it, and a restore gives it the column's default.
bool isUpgradeColumn(const std::string& table, const std::string& column);
void seedDefaults(Conn& c);

// The schema's statements and column upgrades as SQLite runs them; the server's migration carries
// them to its dialect.
std::span<const char* const> schemaStatements();
std::span<const char* const> upgradeIndexStatements();  // after the column upgrades
struct ColumnUpgrade {
    const char* table;
    const char* column;
    const char* statement;
};
std::vector<ColumnUpgrade> columnUpgrades();
// The same tables and columns on a PostgreSQL server, created and upgraded in one transaction
// under a lock, so seats starting at once upgrade it once; a version row records how far.
Result<void> migrateServer(Conn& c);
// The version the server's schema row records after this program's migration.
int64_t serverSchemaVersion();
// One schema statement of ours (CREATE TABLE / INDEX, ALTER TABLE … ADD COLUMN) in PostgreSQL's
// dialect (the differences are listed beside it).
std::string serverDdl(std::string_view sqliteDdl);

// Settings on a held connection (REQUIRES: the connection is held). A read never fails: the
// key's fallback answers for a missing row or a failing query; a number that does not parse
// answers the fallback's number.
std::string readSetting(Conn& c, SettingKey key);
long long readSettingInt(Conn& c, SettingKey key);
Result<void> writeSetting(Conn& c, const std::string& key, const std::string& value);

class Store {
public:
    using DirResolver = std::function<Result<std::string>()>;
    // `server`: a PostgreSQL connection string to keep the records on (empty: the SQLite file).
    explicit Store(DirResolver resolver, std::string server = {});

    // Resolves the folder, opens the database, creates and upgrades the schema and seeds the
    // default settings. Safe to call again after close().
    Result<void> Init();
    void close();
    // The server the next Init() opens ("" for the SQLite file). REQUIRES: not during Init().
    void setServer(std::string server);

    // The current handle, or null while none is open.
    std::shared_ptr<Database> db() const;
    // Replaces the current handle (restore); the old one is closed by its last user.
    void publish(std::shared_ptr<Database> next);

    // True when the records live on a server (several seats), not in the folder's SQLite file.
    bool onServer() const { return !server_.empty(); }
    std::string dataDir() const;
    std::string dbPath() const;  // dataDir()/halvora.db
    // dataDir()/attachments, created when missing.
    std::string AttachmentDir() const;

    // Settings: reads never fail (the default answers for a missing row, a failing query or a
    // store that is not open).
    std::string GetSetting(const std::string& key, const std::string& def) const;
    long long GetSettingInt(const std::string& key, long long def) const;
    std::string GetSetting(SettingKey key) const { return GetSetting(key.key, key.fallback); }
    long long GetSettingInt(SettingKey key) const;
    Result<void> SetSetting(const std::string& key, const std::string& value) const;

private:
    DirResolver resolver_;
    std::string server_;
    mutable std::mutex mu_;
    std::shared_ptr<Database> db_;
    std::string dataDir_;
};

}  // namespace hv
