#pragma once
// What a host of the extension interface (kivunzip_ext.h) changes in a job
// of the specified entry point: where the archive's bytes come from, which
// entries are taken (by position, exactly), where messages and listed
// entries go as records,
// the abort flag a host's cancel sets, and the count of decoded bytes its
// progress reads. A job without hooks behaves exactly as specified.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engines/common/archive_file.h"
#include "engines/common/split_archive.h"
#include "engines/unzip/archive_reader.h"
#include "engines/unzip/messages.h"

namespace kiv::unzip {

struct JobHooks {
    // Opens the archive's source into the file instead of options field 16
    // (which then only names it in messages): an errno value in `error`,
    // and the parts missing of a split archive.
    std::function<kiv::engine::OpenedArchive(kiv::engine::ArchiveFile &)> open;
    // The entries taken, by position in the directory; null: the tables.
    const std::vector<bool> *chosen = nullptr;
    // Messages as records; the print callback is not called.
    MessageSink messages;
    // Each entry a listing takes, with its position in the directory, as a
    // record; the message callback is not called for it.
    std::function<void(const ArchiveEntry &, size_t)> listed;
    // The job's abort flag: the host sets it to end the job, even inside an
    // entry; the job sets it when a failure ends the job.
    std::atomic<bool> *abort = nullptr;
    // Bytes of content decoded so far.
    std::atomic<uint64_t> *produced = nullptr;
    // Leading path components dropped from every entry's target; entries
    // with no more components than that are left out.
    size_t stripComponents = 0;
    // Folder entries' times are restored too (their modes always are), once
    // the files in them are written.
    bool restoreFolderTimes = false;
    // Asked about an existing target instead of the replace callback: a
    // KIVUNZIP_REPLACE_* answer, or KIVUNZIP_REPLACE_RENAME with a new file
    // name for the entry (kivunzip_ext.h). Null: the replace callback.
    std::function<int32_t(const std::string &path, std::string &newName)> replace;
};

}  // namespace kiv::unzip
