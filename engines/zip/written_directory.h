#pragma once
// The last step before a new archive replaces the old one: its central
// directory is read back from the file with the shared reader, with the
// checks a listing runs, and compared with what the writer meant to write.
// A writer fault (a marker left without its ZIP64 field, a wrong offset) or
// a file that does not hold what was written then fails the job, which
// leaves the old archive as it was, instead of leaving an archive that no
// reader takes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engines/common/archive_file.h"
#include "engines/zip/job_messages.h"

namespace kiv::zipengine {

// One entry as the writer meant it.
struct MeantEntry {
    std::string_view name;  // as stored
    uint32_t crc = 0;       // as stored in the header (0 under AE-2)
    uint64_t size = 0, csize = 0;
    uint64_t offset = 0;  // of its local header, from the start of the file
};

// A digest of the compared fields of every entry (each tied to its place by
// its offset). The
// writer folds each entry in as it writes its central header (its name is
// at hand then), the read-back as it reads it: millions of entries cost one
// walk of the new directory and no second look at the writer's tables. Only
// when the digests differ are the entries compared one by one, to name the
// first that differs.
class EntryDigest {
  public:
    void Add(const MeantEntry &e);
    uint64_t value() const { return value_; }
    uint64_t count() const { return count_; }

  private:
    uint64_t value_ = 0x243f6a8885a308d3ull;
    uint64_t count_ = 0;
};

// Reads the archive of `size` bytes open in `fd` (not taken over) and
// compares its entries with the `written` digest, and where they differ in
// order with `meant(i)`, i < written.count(). A difference fails with
// KIVZIP_ERR_WRITE and a text that names the entry.
JobStatus CheckWrittenDirectory(int fd, uint64_t size, const EntryDigest &written,
                                const std::function<MeantEntry(size_t)> &meant,
                                const std::string &archivePath, const JobMessages &msg);
// The same for an archive opened for reading (the parts of a split one read
// as one, their offsets those of the parts back to back).
JobStatus CheckWrittenDirectory(const kiv::engine::ArchiveFile &file, const EntryDigest &written,
                                const std::function<MeantEntry(size_t)> &meant,
                                const std::string &archivePath, const JobMessages &msg);

}  // namespace kiv::zipengine
