// Shared fixtures for the unit tests: a temporary data folder, a scripted shell, and an App
// started on that folder, called the way the page calls it (through the registry, with JSON).
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "bridge/registry.h"
#include "store/clock.h"

namespace hv::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

// Answers dialogs from a queue (an empty queue cancels) and records what was shown and opened.
class ScriptedShell final : public ShellPort {
public:
    DialogAnswer showDialog(const DialogRequest& req) override;
    Result<void> openPath(const std::string& path) override;
    void quit() override { ++quitCount; }

    void answerPath(const std::string& p) { push(std::optional<std::string>(p)); }
    void answerCancel() { push(std::optional<std::string>()); }
    void answerFail(const std::string& why) { push(Err(why)); }

    std::vector<DialogRequest> shown;
    std::vector<std::string> opened;
    int quitCount = 0;

private:
    void push(DialogAnswer a);
    std::mutex mu_;
    std::deque<DialogAnswer> answers_;
};

// Fixes the clock for one test and returns to the real clock afterwards.
class FixedClock {
public:
    explicit FixedClock(const std::string& now);
    ~FixedClock();
    void set(const std::string& now);
};

// The unit tests run on the SQLite file by default. When HALVORA_TEST_SERVER names a running
// throwaway PostgreSQL cluster (a connection string to its "postgres" database, as
// scripts/pg-test-cluster prints it), every TestApp keeps its records in a fresh database of that
// cluster instead (tests/unit/run_on_server.sh; ctest backend.unit.server).
bool onServer();

// An App started on its own temporary data folder (and, on the server, its own database).
class TestApp {
public:
    TestApp();
    ~TestApp();
    App& app() { return *app_; }
    App* operator->() { return app_.get(); }
    ScriptedShell& shell() { return shell_; }
    const TempDir& dir() const { return dir_; }
    fs::path dataDir() const { return dir_.path() / "data"; }
    // The connection string of this test's server database; empty on the SQLite file.
    const std::string& server() const { return server_; }

    // Calls an operation through the registry, as the page does.
    CallOutcome call(const std::string& op, json args = json::array());
    // The result of a call that must succeed (fails the test otherwise).
    json ok(const std::string& op, json args = json::array());

    // Inserts an account directly and signs it in, without the sign-in operations.
    // Answers the account's id.
    int64_t signInAs(const std::string& username, const std::string& role = "admin");
    void signOut() { app_->setCurrent(std::nullopt); }

    // Starts a second App on this data folder (and server database), as the next start of the
    // program would.
    std::unique_ptr<App> startAgain();

    // Runs SQL directly on the store (fixtures and checks). The tests write it in SQLite's
    // dialect; on the server it runs on a connection of its own that also has the few functions
    // of SQLite the tests use (see kSqliteForTests in test_support.cpp), which the program's
    // connection never sees, so no statement of the program can come to rely on them.
    void exec(const std::string& sql);
    int64_t count(const std::string& sql);
    std::string text(const std::string& sql);

    // A trigger `name` that refuses `event` ("BEFORE DELETE ON payments", "BEFORE UPDATE OF
    // status ON orders") with `message`, on the rows where `when` holds (a condition on NEW/OLD;
    // empty: every row), in the engine's own form; dropTrigger removes it again.
    void refuse(const std::string& name, const std::string& event, const std::string& message,
                const std::string& when = "");
    void dropTrigger(const std::string& name, const std::string& table);

private:
    // The connection the checks above run on.
    std::shared_ptr<Database> checks();
    TempDir dir_;
    ScriptedShell shell_;
    std::string server_;
    std::shared_ptr<Database> checks_;
    std::unique_ptr<App> app_;
};

// The workbook at `path` as tests/unit/xlsx_read.py dumps it (read back with openpyxl); null,
// and a test failure, when it cannot be read.
json readWorkbookDump(const fs::path& path);

}  // namespace hv::test
