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

enum class Action : uint8_t { CopyOld, Add, Replace, Delete };

// A plan holds an item for every old entry: 16 bytes each, so the plan of an
// archive of millions stays small beside its directory.
constexpr uint32_t kNoFile = UINT32_MAX;
struct PlanItem {
    Action action = Action::CopyOld;
    uint32_t fileIndex = kNoFile;  // Add, Replace
    size_t oldIndex = SIZE_MAX;    // CopyOld, Replace, Delete
};
static_assert(sizeof(PlanItem) == 16);

struct Plan {
    std::vector<PlanItem> items;
    std::vector<FoundFile> files;
    size_t changes = 0;       // items that change the archive
    bool anyNewData = false;  // a new or replaced entry that is not a folder
    size_t unreadable = 0;    // files skipped as unreadable (KIVZIP_SCAN_SKIP_UNREADABLE)
};

// What the planner looks at.
struct PlanInput {
    const ZipOptions *options = nullptr;
    std::string root;  // trimmed root folder
    const std::vector<std::string> *specs = nullptr;
    const OldArchive *old = nullptr;
    bool haveOld = false;
    struct stat oldStat {};   // the old archive, never added to itself
    std::string tempPrefix;   // temporary files of the archive, never added
    std::string lockName;     // nor its lock file
    std::string journalName;  // nor the journal of an append
    std::string archivePath;  // for messages
};

// Entries of the old archive that the file patterns match are deleted.
JobStatus PlanDelete(const PlanInput &in, const JobMessages &messages, Plan &plan);
// Files the file patterns find are added, or replace the old entries of
// the same name (all of them, or only newer ones on update and freshen).
JobStatus PlanAdd(const PlanInput &in, const JobMessages &messages, Plan &plan);

}  // namespace kiv::zipengine
