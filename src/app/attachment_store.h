// Attachment contents kept in the database (the attachment_files table, by file name). On a
// server it holds every proof, site photo and ID card, so each seat opens what another picked;
// on a single PC the files lie in the attachments folder and the live table stays empty, while
// a backup file carries the folder's files in it (packed by a PC's backup, unpacked into the
// folder by a PC's restore, copied as rows to and from a server). An older version restoring
// such a file reads no table it does not know, so the format stays readable both ways.
// REQUIRES (every function): the connection is held by the caller.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"

namespace hv {

// Keeps the bytes of the plain file `name` in `dir` under that name, in place of contents no row
// names any more (a pick never saved). Contents a row names are never replaced: the name is
// refused with a message (two seats that picked in the same second with the same process id).
Result<void> keepAttachmentContent(Conn& c, const std::string& dir, const std::string& name);

// Removes the kept contents of `names` that no row names any more (an order's attachment, a
// customer's ID card). REQUIRES: the owner's rows are already deleted in the caller's transaction.
Result<void> dropAttachmentContents(Conn& c, const std::vector<std::string>& names);

// Writes the contents kept under the plain `name` into `dir` when no file of that name is there,
// and answers the file's path; "" when nothing is kept under it.
Result<std::string> localCopyOfKept(Conn& c, const std::string& dir, const std::string& name);

// For copyAttachment on a server: whether a name is kept already for a row that names it (a
// failing read answers taken).
std::function<bool(const std::string&)> keptNamesOf(std::shared_ptr<Database> d);

// The bytes kept under `name`; nullopt when none are.
Result<std::optional<std::string>> keptAttachment(Conn& c, const std::string& name);

// The plain file name of `path` when it lies directly in `dir`; "" otherwise (an ID card
// picked before the attachments folder, or a path typed by hand).
std::string attachmentNameIn(const std::string& dir, const std::string& path);

// A PC's backup: puts the files of `dir` that the rows of the backup file name (order proofs
// and photos, customers' ID cards in the folder) into its attachment_files table. A file that is
// gone is left out, as a backup without contents always did.
Result<void> packAttachments(Conn& backup, const std::string& dir);

// A PC's restore: writes the contents the checked file carries into `dir` (names not there yet;
// a file already there is never replaced), then empties its table. The error is the refusal.
Result<void> unpackAttachments(Conn& built, const std::string& dir);

}  // namespace hv
