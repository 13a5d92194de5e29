// One throwaway PostgreSQL cluster for the whole run of the server-engine tests, and a fresh
// database in it for each test. The cluster lives in a temporary folder, listens only on a Unix
// socket there, and is stopped and removed when the run ends (scripts/pg-test-cluster).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/database.h"

namespace hv::pgtest {

// A new folder /tmp/<prefix>.XXXXXX, removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The connection string of a new, empty database in the run's cluster.
std::string freshDatabase();
// A new, empty database opened as the store opens a server.
std::shared_ptr<Database> openFresh();
// Another connection to the database of `conninfo`.
std::shared_ptr<Database> openAgain(const std::string& conninfo);

// A cluster of a test's own (not the run's shared one), for tests that stop and start the server
// under their connections. Removed when destroyed.
class OwnCluster {
public:
    OwnCluster();
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    // The connection string of its database "postgres"; empty when it did not start.
    const std::string& conninfo() const { return conninfo_; }
    // Stops the server at once, as a crash would: open connections are cut mid-work.
    bool halt();
    // Starts it again on the same data (when halted); answers once it accepts connections.
    bool resume();

private:
    std::string dir_, conninfo_;
    bool halted_ = false;
};

}  // namespace hv::pgtest
