#pragma once
// Large files, too big to hold whole: read in chunks, deflated on the
// workers (each chunk on its own, shaped so that the chunks join into one
// deflate stream; chunk_deflate.h), compressed in one stream by a method's
// encoder (the xz and Zstandard ones with threads of their own) or stored,
// and written as one entry. A
// deflated, unencrypted entry gets the chunk index in its central header, so
// that readers can inflate the chunks in parallel.
#include <cstdint>
#include <string>

#include "engines/zip/entry_data.h"
#include "engines/zip/entry_writer.h"
#include "engines/zip/file_scan.h"
#include "engines/zip/job_messages.h"

namespace kiv::zipengine {

// Files up to this size are read and compressed whole on a worker; larger
// ones are streamed.
constexpr uint64_t kWholeFileLimit = 16u << 20;

struct StreamedFile {
    const FoundFile *file = nullptr;
    std::string verb;                      // "adding: ", ...
    int32_t action = KIVZIP_ACTION_ADDED;  // as a structured host hears it
    int level = 6;                         // 0 stores
    LineEnds lineEnds = LineEnds::Keep;
    bool encrypt = false;
    // A file that cannot be read (at its opening or half way through) is
    // skipped with a warning instead of failing the job; what was written of
    // it is taken back.
    bool skipUnreadable = false;
    uint16_t method = 8;  // when level > 0: deflated, or a method of method_encoder.h
};

// A file that is gone when it is to be read is skipped with a warning; so is
// one that cannot be read when `skipUnreadable`, and `skipped` is then set.
JobStatus WriteStreamedFile(EntryWriter &writer, const StreamedFile &job,
                            const JobMessages &messages, bool &skipped);

}  // namespace kiv::zipengine
