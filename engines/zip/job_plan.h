#pragma once
// The plan of a zip job: for every old entry whether it is copied, replaced
// or deleted, and which new files are added, in the order the new archive
// will hold them. Planning reads the file system (the scan) but writes
// nothing and asks the host nothing.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/zip/existing_archive.h"
#include "engines/zip/file_scan.h"
#include "engines/zip/job_messages.h"
#include "engines/zip/kivzip.h"

namespace kiv::zipengine {

enum class Action : uint8_t { CopyOld, Add, Replace, Delete, Rename };

// A plan holds an item for every old entry: 16 bytes each, so the plan of an
// archive of millions stays small beside its directory.
constexpr uint32_t kNoFile = UINT32_MAX;
struct PlanItem {
    Action action = Action::CopyOld;
    uint32_t fileIndex = kNoFile;  // Add, Replace; Rename: the index in Plan::newNames
    size_t oldIndex = SIZE_MAX;    // CopyOld, Replace, Delete
};
static_assert(sizeof(PlanItem) == 16);

struct Plan {
    std::vector<PlanItem> items;
    std::vector<FoundFile> files;
    size_t changes = 0;                 // items that change the archive
    bool anyNewData = false;            // a new or replaced entry that is not a folder
    size_t unreadable = 0;              // files skipped as unreadable (KIVZIP_SCAN_SKIP_UNREADABLE)
    std::vector<std::string> newNames;  // of renamed entries
};

// What the planner looks at.
struct PlanInput {
    const ZipOptions *options = nullptr;
    std::string root;         // trimmed root folder
    std::string entryFolder;  // entry names go under it ("docs/2027"); empty: the top
    const std::vector<std::string> *specs = nullptr;
    const std::vector<std::string> *include = nullptr;  // patterns files must match (empty: all)
    const std::vector<std::string> *exclude = nullptr;  // patterns that leave files out
    bool literal = false;                               // specs are paths, not patterns
    bool skipMissing = false;  // a spec that names nothing is a warning, not a failure
    const OldArchive *old = nullptr;
    bool haveOld = false;
    struct stat oldStat {};   // the old archive, never added to itself
    std::string tempPrefix;   // temporary files of the archive, never added
    std::string lockName;     // nor its lock file
    std::string journalName;  // nor the journal of an append
    std::string archivePath;  // for messages
    bool sync = false;        // old entries that no found file takes are deleted
};

// Entries of the old archive that the file patterns match are deleted.
JobStatus PlanDelete(const PlanInput &in, const JobMessages &messages, Plan &plan);
// Files the file patterns find are added, or replace the old entries of
// the same name (all of them, or only newer ones on update and freshen).
JobStatus PlanAdd(const PlanInput &in, const JobMessages &messages, Plan &plan);

// The plans of the edits of the extension interface (job_edit_plan.cpp).
// Entries named (their whole name, or a folder's with what is under it) or,
// unless the input is literal, matched by a pattern are deleted; each name
// that matches nothing is named in a warning.
JobStatus PlanDeleteNames(const PlanInput &in, const JobMessages &messages, Plan &plan);
// One entry, or a folder with what is under it, gets a new name.
JobStatus PlanRename(const PlanInput &in, const std::string &from, const std::string &to,
                     const JobMessages &messages, Plan &plan);
// Every entry stays: only the comment changes.
JobStatus PlanKeepAll(const PlanInput &in, const JobMessages &messages, Plan &plan);
// The entry name an old entry is known by: UTF-8, from CP437 where not flagged.
std::string DecodedName(const OldEntry &entry);

}  // namespace kiv::zipengine
