#pragma once
// Where a job writes the new archive, and the step that makes it the
// archive or takes it back. A new archive is written to a temporary file
// beside the old one and renamed over it on commit; appending in place
// writes after the old entries and, until commit, keeps the old central
// directory and end records to put back. A target that is not committed
// rolls back when it goes, so no failure leaves a changed archive or a
// temporary file behind. A stream (a pipe) gets the archive's bytes in
// order; what it took cannot be taken back. A split archive is written as
// temporary parts (part_sink.h) that take the archive's names on commit.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engines/common/archive_file.h"
#include "engines/common/fd.h"
#include "engines/zip/archive_output.h"
#include "engines/zip/job_messages.h"

namespace kiv::zipengine {

// ".NAME.kzt": temporary files of the archive NAME start with this, then
// the writer's pid (so a later job sees when the writer is gone).
std::string TempPrefix(const std::string &archiveBase);
// Removes temporary files of the archive whose writer is gone.
void RemoveStaleTempFiles(const std::string &folder, const std::string &archiveBase);

class ArchiveTarget {
  public:
    ArchiveTarget(const std::string &archivePath, const std::string &folder,
                  const std::string &base, const JobMessages &messages)
        : archivePath_(archivePath), folder_(folder), base_(base), msg_(messages) {}
    ~ArchiveTarget();
    ArchiveTarget(const ArchiveTarget &) = delete;
    ArchiveTarget &operator=(const ArchiveTarget &) = delete;

    // Appends to `archive` (open read-write) from `centralStart`, where its
    // central directory begins; the bytes from there to the end are saved.
    JobStatus BeginInPlace(const kiv::engine::ArchiveFile &archive, uint64_t centralStart);
    // Creates the temporary file. `haveOld` tells which status a failure gets.
    JobStatus BeginTemporary(bool haveOld);
    // Creates the first temporary part of a split archive of parts of
    // `partSize` bytes.
    JobStatus BeginSplit(uint64_t partSize, bool haveOld);
    // Writes to a stream that cannot seek; the archive's path, if any, is
    // only read.
    JobStatus BeginStream(const StreamSink &sink);

    ArchiveOutput &out() { return *out_; }
    const std::string &archivePath() const { return archivePath_; }
    bool inPlace() const { return inPlace_; }
    // Opens what is written, complete, for reading back (a split archive's
    // parts as the reader finds them from the last part).
    JobStatus OpenWritten(kiv::engine::ArchiveFile &file);
    // The status of the first failed write, if any.
    JobStatus CheckOutput() const;

    // Makes the written archive the archive: cuts an in-place archive to its
    // new end, or gives the temporary file `mode` and renames it, or sends a
    // stream what is left in the buffer.
    JobStatus Commit(mode_t mode);

  private:
    void Rollback();
    // A new file beside the archive, named for it, ending in `suffix`.
    JobStatus CreateTemporary(const std::string &suffix, bool haveOld);

    const std::string &archivePath_;
    const std::string &folder_;
    const std::string &base_;
    const JobMessages &msg_;
    std::unique_ptr<PartSink> parts_;  // a split archive's; outlives out_, which writes to it
    std::unique_ptr<ArchiveOutput> out_;
    bool committed_ = false;

    bool inPlace_ = false;
    bool stream_ = false;
    int archiveFd_ = -1;  // borrowed: the job's old archive, appended to
    uint64_t centralStart_ = 0;
    std::string savedTail_;   // the old central directory and end, for a roll-back
    bool journaled_ = false;  // savedTail_ is in the journal too (append_journal.h)

    kiv::engine::Fd tempFd_;
    std::string tempPath_;
};

}  // namespace kiv::zipengine
