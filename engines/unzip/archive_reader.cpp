#include "engines/unzip/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "engines/common/cp437.h"
#include "engines/common/zip_format.h"
#include "engines/unzip/kivunzip.h"

namespace kiv::unzip {
namespace zf = kiv::zipfmt;

namespace {

// A central directory larger than this is refused instead of being held in
// memory with its entry table (it would describe more than a million
// entries); it bounds the memory a listing needs.
constexpr uint64_t kMaxCentralDirectory = 64ull << 20;

DirectoryResult Fail(int32_t status, std::string message) {
    DirectoryResult r;
    r.status = status;
    r.message = std::move(message);
    return r;
}

bool IsDosHost(uint8_t host) {
    return host == zf::kHostMsdos || host == 11 || host == zf::kHostNtfs || host == 14;
}

std::string DecodeName(const std::string &raw, uint16_t flags, uint8_t host,
                       std::string_view extra) {
    std::string name;
    if (flags & zf::kFlagUtf8) {
        name = kiv::engine::IsValidUtf8(raw) ? raw : kiv::engine::Cp437ToUtf8(raw);
    } else if (auto unicode = zf::FindExtra(extra, zf::kExtraUnicodePath);
               unicode && zf::ParseUnicodePath(*unicode, raw) &&
               kiv::engine::IsValidUtf8(*zf::ParseUnicodePath(*unicode, raw))) {
        name = *zf::ParseUnicodePath(*unicode, raw);
    } else if (kiv::engine::IsAscii(raw)) {
        name = raw;
    } else if (!IsDosHost(host) && kiv::engine::IsValidUtf8(raw)) {
        // Unix writers store names in the system's encoding, UTF-8 today,
        // without always setting the flag.
        name = raw;
    } else {
        name = kiv::engine::Cp437ToUtf8(raw);
    }
    if (IsDosHost(host))
        std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace

ArchiveFile::~ArchiveFile() {
    if (fd_ >= 0)
        close(fd_);
}

int ArchiveFile::Open(const std::string &path) {
    // O_NONBLOCK: a FIFO given as the archive must not hang the open.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        return errno;
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EISDIR;
    size_ = uint64_t(st.st_size);
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

bool ArchiveFile::ReadAt(uint64_t offset, void *buffer, size_t length) const {
    if (offset > size_ || length > size_ - offset)
        return false;
    auto *p = static_cast<uint8_t *>(buffer);
    while (length > 0) {
        const ssize_t n = pread(fd_, p, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

uint32_t ArchiveEntry::unixMode() const {
    const uint8_t h = host();
    if (h == zf::kHostUnix || h == zf::kHostOsx || h == 1 /* Amiga */ || h == 5 /* Atari */)
        return zf::UnixModeOf(externalAttributes);
    return 0;
}

bool ArchiveEntry::isSymlink() const {
    return (unixMode() & zf::kUnixTypeMask) == zf::kUnixSymlink && !isFolder;
}

int64_t ArchiveEntry::UnixTime() const {
    if (modified >= 0)
        return modified;
    return kiv::engine::UnixFromDos(dosTime);
}

DirectoryResult ReadCentralDirectory(const ArchiveFile &file) {
    const uint64_t fileSize = file.size();
    if (fileSize < zf::kEndRecordSize)
        return Fail(KIVUNZIP_ERR_MAJOR, "not a ZIP archive (too short)");

    // The end record sits in the last 22 + 65535 bytes; read them once.
    const uint64_t tailSize =
        std::min<uint64_t>(fileSize, zf::kEndRecordSize + zf::kMaxCommentSize);
    const uint64_t tailStart = fileSize - tailSize;
    std::vector<uint8_t> tail(tailSize);
    if (!file.ReadAt(tailStart, tail.data(), tail.size()))
        return Fail(KIVUNZIP_ERR_EOF, "cannot read the end of the archive");

    // The last signature whose comment ends the file wins; failing that, the
    // last signature whose comment fits (some writers leave bytes behind).
    int64_t endPos = -1;
    int64_t fallback = -1;
    for (int64_t i = int64_t(tailSize) - int64_t(zf::kEndRecordSize); i >= 0; --i) {
        if (zf::Get32(&tail[size_t(i)]) != zf::kEndRecordSig)
            continue;
        const uint64_t commentLength = zf::Get16(&tail[size_t(i) + 20]);
        const uint64_t end = uint64_t(i) + zf::kEndRecordSize + commentLength;
        if (end == tailSize) {
            endPos = i;
            break;
        }
        if (end < tailSize && fallback < 0)
            fallback = i;
    }
    if (endPos < 0)
        endPos = fallback;
    if (endPos < 0)
        return Fail(KIVUNZIP_ERR_MAJOR, "not a ZIP archive (no end of central directory)");

    zf::EndRecord end;
    end.Parse(&tail[size_t(endPos)], tailSize - uint64_t(endPos));
    const uint64_t endAbs = tailStart + uint64_t(endPos);

    uint64_t entryCount = end.entriesTotal;
    uint64_t cdSize = end.centralDirSize;
    uint64_t cdOffset = end.centralDirOffset;
    uint64_t cdEnd = endAbs;  // where the central directory physically ends
    bool multiDisk = end.diskNumber != 0 || end.centralDirDisk != 0;

    // ZIP64: a locator right before the end record points at the ZIP64 end
    // record, which holds the full-width values.
    if (endAbs >= zf::kZip64LocatorSize) {
        uint8_t loc[zf::kZip64LocatorSize];
        zf::Zip64Locator locator;
        if (file.ReadAt(endAbs - zf::kZip64LocatorSize, loc, sizeof(loc)) &&
            locator.Parse(loc, sizeof(loc))) {
            const uint64_t locAbs = endAbs - zf::kZip64LocatorSize;
            uint8_t rec[zf::kZip64EndRecordSize];
            zf::Zip64EndRecord z64;
            uint64_t recAbs = locator.endRecordOffset;
            bool found = recAbs + zf::kZip64EndRecordSize <= locAbs &&
                         file.ReadAt(recAbs, rec, sizeof(rec)) && z64.Parse(rec, sizeof(rec));
            if (!found && locAbs >= zf::kZip64EndRecordSize) {
                // Data in front shifts the recorded offset; the record usually
                // sits right before the locator.
                recAbs = locAbs - zf::kZip64EndRecordSize;
                found = file.ReadAt(recAbs, rec, sizeof(rec)) && z64.Parse(rec, sizeof(rec));
            }
            if (!found)
                return Fail(KIVUNZIP_ERR_MAJOR, "damaged archive: ZIP64 end record missing");
            entryCount = z64.entriesTotal;
            cdSize = z64.centralDirSize;
            cdOffset = z64.centralDirOffset;
            cdEnd = recAbs;
            multiDisk = z64.diskNumber != 0 || z64.centralDirDisk != 0 || locator.totalDisks > 1;
        }
    }
    if (multiDisk)
        return Fail(KIVUNZIP_ERR_MAJOR, "multi-part archives are not supported");
    if (cdSize > cdEnd)
        return Fail(KIVUNZIP_ERR_MAJOR, "damaged archive: central directory size");
    if (cdSize > kMaxCentralDirectory)
        return Fail(KIVUNZIP_ERR_MEM_INIT, "central directory too large to read");

    // Where the directory really starts tells how much data is in front.
    const uint64_t cdStart = cdEnd - cdSize;
    if (cdOffset > cdStart)
        return Fail(KIVUNZIP_ERR_MAJOR, "damaged archive: central directory offset");
    const uint64_t prefix = cdStart - cdOffset;

    std::vector<uint8_t> cd(cdSize);
    if (cdSize > 0 && !file.ReadAt(cdStart, cd.data(), cd.size()))
        return Fail(KIVUNZIP_ERR_EOF, "unexpected end of file in the central directory");

    DirectoryResult result;
    // Each central header takes at least 46 bytes: a count beyond that is a lie.
    result.entries.reserve(size_t(std::min<uint64_t>(entryCount, cdSize / zf::kCentralHeaderSize)));
    size_t pos = 0;
    while (pos < cd.size()) {
        zf::CentralHeader h;
        if (!h.Parse(&cd[pos], cd.size() - pos)) {
            // Trailing bytes after the last header that are not a header.
            if (result.entries.size() == entryCount ||
                (result.entries.size() & 0xFFFF) == entryCount)
                break;
            return Fail(KIVUNZIP_ERR_MAJOR, "damaged archive: bad central directory header");
        }
        const size_t varLength = size_t(h.nameLength) + h.extraLength + h.commentLength;
        if (pos + zf::kCentralHeaderSize + varLength > cd.size())
            return Fail(KIVUNZIP_ERR_MAJOR, "damaged archive: central directory header cut short");
        const char *var = reinterpret_cast<const char *>(&cd[pos + zf::kCentralHeaderSize]);
        ArchiveEntry e;
        const std::string rawName(var, h.nameLength);
        const std::string_view extra(var + h.nameLength, h.extraLength);
        e.versionMadeBy = h.versionMadeBy;
        e.flags = h.flags;
        e.method = h.method;
        e.dosTime = {h.dosDate, h.dosTime};
        e.crc32 = h.crc32;
        e.internalAttributes = h.internalAttributes;
        e.externalAttributes = h.externalAttributes;
        zf::Zip64Values z64{h.uncompressedSize, h.compressedSize, h.localHeaderOffset, h.diskStart};
        if (!zf::ApplyZip64(extra, h.uncompressedSize == zf::kZip64Marker32,
                            h.compressedSize == zf::kZip64Marker32,
                            h.localHeaderOffset == zf::kZip64Marker32,
                            h.diskStart == zf::kZip64Marker16, z64))
            return Fail(KIVUNZIP_ERR_MAJOR, "damaged archive: ZIP64 extra field missing");
        if (z64.diskStart != 0)
            return Fail(KIVUNZIP_ERR_MAJOR, "multi-part archives are not supported");
        e.uncompressedSize = z64.uncompressedSize;
        e.compressedSize = z64.compressedSize;
        if (z64.localHeaderOffset > cdOffset)
            return Fail(KIVUNZIP_ERR_MAJOR,
                        "damaged archive: entry offset beyond the central directory");
        e.localHeaderOffset = z64.localHeaderOffset + prefix;
        if (auto t = zf::FindExtra(extra, zf::kExtraExtendedTime)) {
            const auto times = zf::ParseExtendedTime(*t);
            if (times.modified && *times.modified >= 0)
                e.modified = *times.modified;
        }
        e.name = DecodeName(rawName, h.flags, h.host(), extra);
        e.isFolder = !e.name.empty() && e.name.back() == '/';
        result.entries.push_back(std::move(e));
        pos += zf::kCentralHeaderSize + varLength;
    }
    const uint64_t found = result.entries.size();
    if (found != entryCount && (found & 0xFFFF) != (entryCount & 0xFFFF))
        return Fail(KIVUNZIP_ERR_MAJOR,
                    "damaged archive: entry count does not match the central directory");

    // Entries must not share or overlap data, nor reach into the directory:
    // overlapping entries are the mark of a decompression bomb.
    std::vector<size_t> order(result.entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return result.entries[a].localHeaderOffset < result.entries[b].localHeaderOffset;
    });
    for (size_t i = 0; i < order.size(); ++i) {
        ArchiveEntry &e = result.entries[order[i]];
        const uint64_t limit =
            i + 1 < order.size() ? result.entries[order[i + 1]].localHeaderOffset : cdStart;
        e.dataLimit = limit;
        const uint64_t minimalEnd = e.localHeaderOffset + zf::kLocalHeaderSize;
        if (minimalEnd > limit || e.compressedSize > limit - minimalEnd) {
            return Fail(KIVUNZIP_ERR_MAJOR,
                        "damaged archive: entry " + e.name + " overlaps " +
                            (i + 1 < order.size() ? "another entry" : "the central directory"));
        }
    }
    return result;
}

}  // namespace kiv::unzip
