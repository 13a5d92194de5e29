// File-system faults in the middle of an export or an attachment copy: each leaves no file,
// hidden or not, where it was writing, keeps what was there, logs nothing and says in Chinese
// which step failed.
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "app/file_ops.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Swaps faulty file operations in one at a time, runs a customer export or an attachment pick
// against them, and compares the folders and their bytes with what was there before. Each case
// builds a new TestApp and writes its fixture first; ScopedFileOps comes after that. These helpers
// use the standard library directly, so they see the real disk whichever fault is in place. The
// last test skips the app and calls copyIntoNewName itself.
std::set<std::string> everyFileIn(const fs::path& dir) {
    std::set<std::string> out;
    // With an error_code a folder that cannot be opened gives an empty set instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the bytes are flushed and the file closed before this function
    // returns.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each fault fails one step and leaves behind what a real failure would (a torn copy).
struct RefuseRename : FileOps {
    Result<void> rename(const std::string&, const std::string&) override { return Err("磁盘已满"); }
};
struct FlushFails : FileOps {
    Result<void> syncFile(const std::string&) override { return Err("输入/输出错误"); }
};
struct DiskFullWhileCopying : FileOps {
    std::expected<void, CopyFailure> copyFile(const std::string&, const std::string& to) override {
        // Real bytes land at the target before the failure, so the test passes only if the caller
        // removes the torn copy. The false below leads to the "写入附件失败" message; UnreadableSource
        // passes true and gets "读取附件失败".
        writeBytes(to, "partial");
        return std::unexpected(CopyFailure{false, "设备上没有空间"});
    }
};
struct UnreadableSource : FileOps {
    std::expected<void, CopyFailure> copyFile(const std::string&, const std::string&) override {
        return std::unexpected(CopyFailure{true, "输入/输出错误"});
    }
};
struct FolderRefusesNewFiles : FileOps {
    Result<bool> createNew(const std::string&) override { return Err("权限不够"); }
};
// Every name is taken the moment it is tried.
struct EveryNameTaken : FileOps {
    Result<bool> createNew(const std::string& path) override {
        // Temporary names still go to the real createNew, so only final names look taken.
        // Returning false means the name exists, which is a different answer from the error
        // FolderRefusesNewFiles gives.
        if (path.find(".part-") != std::string::npos) return FileOps::createNew(path);
        return false;
    }
};

TEST(FileFaults, AFailedExportLeavesTheChosenFolderAsItWas) {
    RefuseRename refuse;
    FlushFails flush;
    FolderRefusesNewFiles refused;
    struct Case {
        const char* what;
        FileOps* ops;
        std::string message;
    } cases[] = {
        {"rename refused", &refuse, "保存文件失败：磁盘已满"},
        {"flush fails", &flush, "保存文件失败：输入/输出错误"},
        {"no new file in the folder", &refused, "保存文件失败：权限不够"},
    };
    for (const auto& c : cases) {
        TestApp t;
        t.signInAs("boss");
        const fs::path out = t.dir().path() / "out";
        writeBytes(out / "客户.xlsx", "the firm's own workbook");
        // Declared after t, so it is destroyed before the app is.
        ScopedFileOps scoped(c.ops);
        t.shell().answerPath((out / "客户.xlsx").string());
        json r = t.ok("ExportCustomers", json::array({"", ""}));
        EXPECT_EQ(r["ok"], false) << c.what;
        EXPECT_EQ(r["message"], c.message) << c.what;
        // Comparing the whole set also catches a leftover temporary file beside the workbook.
        EXPECT_EQ(everyFileIn(out), std::set<std::string>{"客户.xlsx"}) << c.what;
        EXPECT_EQ(readBytes(out / "客户.xlsx"), "the firm's own workbook") << c.what;
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '导出'"), 0) << c.what;
    }
}

TEST(FileFaults, AFailedAttachmentCopyLeavesNoCopy) {
    RefuseRename refuse;
    DiskFullWhileCopying full;
    UnreadableSource unreadable;
    FolderRefusesNewFiles refused;
    EveryNameTaken taken;
    struct Case {
        const char* what;
        FileOps* ops;
        std::string message;
    } cases[] = {
        {"rename refused", &refuse, "无法创建附件副本：磁盘已满"},
        {"disk full while copying", &full, "写入附件失败：设备上没有空间"},
        {"source fails to read", &unreadable, "读取附件失败：输入/输出错误"},
        {"no new file in the folder", &refused, "无法创建附件副本：权限不够"},
        {"every name taken", &taken, "附件名称已被占用，请稍后再试"},
    };
    for (const auto& c : cases) {
        TestApp t;
        t.signInAs("boss");
        const fs::path source = t.dir().path() / "scans" / "front.jpg";
        writeBytes(source, "JPEG-BYTES");
        const fs::path attachments = t.dataDir() / "attachments";
        // Taken before the fault, so the check holds whatever the folder contains at that point,
        // even if it does not exist yet.
        const auto before = everyFileIn(attachments);
        ScopedFileOps scoped(c.ops);
        t.shell().answerPath(source.string());
        // A failed pick fails the call itself, so the text is in r.error; a failed export is a
        // normal reply with ok false.
        auto r = t.call("PickCustomerAttachment");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_EQ(everyFileIn(attachments), before) << c.what;
        EXPECT_EQ(everyFileIn(source.parent_path()), std::set<std::string>{"front.jpg"}) << c.what;
        EXPECT_EQ(readBytes(source), "JPEG-BYTES") << c.what;
    }
}

// The copy itself refuses what is no regular file instead of waiting on it, even when the name
// was a file when it was picked.
TEST(FileFaults, CopyingAFifoIsRefusedWithoutWaiting) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang
    // here. Source and target share one folder, so the listing below would also show a stray "c"
    // name.
    auto r = copyIntoNewName(realFileOps(), fifo.string(), dir.str(), [](int n) { return "c" + std::to_string(n); }, 3);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().step, NewCopyFailure::Step::Reading);
    EXPECT_EQ(everyFileIn(dir.path()), std::set<std::string>{"pipe"});
}

}  // namespace
}  // namespace hv::test
