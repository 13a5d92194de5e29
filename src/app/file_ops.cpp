#include "app/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace hv {

namespace {

std::string errnoText() { return std::strerror(errno); }

class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the failure a deferred write may only show here.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

FileOps gRealOps;
std::atomic<FileOps*> gOps{&gRealOps};

}  // namespace

std::expected<void, CopyFailure> FileOps::copyFile(const std::string& from, const std::string& to) {
    FdGuard in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return std::unexpected(CopyFailure{true, errnoText()});
    FdGuard out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return std::unexpected(CopyFailure{false, errnoText()});
    auto fail = [&](bool reading) {
        CopyFailure f{reading, errnoText()};
        out.close();
        ::unlink(to.c_str());
        return std::unexpected(f);
    };
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(true);
        }
        if (n == 0) break;
        if (!writeAll(out.get(), buf.data(), static_cast<size_t>(n))) return fail(false);
    }
    ::fchmod(out.get(), 0644);
    if (::fsync(out.get()) != 0) return fail(false);
    if (!out.close()) {
        CopyFailure f{false, errnoText()};
        ::unlink(to.c_str());
        return std::unexpected(f);
    }
    return {};
}

Result<void> FileOps::syncFile(const std::string& path) {
    FdGuard fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) return Err(errnoText());
    if (::fsync(fd.get()) != 0) return Err(errnoText());
    if (!fd.close()) return Err(errnoText());
    return {};
}

Result<void> FileOps::syncDir(const std::string& dir) {
    FdGuard fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Err(errnoText());
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return Err(errnoText());
    return {};
}

Result<void> FileOps::rename(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return Err(errnoText());
    return {};
}

void FileOps::remove(const std::string& path) { ::unlink(path.c_str()); }

FileOps& fileOps() { return *gOps.load(); }

ScopedFileOps::ScopedFileOps(FileOps* ops) : previous_(gOps.exchange(ops ? ops : &gRealOps)) {}
ScopedFileOps::~ScopedFileOps() { gOps.store(previous_); }

}  // namespace hv
