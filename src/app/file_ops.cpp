#include "app/file_ops.h"

#include <atomic>

namespace hv {

namespace {
// Null: the real file system (so no static initialiser has to run first).
std::atomic<FileOps*> gOps{nullptr};
}  // namespace

FileOps& fileOps() {
    FileOps* ops = gOps.load();
    return ops ? *ops : realFileOps();
}

ScopedFileOps::ScopedFileOps(FileOps* ops) : previous_(gOps.exchange(ops)) {}
ScopedFileOps::~ScopedFileOps() { gOps.store(previous_); }

}  // namespace hv
