#include "engines/zip/existing_archive.h"

#include "engines/common/central_directory.h"
#include "engines/common/dos_time.h"
#include "engines/zip/kivzip.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
using kiv::engine::CoreError;
using kiv::engine::CoreStatus;

namespace {

class OldEntryTable final : public kiv::engine::DirectorySink {
  public:
    explicit OldEntryTable(std::vector<OldEntry> &entries) : entries_(entries) {}

    void Expect(size_t count) override { entries_.reserve(count); }
    void Add(const kiv::engine::CentralEntry &c) override {
        OldEntry e;
        e.header = c.header;
        e.name = c.name;
        e.extra = c.extra;
        e.comment = c.comment;
        e.compressedSize = c.compressedSize;
        e.uncompressedSize = c.uncompressedSize;
        e.localOffset = c.localHeaderOffset;
        if (auto ext = zf::FindExtra(e.extra, zf::kExtraExtendedTime)) {
            zf::ExtendedTime times = zf::ParseExtendedTime(*ext);
            if (times.modified)
                e.modified = *times.modified;
        }
        if (e.modified < 0)
            e.modified = kiv::engine::UnixFromDos({e.header.dosDate, e.header.dosTime});
        entries_.push_back(std::move(e));
    }
    void SetDataLimit(size_t index, uint64_t limit) override { entries_[index].spanEnd = limit; }
    std::string NameOf(size_t index) const override { return entries_[index].name; }

  private:
    std::vector<OldEntry> &entries_;
};

}  // namespace

int32_t StatusOf(CoreError error) {
    switch (error) {
        case CoreError::None:
            return KIVZIP_OK;
        case CoreError::NotAnArchive:
            return KIVZIP_ERR_STRUCTURE;
        case CoreError::TooLarge:
            return KIVZIP_ERR_MEMORY;
        case CoreError::Damaged:
        case CoreError::Truncated:
        case CoreError::MultiPart:
            break;
    }
    return KIVZIP_ERR_DAMAGED;
}

CoreStatus ReadOldArchive(const kiv::engine::ArchiveFile &file, OldArchive &archive) {
    archive = OldArchive{};
    OldEntryTable table(archive.entries);
    kiv::engine::DirectoryLayout layout;
    if (CoreStatus s = kiv::engine::ReadCentralDirectory(file, table, layout); !s.ok())
        return s;
    archive.comment = std::move(layout.comment);
    archive.centralStart = layout.start;
    archive.fileSize = layout.fileSize;
    archive.dataStart = layout.dataStart;
    // Each entry is copied as it stands, local header to the next record: its
    // local header must be there and its data must fit before that record.
    for (const OldEntry &e : archive.entries) {
        uint64_t dataOffset = 0;
        if (CoreStatus s = kiv::engine::LocateEntryData(file, e.localOffset, e.compressedSize,
                                                        e.spanEnd, dataOffset);
            !s.ok())
            return s;
    }
    return {};
}

}  // namespace kiv::zipengine
