// The records of the automatic backups that cross the bridge. Members are named like their JSON
// keys; defaults are the zero values a missing key leaves. No behaviour here.
#pragma once
#include <cstdint>
#include <string>

#include "models/json_record.h"

namespace hv {

struct AutoBackupSettings {
    bool enabled = false;
    std::string folder;        // the folder the user picked; "" = the default one
    int64_t keep = 0;          // how many automatic backups are kept
    std::string activeFolder;  // answers only: the folder in use
};

struct AutoBackupFile {
    std::string name, path, createdAt;  // createdAt from the name: YYYY-MM-DD hh:mm:ss
    int64_t size = 0;                   // bytes
};

struct AutoBackupStatus {
    bool enabled = false;
    std::string lastBackupAt;  // the newest automatic backup; "" when there is none
    std::string error;         // why the last attempt failed; "" after a success
    std::string errorAt;
};

}  // namespace hv

HV_RECORD(hv::AutoBackupSettings, enabled, folder, keep, activeFolder)
HV_RECORD(hv::AutoBackupFile, name, path, createdAt, size)
HV_RECORD(hv::AutoBackupStatus, enabled, lastBackupAt, error, errorAt)
