/*
 * Moves attachment contents between the attachments folder and rows of the attachment_files table.
 * Single files go in through keepAttachmentContent and come out through localCopyOfKept;
 * packAttachments and unpackAttachments do the same for a whole backup. keptAndNamed is the shared
 * test of whether contents are still in use: dropAttachmentContents deletes what fails it, and
 * keptNamesOf uses it to steer new copies away from names in use. Folder reads go through
 * readAttachmentFile and its limits, and folder writes leave existing files alone.
 */
#include "app/attachment_store.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/attachment_files.h"
#include "app/file_ops.h"
#include "app/restore_candidate.h"
#include "store/clock.h"

namespace hv {

namespace fs = std::filesystem;

namespace {

// Writes `bytes` as dir/name unless a file of that name is there: whole or not at all.
Result<void> writeIfAbsent(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string target = (fs::path(dir) / name).string();
    struct stat st{};
    // lstat looks at the entry itself, so a symbolic link counts as present even when its target
    // is missing.
    if (::lstat(target.c_str(), &st) == 0) return {};
    return writeReplacing(fileOps(), target, [&](const std::string& temp) -> Result<void> {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open or write stays failed, so this one test covers opening,
        // writing and flushing.
        if (!f.flush()) return Err("写入失败");
        return {};
    });
}

}  // namespace

// Whether contents are kept under `name` and a row still names them (an order's attachment, a
// customer's ID card). Contents no row names are left over from a pick never saved.
Result<bool> keptAndNamed(Conn& c, const std::string& name) {
    auto kept = c.queryInt("SELECT COUNT(1) FROM attachment_files WHERE name = ?", name);
    if (!kept) return Err(kept.error());
    // Both conditions are needed: a name that a row uses but that has no contents here answers
    // false.
    if (kept->value_or(0) == 0) return false;
    auto named = c.queryInt("SELECT COUNT(1) FROM order_attachments WHERE file_name = ?", name);
    if (!named) return Err(named.error());
    if (named->value_or(0) > 0) return true;
    // ID cards are named by a path of the seat that picked them: compared by file name.
    Stmt s = c.query("SELECT id_card_path FROM customers WHERE id_card_path <> ''");
    // Only the last component counts, so "/a/x.jpg" and "/b/x.jpg" both keep "x.jpg" in use.
    while (s.step())
        if (fs::path(s.text(0)).filename().string() == name) return true;
    // step() answers false at the end and on an error alike. Taking an error for the end would
    // report contents as unused, and dropAttachmentContents would delete them.
    if (!s.ok()) return Err(s.error());
    return false;
}

Result<void> dropAttachmentContents(Conn& c, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        auto named = keptAndNamed(c, name);
        if (!named) return Err(named.error());
        // Another row may still share the name, so its contents stay.
        if (*named) continue;
        if (auto r = c.exec("DELETE FROM attachment_files WHERE name = ?", name); !r) return Err(r.error());
    }
    return {};
}

Result<std::string> localCopyOfKept(Conn& c, const std::string& dir, const std::string& name) {
    // Checked before the name is joined to `dir`; a name with a separator gets the same empty
    // answer as one with nothing kept.
    if (!isPlainAttachmentName(name)) return std::string();
    auto kept = keptAttachment(c, name);
    if (!kept) return Err(kept.error());
    if (!*kept) return std::string();
    // A file already in the folder is left as it is, without comparing its bytes, and its path is
    // answered.
    if (auto r = writeIfAbsent(dir, name, **kept); !r) return Err(r.error());
    return (fs::path(dir) / name).string();
}

Result<void> keepAttachmentContent(Conn& c, const std::string& dir, const std::string& name) {
    // Reading comes first, so a missing or refused file returns before any row is removed.
    auto bytes = readAttachmentFile(dir, name);
    if (!bytes) return Err(bytes.error());
    // Left-over contents under the name give way; contents a row names never do.
    if (auto r = dropAttachmentContents(c, {name}); !r) return r;
    Stmt s = c.query("INSERT INTO attachment_files(name, content, created_at) VALUES(?, ?, ?)");
    s.bindOne(1, name);
    s.bindBlob(2, *bytes);
    s.bindOne(3, Now());
    // When a row still names the old contents, the drop above leaves them in place and this insert
    // fails on the duplicate name, which becomes the message to show.
    if (!s.run()) return Err(s.isUniqueViolation() ? std::string("附件名称已被占用，请稍后再试") : s.error());
    return {};
}

std::function<bool(const std::string&)> keptNamesOf(std::shared_ptr<Database> d) {
    // The captured shared pointer keeps the database alive as long as the callback. It takes the
    // connection itself on each call, unlike the functions that are handed a Conn.
    return [d](const std::string& name) {
        // Without a database nothing can be ruled out, so every name answers taken; the count
        // limit in copyAttachment still ends its search.
        if (!d) return true;
        auto c = d->lock();
        auto named = keptAndNamed(c, name);
        return !named || *named;
    };
}

Result<std::optional<std::string>> keptAttachment(Conn& c, const std::string& name) {
    Stmt s = c.query("SELECT content FROM attachment_files WHERE name = ?", name);
    // Contents of zero length are still a value; nullopt means there is no row.
    if (s.step()) return std::optional<std::string>(s.blob(0));
    if (!s.ok()) return Err(s.error());
    return std::optional<std::string>();
}

std::string attachmentNameIn(const std::string& dir, const std::string& path) {
    if (dir.empty() || path.empty()) return "";
    // Normalizing works on the text alone and resolves no links: with `dir` "/d", the path
    // "/d/x/../a.jpg" becomes "/d/a.jpg" and yields "a.jpg".
    const fs::path p = fs::path(path).lexically_normal();
    const std::string name = p.filename().string();
    if (!isPlainAttachmentName(name) || p.parent_path() != fs::path(dir).lexically_normal()) return "";
    return name;
}

Result<void> packAttachments(Conn& backup, const std::string& dir) {
    // A set, so a file named by several rows is read and stored once.
    std::set<std::string> names;
    {
        Stmt s = backup.query("SELECT file_name FROM order_attachments");
        while (s.step())
            if (isPlainAttachmentName(s.text(0))) names.insert(s.text(0));
        if (!s.ok()) return Err(s.error());
    }
    {
        Stmt s = backup.query("SELECT id_card_path FROM customers WHERE id_card_path <> ''");
        while (s.step())
            if (auto name = attachmentNameIn(dir, s.text(0)); !name.empty()) names.insert(name);
        if (!s.ok()) return Err(s.error());
    }
    Transaction tx(backup);
    if (!tx.ok()) return Err(tx.error());
    for (const auto& name : names) {
        auto bytes = readAttachmentFile(dir, name);
        // Any refusal skips the file, so a symbolic link or a file over the size limit is left out
        // like a missing one and the backup goes on.
        if (!bytes) continue;
        Stmt s = backup.query(
            "INSERT INTO attachment_files(name, content, created_at) VALUES(?, ?, ?) ON CONFLICT(name) DO NOTHING");
        s.bindOne(1, name);
        s.bindBlob(2, *bytes);
        s.bindOne(3, Now());
        if (!s.run()) return Err(s.error());
    }
    return tx.commit();
}

Result<void> unpackAttachments(Conn& built, const std::string& dir) {
    {
        Stmt s = built.query("SELECT name, content FROM attachment_files ORDER BY name");
        while (s.step()) {
            const std::string name = s.text(0);
            // Only a plain name inside the folder, and never over a file already there.
            if (!isPlainAttachmentName(name)) continue;
            std::error_code ec;
            // Made only once there is a file to write. The error code is not read here, as a
            // folder that could not be made shows up in the write that follows.
            fs::create_directories(dir, ec);
            // Files written before a failure stay in the folder; a repeated run finds them there
            // and passes over them.
            if (auto written = writeIfAbsent(dir, name, s.blob(1)); !written) return Err("恢复失败：无法写入附件 " + name + "：" + written.error());
        }
        if (!s.ok()) return Err(kNotABackup);
    }
    // Reached only after every row was handled, so a failed write leaves the table full. Rows
    // skipped for their names are removed too.
    if (auto r = built.exec("DELETE FROM attachment_files"); !r) return Err("恢复失败：" + r.error());
    return {};
}

}  // namespace hv
