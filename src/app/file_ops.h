// The file-system seam of the App: every file the App writes for the user (backups, restores,
// exports, attachment copies) takes its steps through fileOps(), the safe-file steps of
// core/safe_file.h, so a test can install operations of its own that fail one step and check
// that the firm's data survives and nothing is left behind.
#pragma once
#include "core/safe_file.h"

namespace hv {

// The operations in use: the real file system unless a test installed its own.
FileOps& fileOps();

// Installs `ops` for the life of this object (tests only).
class ScopedFileOps {
public:
    explicit ScopedFileOps(FileOps* ops);
    ~ScopedFileOps();
    ScopedFileOps(const ScopedFileOps&) = delete;

private:
    FileOps* previous_;
};

}  // namespace hv
