// FileOps: the few file-system steps that backup and restore take outside SQLite — copying a
// chosen file, flushing, renaming over, removing. They sit behind this seam so tests can make one
// step fail (a full disk, a refused rename, a torn write) and check that the firm's data survives.
// The default implementation is the real file system. Thread safe.
#pragma once
#include <expected>
#include <string>

#include "core/result.h"

namespace hv {

struct CopyFailure {
    bool reading = false;  // true: the source could not be read; false: the copy could not be written
    std::string why;
};

class FileOps {
public:
    virtual ~FileOps() = default;

    // Copies `from` into the new file `to` (created with mode 0644, replaced when it exists) and
    // flushes it to the disk. A partial copy is removed.
    virtual std::expected<void, CopyFailure> copyFile(const std::string& from, const std::string& to);
    // Flushes a written file's data to the disk.
    virtual Result<void> syncFile(const std::string& path);
    // Flushes a folder's entries, so a rename inside it survives a power cut. Best effort.
    virtual Result<void> syncDir(const std::string& dir);
    // Renames within one folder; an existing `to` is replaced in one step (never half-written).
    virtual Result<void> rename(const std::string& from, const std::string& to);
    // Removes a file; a missing file and failures are ignored.
    virtual void remove(const std::string& path);
};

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
