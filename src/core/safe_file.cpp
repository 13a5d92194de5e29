/*
 * Puts finished files in place by filling a temporary file in the target's own folder, flushing it
 * and renaming it onto its final name. writeReplacing lets a callback fill the temporary and
 * renames it over the target; copyIntoNewName copies a source once and then tries candidate names
 * until createNew claims one. Both create, flush, rename and remove through the FileOps they are
 * given, and remove the temporary when a later step fails.
 */
#include "core/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace hv {

namespace {

namespace fs = std::filesystem;

// Reads errno as it is now, so call it before anything else that may change errno, such as close
// or unlink.
std::string errnoText() { return std::strerror(errno); }

// Closes a descriptor on every way out.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    FdGuard(const FdGuard&) = delete;
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the failure a deferred write may only show here.
    bool close() {
        // The member is cleared first so the destructor cannot close the same number again; by
        // then another thread may have been given it. Closing twice answers true.
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// write may take fewer bytes than offered, so the loop moves on by the count it returned. A call
// interrupted before writing anything is repeated.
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

// A bare file name has an empty parent path, which cannot be opened as a folder; "." stands for
// the current one.
std::string dirOf(const fs::path& p) { return p.parent_path().empty() ? std::string(".") : p.parent_path().string(); }

FileOps gRealOps;

}  // namespace

std::expected<void, CopyFailure> FileOps::copyFile(const std::string& from, const std::string& to) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    FdGuard in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) return std::unexpected(CopyFailure{true, errnoText()});
    struct stat st{};
    // The open descriptor is examined, not the path, so the file checked is the very one read
    // below.
    if (::fstat(in.get(), &st) != 0) return std::unexpected(CopyFailure{true, errnoText()});
    if (!S_ISREG(st.st_mode)) return std::unexpected(CopyFailure{true, "不是普通文件"});
    (void)::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    // Opened only once the source is accepted, because O_TRUNC empties an existing `to`; an
    // unreadable source leaves it untouched.
    FdGuard out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return std::unexpected(CopyFailure{false, errnoText()});
    auto fail = [&](bool reading) {
        // The text is taken before close and unlink, which may overwrite errno.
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

Result<bool> FileOps::createNew(const std::string& path) {
    // O_EXCL makes the existence test and the creation one step, so of two callers racing for a
    // name only one gets true.
    FdGuard fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        // A taken name is an answer, not an error, which lets copyIntoNewName go on to its next
        // candidate.
        if (errno == EEXIST) return false;
        return Err(errnoText());
    }
    if (!fd.close()) return Err(errnoText());
    return true;
}

Result<void> FileOps::syncFile(const std::string& path) {
    // fsync acts on the file, not on one descriptor's writes, so a fresh descriptor also flushes
    // what another writer wrote. That writer must have handed its own buffered data to the system
    // first.
    FdGuard fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) return Err(errnoText());
    if (::fsync(fd.get()) != 0) return Err(errnoText());
    if (!fd.close()) return Err(errnoText());
    return {};
}

Result<void> FileOps::syncDir(const std::string& dir) {
    FdGuard fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Err(errnoText());
    // EINVAL means the file system cannot flush folders, which counts as success.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return Err(errnoText());
    return {};
}

Result<void> FileOps::rename(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return Err(errnoText());
    return {};
}

void FileOps::remove(const std::string& path) { ::unlink(path.c_str()); }

FileOps& realFileOps() { return gRealOps; }

// Only composes the name; createNew makes the file. The process id separates running programs, the
// counter separates calls within one, and the random number guards against leftovers of an earlier
// process with the same id. "out/a.csv" gives "out/.a.csv.part-", then the three numbers joined by
// "-".
std::string tempBeside(const std::string& target) {
    static std::atomic<unsigned> seq{0};
    std::random_device rd;
    const fs::path t(target);
    return (t.parent_path() / ("." + t.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                                std::to_string(seq++) + "-" + std::to_string(rd())))
        .string();
}

Result<void> writeReplacing(FileOps& ops, const std::string& target,
                            const std::function<Result<void>(const std::string& temp)>& fill) {
    return writeReplacing(ops, target, tempBeside(target), fill);
}

Result<void> writeReplacing(FileOps& ops, const std::string& target, const std::string& temp,
                            const std::function<Result<void>(const std::string& temp)>& fill) {
    // Checked before the temporary exists, so a refusal has nothing to clean up. A failing stat,
    // as for a target not there yet, lets the write go on.
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Err("所选位置不是普通文件");
    auto made = ops.createNew(temp);
    if (!made) return Err(made.error());
    // Returns without removing anything: the file under that name was not made by this call.
    if (!*made) return Err("临时文件名已被占用");
    auto failed = [&](std::string why) {
        ops.remove(temp);
        return Err(std::move(why));
    };
    if (auto r = fill(temp); !r) return failed(r.error());
    // The flush must precede the rename, or a power cut could leave the target's name on a file
    // whose content never reached the disk.
    if (auto r = ops.syncFile(temp); !r) return failed(r.error());
    if (auto r = ops.rename(temp, target); !r) return failed(r.error());
    (void)ops.syncDir(dirOf(target));
    return {};
}

std::expected<std::string, NewCopyFailure> copyIntoNewName(FileOps& ops, const std::string& source,
                                                           const std::string& dir,
                                                           const std::function<std::string(int n)>& nameFor,
                                                           int maxNames) {
    using Step = NewCopyFailure::Step;
    const fs::path folder(dir);
    // The first candidate only lends its name to the temporary, so nameFor is called with 1 again
    // in the loop.
    const std::string temp = tempBeside((folder / nameFor(1)).string());
    auto failed = [&](Step step, std::string why) {
        ops.remove(temp);
        return std::unexpected(NewCopyFailure{step, std::move(why)});
    };
    auto made = ops.createNew(temp);
    if (!made) return std::unexpected(NewCopyFailure{Step::Naming, made.error()});
    if (!*made) return std::unexpected(NewCopyFailure{Step::Naming, "临时文件名已被占用"});
    // copyFile flushes the copy itself, so no syncFile follows. Its reading flag decides whether
    // the source or the copy is reported.
    if (auto r = ops.copyFile(source, temp); !r)
        return failed(r.error().reading ? Step::Reading : Step::Writing, r.error().why);

    // Only the naming is repeated, not the copying: with the first two names taken, the third gets
    // the finished copy. A maxNames below 1 ends in NamesTaken.
    for (int n = 1; n <= maxNames; ++n) {
        const std::string target = (folder / nameFor(n)).string();
        // The name is claimed before the rename, which would otherwise replace a file that
        // appeared in between.
        auto reserved = ops.createNew(target);
        // An error other than a taken name ends the search instead of trying the next number.
        if (!reserved) return failed(Step::Naming, reserved.error());
        if (!*reserved) continue;
        if (auto r = ops.rename(temp, target); !r) {
            // The target here is the empty placeholder claimed above, so removing it loses no
            // one's data and frees the name.
            ops.remove(target);
            return failed(Step::Naming, r.error());
        }
        (void)ops.syncDir(dir);
        return target;
    }
    return failed(Step::NamesTaken, "");
}

}  // namespace hv
