// halvora-devserver: serves the embedded front end and the bridge registry over HTTP on the
// loopback interface, so a real browser can drive every screen against the real backend.
// Native dialogs are scripted (POST /test/dialog), opened paths and print requests are recorded
// instead of opened or printed (GET /test/opened, GET /test/printed), the clock can be fixed
// (POST /test/clock), and the window's automatic-backup hooks can be run (POST /test/auto-backup).
// Test harness only: never installed.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/attachment_files.h"
#include "bridge/registry.h"
#include "shell/assets.h"
#include "store/clock.h"

namespace fs = std::filesystem;
using hv::json;

namespace {

class ScriptedShell final : public hv::ShellPort {
public:
    hv::DialogAnswer showDialog(const hv::DialogRequest& req) override {
        std::lock_guard lk(mu_);
        json filters = json::array();
        for (const auto& f : req.filters) filters.push_back({{"name", f.name}, {"patterns", f.patterns}});
        shown_.push_back({{"kind", req.kind == hv::DialogRequest::Kind::Save     ? "save"
                                 : req.kind == hv::DialogRequest::Kind::Folder ? "folder"
                                                                               : "open"},
                          {"title", req.title},
                          {"defaultName", req.defaultName},
                          {"filters", filters}});
        if (answers_.empty()) return std::optional<std::string>();  // nobody scripted it: cancelled
        json a = answers_.front();
        answers_.pop_front();
        if (a.contains("fail")) return hv::Err(a["fail"].is_string() ? a["fail"].get<std::string>() : "对话框失败");
        if (a.value("cancel", false)) return std::optional<std::string>();
        if (a.contains("path") && a["path"].is_string()) return std::optional<std::string>(a["path"].get<std::string>());
        return std::optional<std::string>();
    }
    hv::Result<void> openPath(const std::string& path) override {
        std::lock_guard lk(mu_);
        opened_.push_back(path);
        return {};
    }
    void quit() override {
        std::lock_guard lk(mu_);
        quitRequested_ = true;
    }
    // Records the print request instead of showing a print dialog.
    hv::Result<bool> printDocument(const hv::PrintJob& job) override {
        std::lock_guard lk(mu_);
        printed_.push_back({{"title", job.title}, {"kind", job.kind}, {"pages", job.pageCount}});
        return true;
    }

    void queue(json answer) {
        std::lock_guard lk(mu_);
        answers_.push_back(std::move(answer));
    }
    json shown() {
        std::lock_guard lk(mu_);
        return shown_;
    }
    json opened() {
        std::lock_guard lk(mu_);
        return opened_;
    }
    json printed() {
        std::lock_guard lk(mu_);
        return printed_;
    }

private:
    std::mutex mu_;
    std::deque<json> answers_;
    json shown_ = json::array();
    json opened_ = json::array();
    json printed_ = json::array();
    bool quitRequested_ = false;
};

std::string indexWithShim(const hv::Registry& reg) {
    const hv::EmbeddedFile* f = hv::FindAsset("index.html");
    std::string html = f ? std::string(f->data, f->size) : std::string("<!doctype html><div id=app></div>");
    std::string shim = "<script>" +
                       hv::BridgeScript(reg,
                                        "function (name, text) { return fetch('/bridge/' + encodeURIComponent(name), "
                                        "{ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text "
                                        "}).then(function (r) { return r.text(); }); }") +
                       "</script>";
    auto pos = html.find("<script");
    if (pos == std::string::npos) pos = html.find("</head>");
    if (pos == std::string::npos) pos = 0;
    html.insert(pos, shim);
    return html;
}

void answerJson(httplib::Response& res, const json& j) {
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace

int main(int argc, char** argv) {
    std::string dataDir, server, connectionFile;
    int port = 0;
    constexpr const char* kUsage =
        "usage: halvora-devserver --data-dir DIR [--port N] [--pg CONNINFO] [--connection-file FILE]\n";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--data-dir" && i + 1 < argc) dataDir = argv[++i];
        else if (a == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
        // The records on a PostgreSQL server; the data folder still holds what is local.
        else if (a == "--pg" && i + 1 < argc) server = argv[++i];
        // Keeps connection settings in FILE, as the window keeps them in the user's configuration
        // folder: the first-start choice and the settings card (without it they are refused).
        else if (a == "--connection-file" && i + 1 < argc) connectionFile = argv[++i];
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (dataDir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    std::string absDir = fs::absolute(dataDir).string();

    ScriptedShell shell;
    hv::App app(hv::AppConfig{[absDir]() -> hv::Result<std::string> { return absDir; }, &shell, server, connectionFile});
    std::thread starter([&] { app.startup(); });
    const hv::Registry& reg = hv::AppRegistry();
    const std::string index = indexWithShim(reg);

    httplib::Server srv;
    // Headers and body go out in two writes; without this, Nagle's algorithm holds the second
    // until the browser's delayed acknowledgement, about 40 ms on every keep-alive call.
    srv.set_tcp_nodelay(true);
    srv.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(index, "text/html; charset=utf-8");
    });
    srv.Get("/index.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(index, "text/html; charset=utf-8");
    });
    srv.Post(R"(/bridge/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        app.waitStarted();
        res.set_content(reg.serve(app, name, req.body.empty() ? std::string_view("[]") : req.body),
                        "application/json; charset=utf-8");
    });
    srv.Post("/test/dialog", [&](const httplib::Request& req, httplib::Response& res) {
        json j = json::parse(req.body, nullptr, false);
        if (!j.is_object()) {
            res.status = 400;
            answerJson(res, {{"error", "body must be an object"}});
            return;
        }
        shell.queue(j);
        answerJson(res, {{"ok", true}});
    });
    srv.Get("/test/dialogs", [&](const httplib::Request&, httplib::Response& res) { answerJson(res, shell.shown()); });
    srv.Get("/test/opened", [&](const httplib::Request&, httplib::Response& res) { answerJson(res, shell.opened()); });
    srv.Get("/test/printed", [&](const httplib::Request&, httplib::Response& res) { answerJson(res, shell.printed()); });
    srv.Post("/test/clock", [&](const httplib::Request& req, httplib::Response& res) {
        json j = json::parse(req.body, nullptr, false);
        std::string now = j.is_object() && j.contains("now") && j["now"].is_string() ? j["now"].get<std::string>() : "";
        if (now.empty()) {
            hv::SetFixedClock(std::nullopt);
        } else if (auto t = hv::ParseDateTime(now)) {
            hv::SetFixedClock(*t);
        } else {
            res.status = 400;
            answerJson(res, {{"error", "now must be YYYY-MM-DD hh:mm:ss"}});
            return;
        }
        answerJson(res, {{"ok", true}});
    });
    // Runs the window's automatic-backup hook: {"at": "start"} or {"at": "close"}.
    srv.Post("/test/auto-backup", [&](const httplib::Request& req, httplib::Response& res) {
        json j = json::parse(req.body, nullptr, false);
        std::string at = j.is_object() && j.contains("at") && j["at"].is_string() ? j["at"].get<std::string>() : "";
        if (at != "start" && at != "close") {
            res.status = 400;
            answerJson(res, {{"error", "at must be start or close"}});
            return;
        }
        app.waitStarted();
        if (at == "start") app.autoBackupAtStart();
        else app.autoBackupAtClose();
        answerJson(res, {{"ok", true}});
    });
    // Browsers ask for /favicon.ico on their own; it is the program's icon, kept as a PNG.
    srv.Get("/favicon.ico", [&](const httplib::Request&, httplib::Response& res) {
        const hv::EmbeddedFile* f = hv::FindAsset("favicon.png");
        if (!f) {
            res.status = 404;
            return;
        }
        res.set_content(std::string(f->data, f->size), "image/png");
    });
    // Attachments as the window's scheme serves them (the folder, or on a server the database), by the
    // address as it arrived (still percent-encoded).
    srv.Get(R"(/attachments/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        app.waitStarted();
        auto file = app.ServeAttachment(req.target);
        if (!file) {
            res.status = 404;
            res.set_content(file.error(), "text/plain; charset=utf-8");
            return;
        }
        res.set_content(std::move(file->data), file->mime);
    });
    srv.Get(R"(/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
        const hv::EmbeddedFile* f = hv::FindAsset(req.path);
        if (!f) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_content(std::string(f->data, f->size), f->mime);
    });

    int bound = port > 0 ? (srv.bind_to_port("127.0.0.1", port) ? port : -1) : srv.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        starter.join();
        return 1;
    }
    std::cout << "listening on http://127.0.0.1:" << bound << "/" << std::endl;
    srv.listen_after_bind();
    starter.join();
    app.shutdown();
    return 0;
}
