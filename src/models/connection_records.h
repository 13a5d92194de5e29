// The records of the connection settings that cross the bridge: where this PC keeps its records
// (this PC's own file, or a PostgreSQL server shared by the shop's PCs) and how the program
// stands with it. Members are named like their JSON keys; no behaviour here.
#pragma once
#include <cstdint>
#include <string>

#include "models/json_record.h"

namespace hv {

// The settings screen's form. The password travels in only: every answer carries "" and says
// with passwordSaved whether one is kept. Sent back blank, the kept one stays (for the same
// server, port and user only).
struct ConnectionSettings {
    std::string mode = "local";  // "local": this PC's file; "server": the server below
    std::string host;
    int64_t port = 5432;
    std::string database, user, password;
    bool passwordSaved = false;  // answers only
};

// How the program stands with its records; answered to anybody (it says where, never how to sign
// in there).
struct ConnectionStatus {
    // "ready": open; "failed": what was chosen could not be opened (message says why), so the
    // screen offers to retry, to change the server or to go back to this PC's own file.
    std::string state;
    std::string mode;     // what is open: "local", "server", or "" while nothing is
    std::string server;   // "database@host:port" of the chosen server ("" for this PC's file)
    std::string message;  // why it failed
    bool configurable = false;   // this program keeps connection settings (the window does)
    bool restartNeeded = false;  // the saved choice differs from what is open: it applies at the next start
};

}  // namespace hv

HV_RECORD(hv::ConnectionSettings, mode, host, port, database, user, password, passwordSaved)
HV_RECORD(hv::ConnectionStatus, state, mode, server, message, configurable, restartNeeded)
