// ShellPort: what operations need from the desktop around them — native file dialogs, opening
// a file or folder with the desktop's default application, and quitting. The window provides
// the real one; the test harness and unit tests provide scripted ones.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace hv {

struct FileFilter {
    std::string name;                   // e.g. "Excel 文件 (*.xlsx)"
    std::vector<std::string> patterns;  // e.g. {"*.xlsx"}
};

struct DialogRequest {
    enum class Kind { Open, Save, Folder };  // Folder: picks an existing folder
    Kind kind = Kind::Open;
    std::string title;
    std::string defaultName;       // save dialogs: the suggested file name
    std::string defaultDirectory;  // optional starting folder
    std::vector<FileFilter> filters;
};

// The chosen path; nullopt when the user cancelled; an error when the dialog could not be shown.
using DialogAnswer = Result<std::optional<std::string>>;

class ShellPort {
public:
    virtual ~ShellPort() = default;
    // Shows a modal dialog and blocks the calling worker until it closes. Callable from any thread.
    virtual DialogAnswer showDialog(const DialogRequest& req) = 0;
    // Opens an existing file or folder with the desktop's default application, without a shell.
    virtual Result<void> openPath(const std::string& path) = 0;
    // Asks the window to close; shutdown follows.
    virtual void quit() = 0;
};

}  // namespace hv
