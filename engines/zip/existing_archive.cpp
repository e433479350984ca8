#include "engines/zip/existing_archive.h"

#include <algorithm>

#include "engines/common/central_directory.h"
#include "engines/common/dos_time.h"
#include "engines/common/winzip_aes.h"
#include "engines/zip/extra_fields.h"
#include "engines/zip/kivzip.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
using kiv::engine::CoreError;
using kiv::engine::CoreStatus;

namespace {

class OldEntryTable final : public kiv::engine::DirectorySink {
  public:
    explicit OldEntryTable(OldArchive &archive) : archive_(archive) {}

    void Expect(size_t count) override {
        archive_.entries.reserve(count);
        offsets_.reserve(count);
    }
    // The variable parts take less than the directory's size.
    void ExpectBytes(uint64_t size) override { archive_.directory.reserve(size_t(size)); }
    void Add(const kiv::engine::CentralEntry &c) override {
        OldEntry e;
        e.header = c.header;
        std::vector<char> &d = archive_.directory;
        offsets_.push_back(d.size());
        // As read, the three follow each other: one copy.
        if (c.extra.data() == c.name.data() + c.name.size() &&
            c.comment.data() == c.extra.data() + c.extra.size()) {
            d.insert(d.end(), c.name.data(), c.comment.data() + c.comment.size());
        } else {
            d.insert(d.end(), c.name.begin(), c.name.end());
            d.insert(d.end(), c.extra.begin(), c.extra.end());
            d.insert(d.end(), c.comment.begin(), c.comment.end());
        }
        e.compressedSize = c.compressedSize;
        e.uncompressedSize = c.uncompressedSize;
        e.localOffset = c.localHeaderOffset;
        archive_.entries.push_back(e);
    }
    void SetDataLimit(size_t index, uint64_t limit) override {
        archive_.entries[index].spanEnd = limit;
    }
    std::string NameOf(size_t index) const override {
        const OldEntry &e = archive_.entries[index];
        return std::string(archive_.directory.data() + offsets_[index], e.header.nameLength);
    }
    // Points every entry at its bytes, once the directory no longer grows.
    void Settle() {
        for (size_t i = 0; i < archive_.entries.size(); ++i)
            archive_.entries[i].var = archive_.directory.data() + offsets_[i];
    }

  private:
    OldArchive &archive_;
    std::vector<size_t> offsets_;
};

}  // namespace

int64_t OldEntry::ModifiedTime() const {
    if (auto ext = zf::FindExtra(extra(), zf::kExtraExtendedTime)) {
        const zf::ExtendedTime times = zf::ParseExtendedTime(*ext);
        if (times.modified && *times.modified >= 0)
            return *times.modified;
    }
    return kiv::engine::UnixFromDos({header.dosDate, header.dosTime});
}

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
    archive.directory.clear();
    archive.entries.clear();
    OldEntryTable table(archive);
    kiv::engine::DirectoryLayout layout;
    CoreStatus read = kiv::engine::ReadCentralDirectory(file, table, layout);
    table.Settle();
    if (!read.ok())
        return read;
    archive.comment = std::move(layout.comment);
    archive.centralStart = layout.start;
    archive.fileSize = layout.fileSize;
    archive.dataStart = layout.dataStart;
    return {};
}

std::string LocalHeaderFromCentral(const OldEntry &e, std::string_view oldExtra) {
    const zf::CentralHeader &c = e.header;
    zf::LocalHeader lh;
    lh.versionNeeded = c.versionNeeded;
    lh.flags = c.flags;
    lh.method = c.method;
    lh.dosTime = c.dosTime;
    lh.dosDate = c.dosDate;
    lh.crc32 = c.crc32;
    std::string extra = RemoveExtra(std::string(oldExtra), zf::kExtraZip64);
    if (auto aes = zf::FindExtra(e.extra(), kiv::engine::kAesExtraId))
        if (!zf::FindExtra(extra, kiv::engine::kAesExtraId))
            zf::AppendExtra(extra, kiv::engine::kAesExtraId, *aes);
    if (e.uncompressedSize >= zf::kZip64Marker32 || e.compressedSize >= zf::kZip64Marker32) {
        // A local ZIP64 field holds both sizes.
        lh.versionNeeded = std::max(lh.versionNeeded, zf::kVersionZip64);
        lh.uncompressedSize = lh.compressedSize = zf::kZip64Marker32;
        std::string z64;
        zf::AppendExtra(
            z64, zf::kExtraZip64,
            zf::MakeZip64Data({e.uncompressedSize, e.compressedSize, 0, 0}, true, true, false));
        extra = z64 + extra;
    } else {
        lh.uncompressedSize = uint32_t(e.uncompressedSize);
        lh.compressedSize = uint32_t(e.compressedSize);
    }
    std::string out;
    lh.AppendTo(out, e.name(), FitExtra(extra));
    return out;
}

}  // namespace kiv::zipengine
