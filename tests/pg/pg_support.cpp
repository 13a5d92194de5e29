/*
 * Runs the shell script scripts/pg-test-cluster to start and stop PostgreSQL clusters and turns
 * its output into connection strings. The global gtest environment fills `admin` before the first
 * test, and freshDatabase() connects with it, so that function works only once the tests are
 * running. OwnCluster drives the same script on a folder of its own and leaves `admin` alone.
 */
#include "pg_support.h"

#include <stdlib.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

namespace hv::pgtest {

namespace {

std::string admin;  // the cluster's connection string (database "postgres")

// A failed popen and a nonzero exit both give an empty string, even when the command printed
// something, so callers detect failure by emptiness alone.
std::string run(const std::string& cmd) {
    std::array<char, 512> buf{};
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    const int rc = ::pclose(p);
    if (rc != 0) return {};
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class Cluster : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/hvpg.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // Set before the start, so TearDown also runs the stop command after a start that failed.
        dir_ = tmpl;
        admin = run(fmt::format("{}/scripts/pg-test-cluster start {}", HV_SOURCE_DIR, dir_));
        ASSERT_FALSE(admin.empty()) << "the test cluster did not start";
    }
    void TearDown() override {
        if (!dir_.empty()) (void)run(fmt::format("{}/scripts/pg-test-cluster stop {}", HV_SOURCE_DIR, dir_));
    }

private:
    std::string dir_;
};

const auto* const kCluster = ::testing::AddGlobalTestEnvironment(new Cluster);

}  // namespace

ScratchDir::ScratchDir(const char* prefix) {
    std::string tmpl = fmt::format("/tmp/{}.XXXXXX", prefix);
    // mkdtemp replaces the X's inside tmpl itself; path_ stays empty on failure, and the
    // destructor then removes nothing.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
    EXPECT_FALSE(path_.empty()) << "no temporary folder";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string freshDatabase() {
    static std::atomic<int> next{0};
    const std::string name = fmt::format("t{}", ++next);
    auto a = Database::OpenServer(admin);
    EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
    if (!a) return {};
    auto c = (*a)->lock();
    auto r = c.execScript("CREATE DATABASE " + name);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    // Cuts from the last "dbname=" on, so "dbname=postgres" becomes "dbname=t1"; a keyword
    // standing after it would be lost.
    return admin.substr(0, admin.rfind("dbname=")) + "dbname=" + name;
}

std::shared_ptr<Database> openAgain(const std::string& conninfo) {
    auto d = Database::OpenServer(conninfo);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error());
    return d ? *d : nullptr;
}

OwnCluster::OwnCluster() {
    char tmpl[] = "/tmp/hvpgown.XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    conninfo_ = run(fmt::format("{}/scripts/pg-test-cluster start {}", HV_SOURCE_DIR, dir_));
    EXPECT_FALSE(conninfo_.empty()) << "the test's own cluster did not start";
}

OwnCluster::~OwnCluster() {
    if (!dir_.empty()) (void)run(fmt::format("{}/scripts/pg-test-cluster stop {}", HV_SOURCE_DIR, dir_));
}

// run() answers the command's output, empty on failure; these print nothing, so "ok" marks success.
bool OwnCluster::halt() {
    halted_ = run(fmt::format("{}/scripts/pg-test-cluster halt {} && echo ok", HV_SOURCE_DIR, dir_)) == "ok";
    return halted_;
}

bool OwnCluster::resume() {
    if (!halted_) return true;
    // A failed resume leaves halted_ true, so it can be tried again.
    halted_ = run(fmt::format("{}/scripts/pg-test-cluster resume {} && echo ok", HV_SOURCE_DIR, dir_)) != "ok";
    return !halted_;
}

std::shared_ptr<Database> openFresh() { return openAgain(freshDatabase()); }

}  // namespace hv::pgtest
