// Files in the attachments folder: copying a picked file in under a new name (never replacing
// one) and reading one back for the window's scheme and the harness, which serve nothing else.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace hv {

// The extension the copy keeps: from the last "." of the file's own name (after the last "/" or
// "\"), letters kept as they are. Only a dot followed by a few ASCII letters and digits is kept,
// so nothing taken from outside can add a separator, a control character or a trailing dot to a
// name inside the attachments folder. "" when there is none.
std::string attachmentExtension(const std::string& source);

// Copies the regular file `source` into `dir` as `prefix` + local time + process id + extension
// ("_2", "_3", … before the extension when taken) and answers the copy's full path. A failed copy
// leaves nothing behind; an existing file is never replaced. Errors are the Chinese texts to show.
// `takenElsewhere`, when given, passes over the names it answers true for as well (on a server:
// names another seat's attachment already has).
Result<std::string> copyAttachment(const std::string& source, const std::string& dir, const std::string& prefix,
                                   const std::function<bool(const std::string&)>& takenElsewhere = {});

// The attachment address of a file name: "/attachments/" + the name, percent-encoded.
std::string attachmentUrl(const std::string& fileName);

// The content type served for a file name: images and PDF only, "" for anything else.
std::string attachmentMime(std::string_view fileName);

// Larger files are neither served nor kept in the database.
inline constexpr long long kMaxAttachmentBytes = 64LL * 1024 * 1024;

// True for one plain file name inside the folder: not empty, no separator, no NUL, not hidden
// (so neither "." nor "..").
bool isPlainAttachmentName(std::string_view name);

// The plain file name an attachment address names ("/attachments/NAME", NAME percent-encoded,
// a query or fragment ignored); anything else is refused with an error.
Result<std::string> attachmentNameOf(std::string_view requestPath);

// The bytes of the plain file `name` in `dir` itself: a symbolic link, a special file or a file
// over kMaxAttachmentBytes is refused, and nothing outside the folder is ever opened.
Result<std::string> readAttachmentFile(const std::string& dir, const std::string& name);

struct ServedFile {
    std::string data, mime;
};

// The file an attachment address names ("/attachments/NAME", NAME percent-encoded, a query or
// fragment ignored), read from `dir` itself: a name that decodes to anything but one plain
// file name in the folder (a separator, "..", a hidden name, a NUL, bad encoding), a symbolic
// link, a special file, a file over the size limit or a type other than images and PDF is
// refused with an error, and nothing outside the folder is ever opened.
Result<ServedFile> readAttachment(const std::string& dir, std::string_view requestPath);

}  // namespace hv
