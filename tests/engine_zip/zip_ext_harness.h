#pragma once
// Drives the extension interface of the real kivzip.dll (kivzip_ext.h) and
// records what a job reports: its messages and its progress.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engines/zip/kivzip_ext.h"

namespace kivtest {

// One message as the job sent it, its texts copied.
struct ExtMessage {
    int32_t kind = 0, status = 0, error = 0, action = 0, method = 0;
    std::string entry, path, reason;
    uint64_t size = 0, packed = 0;
};

struct ExtRecord {
    int32_t status = -1;
    std::vector<ExtMessage> messages;
    std::vector<ZipExtProgress> progress;  // `entry` is not kept
    std::vector<std::string> progressEntries;
    std::string Text() const;  // every message, one a line, for failure output
    const ExtMessage *Find(int32_t kind, const std::string &entry = {}) const;
};

// A job as a test writes it: texts as strings, the record made from them.
struct ExtJob {
    int32_t kind = KIVZIP_JOB_ADD;
    std::string archive;
    int32_t sink = KIVZIP_SINK_PATH;
    int32_t fd = -1;
    std::vector<std::string> names, include, exclude;
    std::string baseDir;
    uint32_t flags = 0, scan = 0;
    int32_t recurse = KIVZIP_RECURSE_NAMED, mode = 0, method = 0, level = 0, cipher = 0;
    std::string password, renameFrom, renameTo;
    bool setComment = false;
    std::string comment;
    std::string entryFolder;
    uint64_t splitSize = 0;
    uint32_t recordSize = 0;  // ZipExtJob::size; 0: the whole record of this header
    // Called with each progress record; true cancels the job.
    std::function<bool(const ZipExtProgress &)> onProgress;
    // KIVZIP_SINK_CALLBACK: takes the bytes; returns 0 or an errno value.
    std::function<int32_t(const void *, size_t)> onWrite;
};

const ZipExtInterface &ZipExt();
// Runs the job on `context` (a fresh one when null).
ExtRecord RunExt(const ExtJob &job, ZipExtContext *context = nullptr);

// The archive's bytes, written by a job to the write end of a pipe while a
// thread drains the read end.
std::string RunExtToPipe(ExtJob job, ExtRecord &record);

}  // namespace kivtest
