#pragma once
// The last step before a new archive replaces the old one: its central
// directory is read back from the file with the shared reader, with the
// checks a listing runs, and compared with what the writer meant to write.
// A writer fault (a marker left without its ZIP64 field, a wrong offset) or
// a file that does not hold what was written then fails the job, which
// leaves the old archive as it was, instead of leaving an archive that no
// reader takes.
//
// Each header is compared with the writer's own record of the entry as the
// reader's walk reaches it: one walk of the new directory, in the order the
// writer holds its records, and no table of its own. The comparison is a
// sink of a final type handed to the walk's template, so millions of
// headers cost little more than reading them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engines/common/archive_file.h"
#include "engines/common/central_directory_walk.h"
#include "engines/zip/job_messages.h"

namespace kiv::zipengine {

// One entry as the writer meant it.
struct MeantEntry {
    std::string_view name;  // as stored
    uint32_t crc = 0;       // as stored in the header (0 under AE-2)
    uint64_t size = 0, csize = 0;
    uint64_t offset = 0;  // of its local header, from the start of the file
};

namespace readback {

using MeantFn = std::function<MeantEntry(size_t)>;

// Compares each header with the writer's record as the reader walks them,
// and keeps the index of the first that differs: no more in the loop. Which
// field differs is found by another walk, only when one does.
template <class Meant>
class Comparison final : public kiv::engine::DirectorySink {
  public:
    Comparison(size_t count, const Meant &meant) : count_(count), meant_(meant) {}

    void Expect(size_t) override { walking_ = true; }
    // The walk's template hands the compared fields as values (AddFacts);
    // a walk through DirectorySink hands whole entries.
    [[gnu::always_inline]] void AddFacts(const kiv::engine::walk::EntryFacts &c) {
        ++seen_;
        if (c.index >= count_) [[unlikely]] {
            Mark(c.index);
            return;
        }
        const MeantEntry m = meant_(c.index);
        if (c.crc32 != m.crc || c.uncompressedSize != m.size || c.compressedSize != m.csize ||
            c.localHeaderOffset != m.offset || !kiv::engine::SameBytes(c.name, m.name)) [[unlikely]]
            Mark(c.index);
    }
    void Add(const kiv::engine::CentralEntry &c) override {
        AddFacts({c.index, c.name, c.header.crc32, c.compressedSize, c.uncompressedSize,
                  c.localHeaderOffset});
    }
    void SetDataLimit(size_t, uint64_t) override {}
    std::string NameOf(size_t index) const override {
        return index < count_ ? std::string(meant_(index).name) : "#" + std::to_string(index);
    }

    bool differs() const { return first_ != kNone; }
    size_t seen() const { return seen_; }
    // The entry the reader was at when it gave up, when it was walking the
    // headers and had not passed them all.
    std::string StoppedAt() const {
        return walking_ && seen_ < count_ ? std::string(meant_(seen_).name) + ": " : "";
    }

  private:
    void Mark(size_t index) {
        if (first_ == kNone)
            first_ = index;
    }

    static constexpr size_t kNone = SIZE_MAX;
    size_t count_;
    const Meant &meant_;
    size_t seen_ = 0;
    bool walking_ = false;
    size_t first_ = kNone;
};

// Which entry and field differ, from another walk of `file`: the text of
// the failure.
std::string Difference(const kiv::engine::ArchiveFile &file, size_t count, const MeantFn &meant);
// The failure of a read-back whose reason is `reason`.
JobStatus Failed(const std::string &archivePath, const JobMessages &msg, const std::string &reason);

}  // namespace readback

// Reads the archive opened for reading (the parts of a split one read as
// one, their offsets those of the parts back to back: ArchiveTarget::
// OpenWritten) and compares its `count` entries with `meant(i)`, i < count.
// A difference fails with KIVZIP_ERR_WRITE and a text that names the entry.
template <class Meant>
JobStatus CheckWrittenDirectory(const kiv::engine::ArchiveFile &file, size_t count,
                                const Meant &meant, const std::string &archivePath,
                                const JobMessages &msg) {
    kiv::engine::DirectoryLayout layout;
    readback::Comparison<Meant> comparison(count, meant);
    const kiv::engine::CoreStatus read =
        kiv::engine::walk::ReadCentralDirectoryWith(file, comparison, layout);
    if (!read.ok())
        return readback::Failed(archivePath, msg, comparison.StoppedAt() + read.text);
    if (comparison.differs() || comparison.seen() != count)
        return readback::Failed(archivePath, msg,
                                readback::Difference(file, count, readback::MeantFn(meant)));
    return {};
}

}  // namespace kiv::zipengine
