// The desktop window: a GTK 3 window hosting a WebKitGTK web view that shows the embedded
// front end under the halvora:// scheme, with window.halvora.App bound to the registry through
// a script message handler with reply. GTK is touched on the main thread only; bridge calls run
// on a pool of workers (a free one, or a new one when all are busy) and reply through the main loop.
#pragma once
#include "app/app.h"

namespace hv {

struct WindowSettings {
    const char* title = "栎桥 Halvora";
    int width = 1360, height = 860;
    int minWidth = 1180, minHeight = 720;
    double bgRed = 242 / 255.0, bgGreen = 243 / 255.0, bgBlue = 245 / 255.0;
};

// Runs the window until it is closed: starts app.startup on a task of its own, serves the page,
// and calls app.shutdown after the window is gone. Answers the process exit status (1 when the
// window or web view cannot be created). After RestartApp it does not answer: the program starts
// again in this process, with the same arguments (1 only when that failed).
int RunWindow(App& app, const WindowSettings& settings, int argc, char** argv);

}  // namespace hv
