// Entry point: the window settings, the one App, and the window shell.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "shell/window.h"
#include "store/server_settings.h"

int main(int argc, char** argv) {
    // `halvora --init-server`: creates the schema on the server the saved settings name, and ends.
    if (argc == 2 && std::string_view(argv[1]) == "--init-server") {
        auto path = hv::serverSettingsPath();
        auto done = path ? hv::initServerFromSettings(*path) : hv::Result<std::string>(hv::Err(path.error()));
        std::fprintf(done ? stdout : stderr, "%s\n", done ? done->c_str() : done.error().c_str());
        return done ? 0 : 1;
    }
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string exeDir = ec ? std::string() : exe.parent_path().string();

    // Where the records are kept is the user's own choice, in their configuration folder. Without
    // one (no home folder) the program keeps to this PC's file.
    auto settingsFile = hv::serverSettingsPath();
    hv::App app(hv::AppConfig{[exeDir]() { return hv::resolveDataDir(exeDir); }, nullptr, "",
                              settingsFile ? *settingsFile : std::string()});
    int status = hv::RunWindow(app, hv::WindowSettings{}, argc, argv);
    std::fflush(nullptr);
    // Bridge workers may still be finishing; the database is closed, so leave without running
    // static destructors underneath them.
    _exit(status);
}
