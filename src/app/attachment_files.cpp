/*
 * Brings picked files into the attachments folder and turns an attachment address back into a
 * file's bytes and content type. On the way in, copyAttachment builds names from a time stamp and
 * the process id and lets copyIntoNewName settle which one is used. On the way out, readAttachment
 * decodes the address, looks up the type and then reads the file, stopping at the first refusal.
 * attachmentUrl and attachmentNameOf must stay inverse to each other, since one encodes what the
 * other decodes. No state is kept between calls.
 */
#include "app/attachment_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/file_ops.h"
#include "store/clock.h"

namespace hv {

namespace {

std::string osError(int err) { return std::strerror(err); }

constexpr std::string_view kUrlPrefix = "/attachments/";

struct TypeOf {
    std::string_view ext, mime;
};
constexpr std::array kServedTypes = {
    TypeOf{".jpg", "image/jpeg"}, TypeOf{".jpeg", "image/jpeg"}, TypeOf{".png", "image/png"},
    TypeOf{".gif", "image/gif"},  TypeOf{".webp", "image/webp"}, TypeOf{".bmp", "image/bmp"},
    TypeOf{".pdf", "application/pdf"},
};


int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<std::string> percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside the text: for "%41" i + 2 is 2 against a size of 3 and
        // passes, while "%4" has size 2 and is refused.
        if (i + 2 >= s.size()) return Err("地址编码无效");
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return Err("地址编码无效");
        // One escape gives one byte: "%E4" is 14 * 16 + 4 = 228. A multi-byte UTF-8 character is
        // therefore rebuilt from several escapes in a row.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    // Only ASCII capitals change ('P' 0x50 becomes 'p' 0x70), so the result depends on no locale
    // and the bytes of multi-byte characters stay whole.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return out;
}

}  // namespace

std::string attachmentExtension(const std::string& source) {
    auto slash = source.find_last_of("/\\");
    std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
    auto dot = base.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot);
    constexpr size_t kMaxExtension = 16;
    // The size includes the dot: a lone "." is too short, and at most 15 characters may follow it.
    // "a.tar.gz" keeps just ".gz".
    if (ext.size() < 2 || ext.size() > kMaxExtension) return "";
    for (size_t i = 1; i < ext.size(); ++i) {
        char ch = ext[i];
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!plain) return "";
    }
    return ext;
}

Result<std::string> copyAttachment(const std::string& source, const std::string& dir, const std::string& prefix,
                                   const std::function<bool(const std::string&)>& takenElsewhere) {
    // stat, not open: opening a FIFO chosen in the dialog would hang the call.
    struct stat st{};
    // access runs only when stat succeeded, so errno belongs to whichever of the two failed.
    if (::stat(source.c_str(), &st) != 0 || ::access(source.c_str(), R_OK) != 0)
        return Err("无法打开所选文件：" + osError(errno));
    if (!S_ISREG(st.st_mode)) return Err("所选路径不是文件");

    // Named when the pick is taken, not when a long copy ends.
    std::string stamp = Now();
    std::erase(stamp, ':');
    const std::string stem = fmt::format("{}{}_{}", prefix, stamp, static_cast<long>(::getpid()));
    const std::string ext = attachmentExtension(source);
    constexpr int kMaxCandidates = 1000;
    auto candidate = [&](int n) { return n == 1 ? stem + ext : fmt::format("{}_{}{}", stem, n, ext); };
    // The n-th candidate that is not taken elsewhere (the folder decides among those).
    auto nameFor = [&](int n) {
        if (!takenElsewhere) return candidate(n);
        int k = 0;
        // Each call counts again from the first candidate. If only candidate 1 is taken elsewhere,
        // nameFor(2) passes over it, counts 2 and 3 as free and answers candidate 3, which ends in
        // "_3". Once k exceeds 2000 a candidate counts as free whatever the callback says, so a
        // callback that always answers true cannot loop forever.
        for (int free = 0; free < n;)
            if (!takenElsewhere(candidate(++k)) || k > 2 * kMaxCandidates) ++free;
        return candidate(k);
    };
    auto copied = copyIntoNewName(fileOps(), source, dir, nameFor, kMaxCandidates);
    if (copied) return *copied;
    using Step = NewCopyFailure::Step;
    // Running out of names carries no system reason, so it leaves the switch for the plain message
    // below; a later try gets a new stamp and with it new names.
    switch (copied.error().step) {
        case Step::Reading: return Err("读取附件失败：" + copied.error().why);
        case Step::Writing: return Err("写入附件失败：" + copied.error().why);
        case Step::Naming: return Err("无法创建附件副本：" + copied.error().why);
        case Step::NamesTaken: break;
    }
    return Err("附件名称已被占用，请稍后再试");
}

std::string attachmentUrl(const std::string& fileName) {
    std::string out(kUrlPrefix);
    // The byte must be unsigned: a negative char would be formatted with a minus sign instead of
    // two hex digits. "%" itself becomes "%25", which lets percentDecoded restore the exact name.
    for (unsigned char c : fileName) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        if (plain) out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string attachmentMime(std::string_view fileName) {
    auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return "";
    // Lowering first makes "Scan.PDF" match ".pdf". The name alone decides the type; the contents
    // are not looked at.
    const std::string ext = lowered(fileName.substr(dot));
    for (const auto& t : kServedTypes)
        if (ext == t.ext) return std::string(t.mime);
    return "";
}

bool isPlainAttachmentName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before that
    // character.
    return !name.empty() && name.front() != '.' && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<std::string> attachmentNameOf(std::string_view requestPath) {
    // The cut comes before decoding, so an encoded "%3F" stays part of the name:
    // "/attachments/a%3Fb.png?v=1" names "a?b.png".
    if (auto cut = requestPath.find_first_of("?#"); cut != std::string_view::npos)
        requestPath = requestPath.substr(0, cut);
    if (!requestPath.starts_with(kUrlPrefix)) return Err("不是附件地址");
    // Decoding happens once and before the name is checked, so "a%2Fb.png" is refused as "a/b.png"
    // although it holds no raw separator.
    auto name = percentDecoded(requestPath.substr(kUrlPrefix.size()));
    if (!name) return Err(name.error());
    // One plain name inside the folder itself: no separator, no "." or ".." or hidden file.
    if (!isPlainAttachmentName(*name)) return Err("附件名称无效");
    return name;
}

Result<std::string> readAttachmentFile(const std::string& dir, const std::string& name) {
    // O_NOFOLLOW covers just the last component of a path. This check leaves a single component,
    // so the two together cover the whole name.
    if (!isPlainAttachmentName(name)) return Err("附件名称无效");
    if (dir.empty()) return Err("附件目录不可用");
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return Err("附件目录不可用：" + osError(errno));
    // O_NOFOLLOW: a symbolic link placed in the folder is refused, never followed out of it;
    // O_NONBLOCK: a FIFO cannot hang the reader (and is refused below).
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Saved at once because close may overwrite errno.
    const int openErr = errno;
    ::close(dirFd);
    if (fd < 0) return Err("附件不存在：" + osError(openErr));
    struct stat st{};
    // fstat asks about the open descriptor, so type and size belong to the file being read even if
    // its name is given to another one meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Err("附件不是普通文件");
    }
    // Tested before the buffer is allocated; a file of exactly the limit still passes.
    if (st.st_size > kMaxAttachmentBytes) {
        ::close(fd);
        return Err("附件过大");
    }
    std::string data(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    // read may deliver fewer bytes than asked for, so the loop adds them up, and a call
    // interrupted by a signal is repeated.
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // If the file shrank after fstat, this cuts off the zero bytes that were never filled.
    data.resize(done);
    return data;
}

Result<ServedFile> readAttachment(const std::string& dir, std::string_view requestPath) {
    auto name = attachmentNameOf(requestPath);
    if (!name) return Err(name.error());
    ServedFile out;
    // The type is settled before the disk is touched, so a file of an unserved type is never
    // opened.
    out.mime = attachmentMime(*name);
    if (out.mime.empty()) return Err("不支持的附件类型");
    auto data = readAttachmentFile(dir, *name);
    if (!data) return Err(data.error());
    out.data = std::move(*data);
    return out;
}

}  // namespace hv
