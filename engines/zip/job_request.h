#pragma once
// What one zip job is asked to do, whichever interface asked: the basic
// entry points (the process-wide options and a file table) or the extension
// interface (one ZipExtJob record). Both are turned into this, and the job
// reads nothing else.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engines/common/secure_wipe.h"
#include "engines/zip/archive_output.h"
#include "engines/zip/entry_cipher.h"
#include "engines/zip/job_messages.h"
#include "engines/zip/kivzip.h"

namespace kiv::zipengine {

enum class JobKind : uint8_t { Add, Delete, Rename, Comment };

struct JobRequest {
    JobKind kind = JobKind::Add;
    // The options as the planner and the writer read them. Texts are null:
    // the root and the patterns are the fields below.
    ZipOptions options{};
    std::string root;         // trimmed; empty: names are taken as they are
    std::string entryFolder;  // the new entries go under it ("docs/2027"); empty: the top
    std::vector<std::string> include, exclude;
    bool literal = false;      // names are paths, not patterns
    bool skipMissing = false;  // a name that names nothing is skipped with a warning

    // Given by an extension job; a basic job asks its callbacks instead.
    bool structured = false;
    CipherId cipher = CipherId::Traditional;
    std::string password;
    std::optional<std::string> comment;
    std::string renameFrom, renameTo;
    // The method of new entries (an extension job's; a basic job deflates,
    // or stores at level 0).
    uint16_t method = 8;
    // Entries whose files the job's names no longer find are dropped.
    bool sync = false;
    // The archive's bytes go to a stream instead of the archive's path.
    bool stream = false;
    StreamSink sink;
    // Parts of at most this many bytes (part_sink.h); 0: one archive file.
    uint64_t splitSize = 0;
    ExtHooks hooks;
    // A basic job's host that takes the planned count as a call
    // (ZipExtBasicHooks) instead of the line; null: the line.
    std::function<void(uint64_t)> planned;

    JobRequest() = default;
    JobRequest(const JobRequest &) = delete;
    JobRequest &operator=(const JobRequest &) = delete;
    ~JobRequest() { kiv::engine::SecureWipe(password); }
};

// Runs a job of the extension interface: `specs` are its names.
int32_t RunExtJob(const JobRequest &request, const std::string &archivePath,
                  const std::vector<std::string> &specs);

}  // namespace kiv::zipengine
