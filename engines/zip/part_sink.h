#pragma once
// The parts of a split archive being written, in the form zip -s writes:
// NAME.z01, NAME.z02, ... and the last part NAME.zip. The writer sees one
// run of positions; each part holds the next stretch of it. A part ends
// when it holds the part size, or earlier where a record that may not cross
// a part boundary (a local or central header, the end records) would: such
// a record starts the next part instead (KeepTogether). Positions stay
// those of the parts put back to back, which is how the reader takes the
// parts, so the writer keeps its offsets and asks for a position's disk and
// offset on it (Locate) only for the records that store them.
//
// The parts are written under temporary names, STEM.z01, STEM.z02, ...;
// once the archive is complete its last part is renamed STEM.zip (Seal),
// so the set reads back as the split archive it is, and Commit gives the
// parts the archive's names, the last part last: until then an archive of
// the same name stays what it was. Temporary parts not committed are
// removed when the sink goes.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/common/fd.h"

namespace kiv::zipengine {

// The smallest part zip -s writes; smaller parts are refused.
constexpr uint64_t kMinPartSize = 64 * 1024;
// A part's offsets are 32-bit: no part holds more.
constexpr uint64_t kMaxPartSize = 0xFFFFFFFFull;

class PartSink {
  public:
    // `firstPart` is STEM.z01, created by the caller (which chose the stem).
    PartSink(std::string stem, kiv::engine::Fd firstPart, uint64_t partSize);
    ~PartSink();
    PartSink(const PartSink &) = delete;
    PartSink &operator=(const PartSink &) = delete;

    // Writes at `position` and on, into the parts those bytes fall in (made
    // as they are reached). False with errno set on a failure.
    bool WriteAt(uint64_t position, const char *data, size_t size);
    bool ReadAt(uint64_t position, void *data, size_t size);
    // Takes back everything from `position` on: later parts go.
    bool Truncate(uint64_t position);
    // A record of `size` bytes is written next, at `position` (where the
    // writing is): when it would cross the end of the current part, that
    // part ends here. A record larger than a part gets a part of its own,
    // as large as it needs.
    void KeepTogether(uint64_t position, uint64_t size);

    struct Place {
        uint32_t disk = 0;    // 0 for the first part
        uint64_t offset = 0;  // from the start of that part
    };
    // Where a position written (or about to be) lies.
    Place Locate(uint64_t position);
    // The parts so far.
    uint32_t disks() const { return uint32_t(starts_.size()); }

    // The archive is complete at `end`: its last part becomes STEM.zip and
    // every part goes to disk. False with errno set.
    bool Seal(uint64_t end);
    std::string lastPath() const { return stem_ + ".zip"; }

    // Renames the sealed parts to the names of the archive `archivePath`
    // (NAME.zip), the last one last, and removes what is left of an older
    // set of that name (parts numbered beyond the new last). 0, or the errno
    // of the rename that failed (its path in `failed`); the parts renamed
    // before it are removed again, an archive of that name is as it was.
    // The parts get `mode` first.
    int Commit(const std::string &archivePath, mode_t mode, std::string &failed);

  private:
    struct Part {
        kiv::engine::Fd fd;
        std::string path;  // empty until it is made
    };
    // The part holding `position`, making the boundaries on the way.
    size_t PartOf(uint64_t position);
    bool Open(size_t index);
    void RemoveParts();

    std::string stem_;
    uint64_t partSize_;
    std::vector<uint64_t> starts_;  // of each part, in positions
    std::vector<Part> parts_;
    uint64_t holdUntil_ = 0;  // the end of a record larger than a part
    bool sealed_ = false;
    bool committed_ = false;
};

}  // namespace kiv::zipengine
