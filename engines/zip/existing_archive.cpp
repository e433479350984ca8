#include "engines/zip/existing_archive.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "engines/common/dos_time.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
namespace {

bool ReadAt(int fd, uint64_t offset, void *buffer, size_t size) {
    auto *p = static_cast<uint8_t *>(buffer);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, off_t(offset));
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

}  // namespace

int ReadOldArchive(int fd, uint64_t fileSize, OldArchive &archive, std::string &error) {
    archive = OldArchive{};
    archive.fileSize = fileSize;
    if (fileSize < zf::kEndRecordSize) {
        error = "no end of central directory record";
        return 3;
    }
    size_t tailSize =
        size_t(std::min<uint64_t>(fileSize, zf::kEndRecordSize + zf::kMaxCommentSize));
    std::string tail(tailSize, '\0');
    if (!ReadAt(fd, fileSize - tailSize, tail.data(), tailSize)) {
        error = "cannot read the archive";
        return 2;
    }
    const auto *t = reinterpret_cast<const uint8_t *>(tail.data());
    size_t endAt = std::string::npos;
    for (size_t i = tailSize - zf::kEndRecordSize + 1; i-- > 0;) {
        if (zf::Get32(t + i) != zf::kEndRecordSig)
            continue;
        size_t commentLength = zf::Get16(t + i + 20);
        if (i + zf::kEndRecordSize + commentLength <= tailSize) {
            endAt = i;
            break;
        }
    }
    if (endAt == std::string::npos) {
        error = "no end of central directory record";
        return 3;
    }
    zf::EndRecord end;
    end.Parse(t + endAt, tailSize - endAt);
    uint64_t endPos = fileSize - tailSize + endAt;
    archive.comment.assign(tail, endAt + zf::kEndRecordSize, end.commentLength);

    uint64_t entries = end.entriesTotal;
    uint64_t cdSize = end.centralDirSize;
    uint64_t cdOffset = end.centralDirOffset;
    uint64_t recordsEnd = endPos;  // where the central directory must end
    if (endPos >= zf::kZip64LocatorSize) {
        uint8_t loc[zf::kZip64LocatorSize];
        zf::Zip64Locator locator;
        if (ReadAt(fd, endPos - zf::kZip64LocatorSize, loc, sizeof loc) &&
            locator.Parse(loc, sizeof loc)) {
            uint64_t z64Pos = endPos - zf::kZip64LocatorSize - zf::kZip64EndRecordSize;
            uint8_t rec[zf::kZip64EndRecordSize];
            zf::Zip64EndRecord z64;
            if (endPos < zf::kZip64LocatorSize + zf::kZip64EndRecordSize ||
                !ReadAt(fd, z64Pos, rec, sizeof rec) || !z64.Parse(rec, sizeof rec)) {
                // The record may sit elsewhere when it carries extensible data.
                z64Pos = locator.endRecordOffset;
                if (z64Pos + zf::kZip64EndRecordSize > endPos ||
                    !ReadAt(fd, z64Pos, rec, sizeof rec) || !z64.Parse(rec, sizeof rec)) {
                    error = "damaged ZIP64 end record";
                    return 2;
                }
            }
            entries = z64.entriesTotal;
            cdSize = z64.centralDirSize;
            cdOffset = z64.centralDirOffset;
            recordsEnd = z64Pos;
        }
    }
    if (cdSize > recordsEnd) {
        error = "central directory larger than the archive";
        return 2;
    }
    uint64_t cdStart = recordsEnd - cdSize;
    // Data in front of the archive (a stub) shifts every offset it records.
    // Both come from the file and may hold any 64-bit value: the arithmetic
    // is checked rather than left to overflow.
    int64_t shift = 0;
    if (cdOffset > uint64_t(INT64_MAX) ||
        __builtin_sub_overflow(int64_t(cdStart), int64_t(cdOffset), &shift)) {
        error = "central directory offset out of range";
        return 2;
    }
    if (entries > cdSize / zf::kCentralHeaderSize) {
        error = "entry count does not fit the central directory";
        return 2;
    }
    std::string cd(size_t(cdSize), '\0');
    if (cdSize > 0 && !ReadAt(fd, cdStart, cd.data(), cd.size())) {
        error = "cannot read the central directory";
        return 2;
    }
    archive.centralStart = cdStart;
    const auto *p = reinterpret_cast<const uint8_t *>(cd.data());
    size_t pos = 0;
    archive.entries.reserve(size_t(entries));
    // Every header in the directory is read, not just the recorded count:
    // writers without ZIP64 keep only the low 16 bits of a count above
    // 65535, and an entry left out here would be dropped from the rewrite.
    while (pos < cd.size()) {
        OldEntry e;
        if (!e.header.Parse(p + pos, cd.size() - pos)) {
            // Bytes after the last header that are not a header.
            if (archive.entries.size() == entries || (archive.entries.size() & 0xFFFF) == entries)
                break;
            error = "bad central directory header";
            return 2;
        }
        size_t varSize =
            size_t(e.header.nameLength) + e.header.extraLength + e.header.commentLength;
        if (pos + zf::kCentralHeaderSize + varSize > cd.size()) {
            error = "central directory header runs past its end";
            return 2;
        }
        size_t at = pos + zf::kCentralHeaderSize;
        e.name.assign(cd, at, e.header.nameLength);
        e.extra.assign(cd, at + e.header.nameLength, e.header.extraLength);
        e.comment.assign(cd, at + e.header.nameLength + e.header.extraLength,
                         e.header.commentLength);
        pos = at + varSize;

        zf::Zip64Values v;
        v.uncompressedSize = e.header.uncompressedSize;
        v.compressedSize = e.header.compressedSize;
        v.localHeaderOffset = e.header.localHeaderOffset;
        bool needU = e.header.uncompressedSize == zf::kZip64Marker32;
        bool needC = e.header.compressedSize == zf::kZip64Marker32;
        bool needO = e.header.localHeaderOffset == zf::kZip64Marker32;
        if ((needU || needC || needO) && !zf::ApplyZip64(e.extra, needU, needC, needO, false, v)) {
            error = "ZIP64 values missing";
            return 2;
        }
        e.uncompressedSize = v.uncompressedSize;
        e.compressedSize = v.compressedSize;
        int64_t local = 0;
        if (v.localHeaderOffset > uint64_t(INT64_MAX) ||
            __builtin_add_overflow(int64_t(v.localHeaderOffset), shift, &local) || local < 0 ||
            uint64_t(local) + zf::kLocalHeaderSize > cdStart) {
            error = "local header offset out of range";
            return 2;
        }
        e.localOffset = uint64_t(local);
        if (auto ext = zf::FindExtra(e.extra, zf::kExtraExtendedTime)) {
            zf::ExtendedTime times = zf::ParseExtendedTime(*ext);
            if (times.modified)
                e.modified = *times.modified;
        }
        if (e.modified < 0)
            e.modified = kiv::engine::UnixFromDos({e.header.dosDate, e.header.dosTime});
        archive.entries.push_back(std::move(e));
    }
    if (archive.entries.size() != entries &&
        (archive.entries.size() & 0xFFFF) != (entries & 0xFFFF)) {
        error = "entry count does not match the central directory";
        return 2;
    }

    // Each entry's record runs to the next local header or the central directory.
    std::vector<size_t> order(archive.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive.entries[a].localOffset < archive.entries[b].localOffset;
    });
    archive.dataStart = order.empty() ? cdStart : archive.entries[order[0]].localOffset;
    for (size_t k = 0; k < order.size(); ++k) {
        OldEntry &e = archive.entries[order[k]];
        e.spanEnd = k + 1 < order.size() ? archive.entries[order[k + 1]].localOffset : cdStart;
        uint8_t lh[zf::kLocalHeaderSize];
        zf::LocalHeader local;
        if (!ReadAt(fd, e.localOffset, lh, sizeof lh) || !local.Parse(lh, sizeof lh)) {
            error = "bad local header";
            return 2;
        }
        uint64_t need = zf::kLocalHeaderSize + uint64_t(local.nameLength) + local.extraLength +
                        e.compressedSize;
        if (e.spanEnd < e.localOffset || e.spanEnd - e.localOffset < need) {
            error = "entry data runs past the next record";
            return 2;
        }
    }
    return 0;
}

}  // namespace kiv::zipengine
