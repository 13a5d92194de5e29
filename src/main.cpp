// Entry point: the window settings, the one App, and the window shell.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "shell/window.h"

int main(int argc, char** argv) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string exeDir = ec ? std::string() : exe.parent_path().string();

    hv::App app(hv::AppConfig{[exeDir]() { return hv::resolveDataDir(exeDir); }, nullptr});
    int status = hv::RunWindow(app, hv::WindowSettings{}, argc, argv);
    std::fflush(nullptr);
    // Bridge workers may still be finishing; the database is closed, so leave without running
    // static destructors underneath them.
    _exit(status);
}
