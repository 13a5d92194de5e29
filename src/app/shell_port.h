// ShellPort: what operations need from the desktop around them — native file dialogs, opening
// a file or folder with the desktop's default application, and quitting. The window provides
// the real one; the test harness and unit tests provide scripted ones.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

typedef struct _cairo cairo_t;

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

// A document to print: its pages, drawn in points on a Cairo context whose origin is the
// paper's top-left corner (A4 portrait).
struct PrintJob {
    std::string title;
    std::string kind;  // the document kind ("quote", "statement", "receipt", "workorder")
    int pageCount = 0;
    std::function<void(cairo_t*, int page)> drawPage;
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
    // Asks the window to close and the program, once its database is closed, to start again with
    // the same arguments. False when this shell cannot start the program again.
    virtual bool restart() { return false; }
    // Shows the system print dialog for the job and prints it; true when printed (or queued),
    // false when the user cancelled. Blocks the calling worker. Desktops without printing
    // answer an error.
    virtual Result<bool> printDocument(const PrintJob& job) {
        (void)job;
        return Err("当前环境无法打印");
    }
};

}  // namespace hv
