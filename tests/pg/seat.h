// One seat of the program in a test: an App on a data folder, on the folder's SQLite file or on
// a server database, called through the registry as the page calls it.
#pragma once
#include <string>

#include "app/app.h"
#include "bridge/registry.h"

namespace hv::pgtest {

// Answers every file dialog with the path last given, and records what it was asked to open.
class PickingShell final : public ShellPort {
public:
    DialogAnswer showDialog(const DialogRequest&) override { return std::optional<std::string>(next); }
    Result<void> openPath(const std::string& path) override {
        opened = path;
        return {};
    }
    void quit() override {}
    std::string next, opened;
};

class Seat {
public:
    // `server`: a connection string, or "" for the folder's SQLite file.
    Seat(const std::string& dir, const std::string& server, ShellPort* shell = nullptr)
        : app_(AppConfig{[dir]() -> Result<std::string> { return dir; }, shell, server}) {
        app_.startup();
    }
    ~Seat() { app_.shutdown(); }
    Seat(const Seat&) = delete;
    // The answer, or {"error": text} for a rejected call.
    json call(const std::string& op, json args) {
        auto r = AppRegistry().call(app_, op, std::move(args));
        return r.ok ? r.value : json{{"error", r.error}};
    }
    App& app() { return app_; }

private:
    App app_;
};

}  // namespace hv::pgtest
