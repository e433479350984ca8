#include "engines/common/zip_format.h"

#include "engines/common/crc32.h"

namespace kiv::zipfmt {
namespace off = offsets;

const char *MethodName(uint16_t method) {
    switch (method) {
        case kMethodStored:
            return "Stored";
        case 1:
            return "Shrunk";
        case 2:
        case 3:
        case 4:
        case 5:
            return "Reduced";
        case 6:
            return "Imploded";
        case kMethodDeflated:
            return "Deflated";
        case kMethodDeflate64:
            return "Deflate64";
        case kMethodBzip2:
            return "BZip2";
        case kMethodLzma:
            return "LZMA";
        case 18:
            return "Terse";
        case 19:
            return "LZ77";
        case kMethodZstd:
        case kMethodZstdOld:
            return "Zstd";
        case kMethodXz:
            return "XZ";
        case kMethodJpeg:
            return "JPEG";
        case kMethodWavPack:
            return "WavPack";
        case kMethodPpmd:
            return "PPMd";
        case kMethodAes:
            return "AES";
        default:
            return "Unknown";
    }
}

bool LocalHeader::Parse(const uint8_t *p, size_t n) {
    if (n < kLocalHeaderSize || Get32(p) != kLocalHeaderSig)
        return false;
    versionNeeded = Get16(p + off::local::kVersionNeeded);
    flags = Get16(p + off::local::kFlags);
    method = Get16(p + off::local::kMethod);
    dosTime = Get16(p + off::local::kDosTime);
    dosDate = Get16(p + off::local::kDosDate);
    crc32 = Get32(p + off::local::kCrc32);
    compressedSize = Get32(p + off::local::kCompressedSize);
    uncompressedSize = Get32(p + off::local::kUncompressedSize);
    nameLength = Get16(p + off::local::kNameLength);
    extraLength = Get16(p + off::local::kExtraLength);
    return true;
}

void LocalHeader::AppendTo(std::string &out, std::string_view name, std::string_view extra) const {
    Put32(out, kLocalHeaderSig);
    Put16(out, versionNeeded);
    Put16(out, flags);
    Put16(out, method);
    Put16(out, dosTime);
    Put16(out, dosDate);
    Put32(out, crc32);
    Put32(out, compressedSize);
    Put32(out, uncompressedSize);
    Put16(out, uint16_t(name.size()));
    Put16(out, uint16_t(extra.size()));
    out.append(name);
    out.append(extra);
}

void CentralHeader::AppendTo(std::string &out, std::string_view name, std::string_view extra,
                             std::string_view comment) const {
    // Filled in place: a writer of millions of entries spends its time here.
    namespace c = offsets::central;
    uint8_t h[kCentralHeaderSize];
    Set32(h, kCentralHeaderSig);
    Set16(h + c::kVersionMadeBy, versionMadeBy);
    Set16(h + c::kVersionNeeded, versionNeeded);
    Set16(h + c::kFlags, flags);
    Set16(h + c::kMethod, method);
    Set16(h + c::kDosTime, dosTime);
    Set16(h + c::kDosDate, dosDate);
    Set32(h + c::kCrc32, crc32);
    Set32(h + c::kCompressedSize, compressedSize);
    Set32(h + c::kUncompressedSize, uncompressedSize);
    Set16(h + c::kNameLength, uint16_t(name.size()));
    Set16(h + c::kExtraLength, uint16_t(extra.size()));
    Set16(h + c::kCommentLength, uint16_t(comment.size()));
    Set16(h + c::kDiskStart, diskStart);
    Set16(h + c::kInternalAttributes, internalAttributes);
    Set32(h + c::kExternalAttributes, externalAttributes);
    Set32(h + c::kLocalHeaderOffset, localHeaderOffset);
    out.append(reinterpret_cast<const char *>(h), sizeof h);
    out.append(name);
    out.append(extra);
    out.append(comment);
}

bool EndRecord::Parse(const uint8_t *p, size_t n) {
    if (n < kEndRecordSize || Get32(p) != kEndRecordSig)
        return false;
    diskNumber = Get16(p + off::end::kDiskNumber);
    centralDirDisk = Get16(p + off::end::kCentralDirDisk);
    entriesOnDisk = Get16(p + off::end::kEntriesOnDisk);
    entriesTotal = Get16(p + off::end::kEntriesTotal);
    centralDirSize = Get32(p + off::end::kCentralDirSize);
    centralDirOffset = Get32(p + off::end::kCentralDirOffset);
    commentLength = Get16(p + off::end::kCommentLength);
    return true;
}

void EndRecord::AppendTo(std::string &out, std::string_view comment) const {
    Put32(out, kEndRecordSig);
    Put16(out, diskNumber);
    Put16(out, centralDirDisk);
    Put16(out, entriesOnDisk);
    Put16(out, entriesTotal);
    Put32(out, centralDirSize);
    Put32(out, centralDirOffset);
    Put16(out, uint16_t(comment.size()));
    out.append(comment);
}

bool Zip64EndRecord::Parse(const uint8_t *p, size_t n) {
    if (n < kZip64EndRecordSize || Get32(p) != kZip64EndRecordSig)
        return false;
    recordSize = Get64(p + off::zip64end::kRecordSize);
    versionMadeBy = Get16(p + off::zip64end::kVersionMadeBy);
    versionNeeded = Get16(p + off::zip64end::kVersionNeeded);
    diskNumber = Get32(p + off::zip64end::kDiskNumber);
    centralDirDisk = Get32(p + off::zip64end::kCentralDirDisk);
    entriesOnDisk = Get64(p + off::zip64end::kEntriesOnDisk);
    entriesTotal = Get64(p + off::zip64end::kEntriesTotal);
    centralDirSize = Get64(p + off::zip64end::kCentralDirSize);
    centralDirOffset = Get64(p + off::zip64end::kCentralDirOffset);
    return true;
}

void Zip64EndRecord::AppendTo(std::string &out) const {
    Put32(out, kZip64EndRecordSig);
    Put64(out, recordSize);
    Put16(out, versionMadeBy);
    Put16(out, versionNeeded);
    Put32(out, diskNumber);
    Put32(out, centralDirDisk);
    Put64(out, entriesOnDisk);
    Put64(out, entriesTotal);
    Put64(out, centralDirSize);
    Put64(out, centralDirOffset);
}

bool Zip64Locator::Parse(const uint8_t *p, size_t n) {
    if (n < kZip64LocatorSize || Get32(p) != kZip64LocatorSig)
        return false;
    endRecordDisk = Get32(p + off::locator::kEndRecordDisk);
    endRecordOffset = Get64(p + off::locator::kEndRecordOffset);
    totalDisks = Get32(p + off::locator::kTotalDisks);
    return true;
}

void Zip64Locator::AppendTo(std::string &out) const {
    Put32(out, kZip64LocatorSig);
    Put32(out, endRecordDisk);
    Put64(out, endRecordOffset);
    Put32(out, totalDisks);
}

std::optional<std::string_view> FindExtra(std::string_view extra, uint16_t id) {
    const auto *p = reinterpret_cast<const uint8_t *>(extra.data());
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint16_t fieldId = Get16(p + pos);
        const size_t length = Get16(p + pos + 2);
        if (pos + 4 + length > extra.size())
            break;
        if (fieldId == id)
            return extra.substr(pos + 4, length);
        pos += 4 + length;
    }
    return std::nullopt;
}

bool AppendExtra(std::string &out, uint16_t id, std::string_view data) {
    if (data.size() > 0xFFFF)
        return false;
    Put16(out, id);
    Put16(out, uint16_t(data.size()));
    out.append(data);
    return true;
}

bool ApplyZip64(std::string_view extra, bool needUncompressed, bool needCompressed, bool needOffset,
                bool needDisk, Zip64Values &values) {
    if (!needUncompressed && !needCompressed && !needOffset && !needDisk)
        return true;
    const auto data = FindExtra(extra, kExtraZip64);
    if (!data)
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(data->data());
    size_t pos = 0;
    const size_t n = data->size();
    auto take64 = [&](uint64_t &v) {
        if (pos + 8 > n)
            return false;
        v = Get64(p + pos);
        pos += 8;
        return true;
    };
    if (needUncompressed && !take64(values.uncompressedSize))
        return false;
    if (needCompressed && !take64(values.compressedSize))
        return false;
    if (needOffset && !take64(values.localHeaderOffset))
        return false;
    if (needDisk) {
        if (pos + 4 > n)
            return false;
        values.diskStart = Get32(p + pos);
    }
    return true;
}

std::string MakeZip64Data(const Zip64Values &values, bool withUncompressed, bool withCompressed,
                          bool withOffset, bool withDisk) {
    std::string out;
    if (withUncompressed)
        Put64(out, values.uncompressedSize);
    if (withCompressed)
        Put64(out, values.compressedSize);
    if (withOffset)
        Put64(out, values.localHeaderOffset);
    if (withDisk)
        Put32(out, values.diskStart);
    return out;
}

ExtendedTime ParseExtendedTime(std::string_view data) {
    ExtendedTime times;
    if (data.empty())
        return times;
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    const uint8_t flags = p[0];
    size_t pos = 1;
    auto take = [&](std::optional<int64_t> &slot) {
        if (pos + 4 > data.size())
            return false;
        slot = int64_t(int32_t(Get32(p + pos)));
        pos += 4;
        return true;
    };
    // The central copy carries the flags of the local one but only the
    // modification time: read what is there.
    if ((flags & 1) && !take(times.modified))
        return times;
    if ((flags & 2) && !take(times.accessed))
        return times;
    if (flags & 4)
        take(times.created);
    return times;
}

std::string MakeExtendedTimeData(const ExtendedTime &times, bool centralCopy) {
    std::string out;
    uint8_t flags = 0;
    if (times.modified)
        flags |= 1;
    if (times.accessed)
        flags |= 2;
    if (times.created)
        flags |= 4;
    out.push_back(char(flags));
    auto put = [&](const std::optional<int64_t> &t) { Put32(out, uint32_t(int32_t(*t))); };
    if (times.modified)
        put(times.modified);
    if (!centralCopy) {
        if (times.accessed)
            put(times.accessed);
        if (times.created)
            put(times.created);
    }
    return out;
}

std::optional<std::string> ParseUnicodePath(std::string_view data, std::string_view rawName) {
    if (data.size() < 5 || uint8_t(data[0]) != 1)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    if (Get32(p + 1) != kiv::engine::Crc32(0, rawName.data(), rawName.size()))
        return std::nullopt;
    return std::string(data.substr(5));
}

std::string MakeUnicodePathData(std::string_view rawName, std::string_view utf8Name) {
    std::string out;
    out.push_back(char(1));
    Put32(out, kiv::engine::Crc32(0, rawName.data(), rawName.size()));
    out.append(utf8Name);
    return out;
}

}  // namespace kiv::zipfmt
