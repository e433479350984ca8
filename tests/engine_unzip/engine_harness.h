#pragma once
// Drives the real kivunzip.dll (loaded from the build's engine folder) and
// records every callback it makes, so tests see what a host would see.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engines/unzip/kivunzip.h"

namespace kivtest {

struct ListedEntry {
    uint32_t size = 0, packed = 0, factor = 0;
    uint32_t month = 0, day = 0, year = 0, hour = 0, minute = 0;
    int32_t flag = 0;
    std::string path, method;
    uint32_t crc = 0;
    int32_t crypt = 0;
};

// What the host answers.
struct HostAnswers {
    std::vector<std::string> passwords;  // one per password request, in order; then "no password"
    std::vector<int32_t> replies;        // one per replace question; then 100
    int cancelAtService = -1;            // the service call (0-based) that answers "cancel"
};

struct JobRecord {
    int32_t status = -1;
    std::vector<std::string> messages;  // exactly as printed
    std::vector<ListedEntry> listed;
    std::vector<std::string> serviced;         // entry names of service calls
    std::vector<std::string> replaced;         // paths of replace questions
    std::vector<std::string> passwordEntries;  // entry names of password requests
    std::string AllText() const;
};

struct JobSpec {
    std::string archive;
    std::string folder;
    std::vector<std::string> includes, excludes;
    UnzipOptions options{};  // text fields are filled from archive and folder
    HostAnswers answers;
    bool nullCallbacks = false;
};

// Extraction defaults: folder names on, message level 0.
JobSpec ExtractSpec(const std::filesystem::path &archive, const std::filesystem::path &folder);
JobSpec ListSpec(const std::filesystem::path &archive);

JobRecord RunEngine(JobSpec spec);

// The engine's entry points, for tests that call them directly.
Wiz_SingleEntryUnzipFn EngineEntry();
UzpVersion2Fn EngineVersion();
std::filesystem::path EngineFile();

// A folder tree as path -> content ("" plus a trailing '/' key for folders,
// "-> target" for symbolic links), for comparing extracted trees.
std::map<std::string, std::string> ReadTree(const std::filesystem::path &root);

// Python helpers prepended to scripts: raw_zip() builds archives byte by byte.
extern const char *kPythonZipHelpers;

}  // namespace kivtest
