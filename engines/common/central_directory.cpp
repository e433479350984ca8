#include "engines/common/central_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "engines/common/central_directory_walk.h"

namespace kiv::engine {
namespace zf = kiv::zipfmt;
namespace off = kiv::zipfmt::offsets;

namespace {

using walk::Damaged;
using walk::EndValues;

// The end record sits in the last 22 + 65535 bytes. The last signature whose
// comment ends the file wins; failing that, the last signature whose comment
// fits (some writers leave bytes behind). Returns the position in `tail` or -1.
int64_t FindEndRecord(const std::vector<uint8_t> &tail) {
    const uint64_t tailSize = tail.size();
    int64_t fallback = -1;
    for (int64_t i = int64_t(tailSize) - int64_t(zf::kEndRecordSize); i >= 0; --i) {
        if (zf::Get32(&tail[size_t(i)]) != zf::kEndRecordSig)
            continue;
        const uint64_t commentLength = zf::Get16(&tail[size_t(i) + off::end::kCommentLength]);
        const uint64_t end = uint64_t(i) + zf::kEndRecordSize + commentLength;
        if (end == tailSize)
            return i;
        if (end < tailSize && fallback < 0)
            fallback = i;
    }
    return fallback;
}

// A ZIP64 locator right before the end record points at the ZIP64 end
// record, which holds the full-width values. The recorded offset is tried
// first; data in front of the archive shifts it, and then the record is
// looked for right before the locator, where writers put it.
CoreStatus ApplyZip64EndRecord(const ArchiveFile &file, uint64_t endAbs, EndValues &v) {
    if (endAbs < zf::kZip64LocatorSize)
        return {};
    const uint64_t locAbs = endAbs - zf::kZip64LocatorSize;
    uint8_t loc[zf::kZip64LocatorSize];
    zf::Zip64Locator locator;
    if (!file.ReadAt(locAbs, loc, sizeof(loc)) || !locator.Parse(loc, sizeof(loc)))
        return {};
    uint8_t rec[zf::kZip64EndRecordSize];
    zf::Zip64EndRecord z64;
    auto readRecordAt = [&](uint64_t at) {
        return at <= locAbs && locAbs - at >= zf::kZip64EndRecordSize &&
               file.ReadAt(at, rec, sizeof(rec)) && z64.Parse(rec, sizeof(rec));
    };
    uint64_t recAbs = locator.endRecordOffset;
    if (!readRecordAt(recAbs)) {
        recAbs = locAbs - std::min<uint64_t>(locAbs, zf::kZip64EndRecordSize);
        if (!readRecordAt(recAbs))
            return Damaged("ZIP64 end record missing");
    }
    v.entryCount = z64.entriesTotal;
    v.cdSize = z64.centralDirSize;
    v.cdOffset = z64.centralDirOffset;
    v.cdEnd = recAbs;
    v.multiDisk = z64.diskNumber != 0 || z64.centralDirDisk != 0 || locator.totalDisks > 1;
    v.thisDisk = z64.diskNumber;
    v.cdDisk = z64.centralDirDisk;
    return {};
}

}  // namespace

CoreStatus walk::Damaged(std::string text) {
    return CoreFailure(CoreError::Damaged, "damaged archive: " + std::move(text));
}

CoreStatus walk::ReadFailure() {
    return CoreFailure(CoreError::Truncated, ReadFailureText() + " in the central directory");
}

CoreStatus walk::TooLargeForMemory() {
    return CoreFailure(CoreError::TooLarge, "central directory too large for the memory");
}

CoreStatus walk::Overlap(const std::string &name, bool last) {
    return Damaged("entry " + name + " overlaps " +
                   (last ? "the central directory" : "another entry"));
}

const uint8_t *walk::DirectoryWindow::Move(uint64_t pos) {
    const size_t have = size_t(std::min<uint64_t>(kWindow, size_ - pos));
    if (buffer_.size() < have)
        buffer_.resize(have);
    if (!file_.ReadAt(start_ + pos, buffer_.data(), have)) {
        at_ = end_ = 0;
        return nullptr;
    }
    base_ = buffer_.data();
    at_ = pos;
    end_ = pos + have;
    return base_;
}

walk::ResolvedEntry walk::ResolveEntry(const ArchiveFile &file, const EndValues &v,
                                       const uint8_t *raw, std::string_view extra) {
    zf::CentralHeader h;
    h.Parse(raw, zf::kCentralHeaderSize);
    zf::Zip64Values z64{h.uncompressedSize, h.compressedSize, h.localHeaderOffset, h.diskStart};
    const bool u = h.uncompressedSize == zf::kZip64Marker32;
    const bool c = h.compressedSize == zf::kZip64Marker32;
    const bool o = h.localHeaderOffset == zf::kZip64Marker32;
    const bool d = h.diskStart == zf::kZip64Marker16;
    if ((u || c || o || d) && !zf::ApplyZip64(extra, u, c, o, d, z64))
        return {Damaged("ZIP64 extra field missing"), {}};
    if (z64.diskStart != 0) {
        // Offsets on the disks of a spanned archive count from the disk's start.
        if (file.disks() <= 1)
            return {CoreFailure(CoreError::MultiPart, "multi-part archives are not supported"), {}};
        if (z64.diskStart >= file.disks() || z64.localHeaderOffset > v.cdOffset)
            return {Damaged("entry on a disk beyond the central directory"), {}};
        z64.localHeaderOffset += file.DiskStart(size_t(z64.diskStart));
    }
    if (z64.localHeaderOffset > v.cdOffset)
        return {Damaged("entry offset beyond the central directory"), {}};
    return {{}, {z64.compressedSize, z64.uncompressedSize, z64.localHeaderOffset}};
}

CoreStatus walk::LocateDirectory(const ArchiveFile &file, DirectoryLayout &layout, EndValues &v) {
    layout = DirectoryLayout{};
    const uint64_t fileSize = file.size();
    layout.fileSize = fileSize;
    if (fileSize < zf::kEndRecordSize)
        return CoreFailure(CoreError::NotAnArchive, "not a ZIP archive (too short)");

    uint64_t tailSize = std::min<uint64_t>(fileSize, zf::kEndRecordSize + zf::kMaxCommentSize);
    uint64_t tailStart = fileSize - tailSize;
    std::vector<uint8_t> tail(tailSize);
    bool read = file.ReadAt(tailStart, tail.data(), tail.size());
    // A split archive without the part before its last, a short one: the end
    // record is in the last part, behind the gap.
    while (!read && ReadFailedOnMissingPart() && tailSize / 2 >= zf::kEndRecordSize) {
        tailSize /= 2;
        tailStart = fileSize - tailSize;
        tail.resize(tailSize);
        read = file.ReadAt(tailStart, tail.data(), tail.size());
    }
    if (!read)
        return CoreFailure(CoreError::Truncated,
                           "cannot read the end of the archive (" + ReadFailureText() + ")");
    const int64_t endPos = FindEndRecord(tail);
    if (endPos < 0)
        return CoreFailure(CoreError::NotAnArchive,
                           "not a ZIP archive (no end of central directory)");
    zf::EndRecord end;
    end.Parse(&tail[size_t(endPos)], tailSize - uint64_t(endPos));
    // The search made sure the comment fits in the tail.
    layout.comment.assign(
        reinterpret_cast<const char *>(&tail[size_t(endPos)]) + zf::kEndRecordSize,
        end.commentLength);
    const uint64_t endAbs = tailStart + uint64_t(endPos);

    v = EndValues{};
    v.entryCount = end.entriesTotal;
    v.cdSize = end.centralDirSize;
    v.cdOffset = end.centralDirOffset;
    v.cdEnd = endAbs;
    v.multiDisk = end.diskNumber != 0 || end.centralDirDisk != 0;
    v.thisDisk = end.diskNumber;
    v.cdDisk = end.centralDirDisk;
    if (CoreStatus s = ApplyZip64EndRecord(file, endAbs, v); !s.ok())
        return s;
    if (v.multiDisk) {
        // A spanned archive whose parts were found (split_archive.h): the
        // end record sits on the last disk, the directory's offset counts
        // from the start of its own disk.
        if (file.disks() <= 1)
            return CoreFailure(CoreError::MultiPart, "multi-part archives are not supported");
        if (v.thisDisk + 1 != file.disks() || v.cdDisk > v.thisDisk)
            return Damaged("disk numbers of the end record");
        const uint64_t diskStart = file.DiskStart(size_t(v.cdDisk));
        if (v.cdOffset > fileSize - diskStart)
            return Damaged("central directory offset");
        v.cdOffset += diskStart;
    }
    if (v.cdSize > v.cdEnd)
        return Damaged("central directory size");

    // Where the directory really starts tells how much data is in front. The
    // recorded offset may hold any 64-bit value: it is compared, never
    // subtracted, before it is known to be smaller.
    const uint64_t cdStart = v.cdEnd - v.cdSize;
    // Info-ZIP's zip -fz writing to a pipe leaves the ZIP64 marker as the
    // offset but no ZIP64 end record to resolve it. The directory then can
    // only be the one right before the end record, with nothing in front.
    if (v.cdOffset == zf::kZip64Marker32 && cdStart < v.cdOffset)
        v.cdOffset = cdStart;
    if (v.cdOffset > cdStart)
        return Damaged("central directory offset");
    // Each central header takes at least 46 bytes: a count beyond that is a lie.
    if (v.entryCount > v.cdSize / zf::kCentralHeaderSize)
        return Damaged("entry count does not fit the central directory");
    layout.start = cdStart;
    layout.size = v.cdSize;
    layout.prefix = cdStart - v.cdOffset;
    return {};
}

walk::EndValues walk::EndValuesOf(const DirectoryLayout &layout) {
    EndValues v;
    v.entryCount = layout.entries;
    v.cdSize = layout.size;
    v.cdOffset = layout.start - layout.prefix;
    v.cdEnd = layout.start + layout.size;
    return v;
}

CoreStatus ReadCentralDirectory(const ArchiveFile &file, DirectorySink &sink,
                                DirectoryLayout &layout) {
    return walk::ReadCentralDirectoryWith(file, sink, layout);
}

CoreStatus WalkCentralDirectoryAgain(const ArchiveFile &file, const DirectoryLayout &layout,
                                     DirectorySink &sink) {
    if (file.size() != layout.fileSize)
        return Damaged("the archive changed while it was read");
    try {
        return walk::WalkDirectory(file, walk::EndValuesOf(layout), layout.prefix, sink,
                                   static_cast<walk::SpanCheck<DirectorySink> *>(nullptr), nullptr);
    } catch (const std::bad_alloc &) {
        return walk::TooLargeForMemory();
    }
}

CoreStatus LocateEntryData(const ArchiveFile &file, uint64_t localHeaderOffset,
                           uint64_t compressedSize, uint64_t dataLimit, uint64_t &dataOffset) {
    uint8_t raw[zf::kLocalHeaderSize];
    if (!file.ReadAt(localHeaderOffset, raw, sizeof(raw))) {
        if (errno != 0)
            return CoreFailure(CoreError::Truncated, "local header: " + ReadFailureText());
        return CoreFailure(CoreError::Damaged, "local header missing");
    }
    return CheckLocalHeader(raw, localHeaderOffset, compressedSize, dataLimit, dataOffset);
}

CoreStatus CheckLocalHeader(const uint8_t *raw, uint64_t localHeaderOffset, uint64_t compressedSize,
                            uint64_t dataLimit, uint64_t &dataOffset) {
    zf::LocalHeader h;
    if (!h.Parse(raw, zf::kLocalHeaderSize))
        return CoreFailure(CoreError::Damaged, "local header missing");
    dataOffset = localHeaderOffset + zf::kLocalHeaderSize + h.nameLength + h.extraLength;
    if (dataOffset > dataLimit || compressedSize > dataLimit - dataOffset)
        return CoreFailure(CoreError::Damaged, "entry data overlaps the next entry");
    return {};
}

uint32_t NameHash(std::string_view raw) {
    // FNV-1a over the length and the bytes.
    uint32_t h = 2166136261u ^ uint32_t(raw.size());
    for (unsigned char c : raw) h = (h ^ c) * 16777619u;
    return h;
}

size_t LocalHeaderLength(const uint8_t *fixed) {
    return zf::kLocalHeaderSize + zf::Get16(fixed + off::local::kNameLength) +
           zf::Get16(fixed + off::local::kExtraLength);
}

bool LocalHeaderSameAs(const uint8_t *local, const CentralFacts &c) {
    const uint64_t usize = zf::Get32(local + off::local::kUncompressedSize);
    const uint64_t csize = zf::Get32(local + off::local::kCompressedSize);
    const size_t nameLength = zf::Get16(local + off::local::kNameLength);
    return c.name.data() && nameLength == c.name.size() &&
           zf::Get16(local + off::local::kMethod) == c.method &&
           zf::Get16(local + off::local::kFlags) == c.flags && usize == c.uncompressedSize &&
           csize == c.compressedSize &&
           memcmp(local + zf::kLocalHeaderSize, c.name.data(), nameLength) == 0;
}

std::string LocalHeaderDisagreement(const uint8_t *local, const CentralFacts &c) {
    zf::LocalHeader h;
    h.Parse(local, zf::kLocalHeaderSize);
    const std::string_view name(reinterpret_cast<const char *>(local) + zf::kLocalHeaderSize,
                                h.nameLength);
    std::string differs;
    auto add = [&](const char *field) {
        if (!differs.empty())
            differs += ", ";
        differs += field;
    };
    if (c.name.data() ? name != c.name : NameHash(name) != c.nameHash)
        add("name");
    if (h.method != c.method)
        add("method");
    if ((h.flags ^ c.flags) & kFlagsCompared)
        add("flags");
    if (!((h.flags | c.flags) & zf::kFlagDataDescriptor)) {
        // A ZIP64 field of a local header holds both sizes.
        const std::string_view extra(name.data() + name.size(), h.extraLength);
        std::optional<uint64_t> usize = uint64_t(h.uncompressedSize);
        std::optional<uint64_t> csize = uint64_t(h.compressedSize);
        if (h.uncompressedSize == zf::kZip64Marker32 || h.compressedSize == zf::kZip64Marker32) {
            const auto z64 = zf::FindExtra(extra, zf::kExtraZip64);
            const auto *p = z64 ? reinterpret_cast<const uint8_t *>(z64->data()) : nullptr;
            const size_t n = z64 ? z64->size() : 0;
            if (h.uncompressedSize == zf::kZip64Marker32)
                usize = n >= 8 ? std::optional<uint64_t>(zf::Get64(p)) : std::nullopt;
            if (h.compressedSize == zf::kZip64Marker32)
                csize = n >= 16 ? std::optional<uint64_t>(zf::Get64(p + 8)) : std::nullopt;
        }
        if ((usize && *usize != c.uncompressedSize) || (csize && *csize != c.compressedSize))
            add("sizes");
    }
    return differs;
}

CoreStatus LocateEntryData(const ArchiveFile &file, uint64_t localHeaderOffset,
                           uint64_t compressedSize, uint64_t dataLimit, const CentralFacts &central,
                           uint64_t &dataOffset, std::string &disagreement) {
    disagreement.clear();
    // The fixed part, the name the directory gives and a ZIP64 field, as a rule.
    std::vector<uint8_t> raw(zf::kLocalHeaderSize + central.name.size() + 64);
    if (!central.name.data())
        raw.resize(zf::kLocalHeaderSize + 512);
    const uint64_t room = file.size() > localHeaderOffset ? file.size() - localHeaderOffset : 0;
    raw.resize(size_t(std::min<uint64_t>(raw.size(), room)));
    if (raw.size() < zf::kLocalHeaderSize)
        return CoreFailure(CoreError::Damaged, "local header missing");
    if (!file.ReadAt(localHeaderOffset, raw.data(), raw.size())) {
        if (errno != 0)
            return CoreFailure(CoreError::Truncated, "local header: " + ReadFailureText());
        return CoreFailure(CoreError::Damaged, "local header missing");
    }
    if (CoreStatus s =
            CheckLocalHeader(raw.data(), localHeaderOffset, compressedSize, dataLimit, dataOffset);
        !s.ok())
        return s;
    // Within the entry's data limit, checked just now.
    const size_t length = LocalHeaderLength(raw.data());
    if (length > raw.size()) {
        raw.resize(length);
        if (!file.ReadAt(localHeaderOffset, raw.data(), length))
            return CoreFailure(CoreError::Truncated, "local header: " + ReadFailureText());
    }
    disagreement = LocalHeaderDisagreement(raw.data(), central);
    return {};
}

}  // namespace kiv::engine
