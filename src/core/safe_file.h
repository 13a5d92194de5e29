// Files that appear whole or not at all. Every file the program writes for the user (exports,
// backups, attachment copies) goes through the two functions at the end: written under a hidden
// temporary name beside its target, flushed, and only then given its name, so a failure (a full
// disk, a refused rename, a torn write) leaves nothing half-written behind.
//
// FileOps is the handful of file-system steps they take. The default implementation is the real
// file system; a test passes (or installs, see app/file_ops.h) one whose steps fail. Thread safe.
#pragma once
#include <expected>
#include <functional>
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

    // Copies the regular file `from` into `to` (created with mode 0644, replaced when it exists)
    // and flushes it to the disk. A partial copy is removed; a source that is no regular file
    // (a FIFO, a device) is refused as unreadable rather than waited on.
    virtual std::expected<void, CopyFailure> copyFile(const std::string& from, const std::string& to);
    // Creates the empty file `path` (mode 0666 less the umask) unless a file of that name exists: true when this
    // call made it, false when the name was taken.
    virtual Result<bool> createNew(const std::string& path);
    // Flushes a written file's data to the disk.
    virtual Result<void> syncFile(const std::string& path);
    // Flushes a folder's entries, so a rename inside it survives a power cut. Best effort.
    virtual Result<void> syncDir(const std::string& dir);
    // Renames within one folder; an existing `to` is replaced in one step (never half-written).
    virtual Result<void> rename(const std::string& from, const std::string& to);
    // Removes a file; a missing file and failures are ignored.
    virtual void remove(const std::string& path);
};

// The real file system.
FileOps& realFileOps();

// Puts a complete new file at `target`, replacing a regular file already there in one step.
// `fill` writes the content into the empty temporary file whose path it is given (beside the
// target, so the rename stays within one file system); the file is then flushed and renamed
// over the target. On any failure the target is as it was, the temporary is gone and the error
// is the failing step's text. A target that exists and is no regular file is refused: renaming
// over a folder fails late, and over a device would replace the device itself.
Result<void> writeReplacing(FileOps& ops, const std::string& target,
                            const std::function<Result<void>(const std::string& temp)>& fill);
// The same with the temporary name chosen beforehand by tempBeside(target), for a writer that
// is bound to its file name before it has anything to write.
Result<void> writeReplacing(FileOps& ops, const std::string& target, const std::string& temp,
                            const std::function<Result<void>(const std::string& temp)>& fill);

// A hidden name beside `target` that no other writer picks; ".part-" marks it as unfinished.
std::string tempBeside(const std::string& target);

struct NewCopyFailure {
    enum class Step {
        Reading,     // the source could not be read
        Writing,     // the copy could not be written or flushed
        Naming,      // no file could be made or named in the folder
        NamesTaken,  // every candidate name was taken
    } step;
    std::string why;
};

// Copies `source` into the folder `dir` under the first free name of nameFor(1), nameFor(2), …,
// nameFor(maxNames), never replacing a file, and answers the copy's path. Only a complete,
// flushed copy takes a name (reserved first, then renamed onto), so a failure leaves nothing.
std::expected<std::string, NewCopyFailure> copyIntoNewName(FileOps& ops, const std::string& source,
                                                           const std::string& dir,
                                                           const std::function<std::string(int n)>& nameFor,
                                                           int maxNames);

}  // namespace hv
