#pragma once
// The ZIP file format: signatures, fixed record layouts, flag bits, method
// numbers, the extra fields the engines read and write, and little-endian
// helpers. Parsing functions take a byte range and never read past it; they
// return false when the range is too short or the signature is wrong.
// Writers append the record to a std::string (used as a byte buffer).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::zipfmt {

// ---- little-endian access -------------------------------------------------

inline uint16_t Get16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t *p) {
    return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32);
}

// Little-endian stores into a buffer sized already.
inline void Set16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}
inline void Set32(uint8_t *p, uint32_t v) {
    Set16(p, uint16_t(v & 0xFFFF));
    Set16(p + 2, uint16_t(v >> 16));
}

inline void Put16(std::string &out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
inline void Put32(std::string &out, uint32_t v) {
    Put16(out, uint16_t(v & 0xFFFF));
    Put16(out, uint16_t(v >> 16));
}
inline void Put64(std::string &out, uint64_t v) {
    Put32(out, uint32_t(v & 0xFFFFFFFFu));
    Put32(out, uint32_t(v >> 32));
}

// ---- signatures and fixed sizes -------------------------------------------

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndRecordSig = 0x06054b50;
constexpr uint32_t kZip64EndRecordSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint32_t kDataDescriptorSig = 0x08074b50;
// The first four bytes of the first part of a split archive (the same value).
constexpr uint32_t kSpanningSig = 0x08074b50;

constexpr size_t kLocalHeaderSize = 30;     // without name and extra
constexpr size_t kCentralHeaderSize = 46;   // without name, extra and comment
constexpr size_t kEndRecordSize = 22;       // without comment
constexpr size_t kZip64EndRecordSize = 56;  // without extensible data
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxCommentSize = 0xFFFF;

// Where the fields of the fixed records sit, from the record's signature.
namespace offsets {
namespace local {
constexpr size_t kVersionNeeded = 4;
constexpr size_t kFlags = 6;
constexpr size_t kMethod = 8;
constexpr size_t kDosTime = 10;
constexpr size_t kDosDate = 12;
constexpr size_t kCrc32 = 14;  // then the compressed and the uncompressed size
constexpr size_t kCompressedSize = 18;
constexpr size_t kUncompressedSize = 22;
constexpr size_t kNameLength = 26;
constexpr size_t kExtraLength = 28;
}  // namespace local
namespace central {
constexpr size_t kVersionMadeBy = 4;
constexpr size_t kVersionNeeded = 6;
constexpr size_t kFlags = 8;
constexpr size_t kMethod = 10;
constexpr size_t kDosTime = 12;
constexpr size_t kDosDate = 14;
constexpr size_t kCrc32 = 16;
constexpr size_t kCompressedSize = 20;
constexpr size_t kUncompressedSize = 24;
constexpr size_t kNameLength = 28;
constexpr size_t kExtraLength = 30;
constexpr size_t kCommentLength = 32;
constexpr size_t kDiskStart = 34;
constexpr size_t kInternalAttributes = 36;
constexpr size_t kExternalAttributes = 38;
constexpr size_t kLocalHeaderOffset = 42;
}  // namespace central
namespace end {
constexpr size_t kDiskNumber = 4;
constexpr size_t kCentralDirDisk = 6;
constexpr size_t kEntriesOnDisk = 8;
constexpr size_t kEntriesTotal = 10;
constexpr size_t kCentralDirSize = 12;
constexpr size_t kCentralDirOffset = 16;
constexpr size_t kCommentLength = 20;
}  // namespace end
namespace zip64end {
constexpr size_t kRecordSize = 4;
constexpr size_t kVersionMadeBy = 12;
constexpr size_t kVersionNeeded = 14;
constexpr size_t kDiskNumber = 16;
constexpr size_t kCentralDirDisk = 20;
constexpr size_t kEntriesOnDisk = 24;
constexpr size_t kEntriesTotal = 32;
constexpr size_t kCentralDirSize = 40;
constexpr size_t kCentralDirOffset = 48;
}  // namespace zip64end
namespace locator {
constexpr size_t kEndRecordDisk = 4;
constexpr size_t kEndRecordOffset = 8;
constexpr size_t kTotalDisks = 16;
}  // namespace locator
}  // namespace offsets
static_assert(offsets::local::kExtraLength + 2 == kLocalHeaderSize);
static_assert(offsets::central::kLocalHeaderOffset + 4 == kCentralHeaderSize);
static_assert(offsets::end::kCommentLength + 2 == kEndRecordSize);
static_assert(offsets::zip64end::kCentralDirOffset + 8 == kZip64EndRecordSize);
static_assert(offsets::locator::kTotalDisks + 4 == kZip64LocatorSize);

// Values that mean "look in the ZIP64 extra field / ZIP64 end record".
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFFu;
constexpr uint16_t kZip64Marker16 = 0xFFFF;

// ---- general-purpose flag bits ----------------------------------------------

constexpr uint16_t kFlagEncrypted = 0x0001;         // traditional (or strong) encryption
constexpr uint16_t kFlagLzmaEndMarker = 0x0002;     // LZMA: the data ends with an end marker
constexpr uint16_t kFlagDataDescriptor = 0x0008;    // sizes and CRC follow the data
constexpr uint16_t kFlagStrongEncryption = 0x0040;  // with kFlagEncrypted: strong encryption
constexpr uint16_t kFlagUtf8 = 0x0800;              // name and comment are UTF-8
constexpr uint16_t kFlagMaskedHeader = 0x2000;      // central directory encryption

// ---- compression methods ------------------------------------------------------

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstdOld = 20;  // Zstandard as numbered by older writers
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;
constexpr uint16_t kMethodJpeg = 96;
constexpr uint16_t kMethodWavPack = 97;
constexpr uint16_t kMethodPpmd = 98;
constexpr uint16_t kMethodAes = 99;  // WinZip AES wrapper

// LZMA entries start with a header of the encoder's version (2 bytes) and
// the size of the properties (2 bytes), then the properties themselves
// (lc/lp/pb and the dictionary size).
constexpr size_t kLzmaHeaderSize = 4;
constexpr size_t kLzmaPropsSize = 5;

// A short name for listings: "Stored", "Deflated", "BZip2", ... or "Unknown".
const char *MethodName(uint16_t method);

// ---- version made by / needed -------------------------------------------------

// The host system in the high byte of "version made by": it says how the
// external attributes and, for old writers, the name's bytes are to be read.
constexpr uint8_t kHostMsdos = 0;  // FAT; also what OS/2 and old Windows writers say
constexpr uint8_t kHostAmiga = 1;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostAtari = 5;  // Atari ST
constexpr uint8_t kHostNtfs = 10;
// MVS in the format's table; some early writers for Windows NT stored NTFS
// under this number, so its names are read as DOS names.
constexpr uint8_t kHostMvs = 11;
constexpr uint8_t kHostVfat = 14;  // FAT with long names
constexpr uint8_t kHostOsx = 19;

// Hosts whose names without the UTF-8 flag are in a DOS code page and may
// use '\' between folders.
constexpr bool IsDosHost(uint8_t host) {
    return host == kHostMsdos || host == kHostMvs || host == kHostNtfs || host == kHostVfat;
}
// Hosts whose writers keep a Unix mode in the high 16 bits of the external
// attributes.
constexpr bool KeepsUnixMode(uint8_t host) {
    return host == kHostUnix || host == kHostOsx || host == kHostAmiga || host == kHostAtari;
}
constexpr uint16_t kVersionDefault = 20;  // deflate, folders, traditional encryption
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kVersionMadeByUnix = (uint16_t(kHostUnix) << 8) | 30;

// Internal attribute bit: the entry is text.
constexpr uint16_t kInternalAttrText = 0x0001;
// External attributes: MS-DOS folder bit in the low byte, Unix mode in the
// high 16 bits when the host is Unix-like.
constexpr uint32_t kDosAttrReadOnly = 0x01;
constexpr uint32_t kDosAttrDirectory = 0x10;

// ---- extra field ids -------------------------------------------------------------

constexpr size_t kExtraHeaderSize = 4;  // id and data length before each field's data
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraExtendedTime = 0x5455;
constexpr uint16_t kExtraUnicodePath = 0x7075;

// ---- records -----------------------------------------------------------------

struct LocalHeader {
    uint16_t versionNeeded = kVersionDefault;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;

    // Reads the fixed 30 bytes at p (n bytes available).
    bool Parse(const uint8_t *p, size_t n);
    // Appends the fixed part, then name and extra (their lengths are taken
    // from the arguments, not from the members).
    void AppendTo(std::string &out, std::string_view name, std::string_view extra) const;
};

struct CentralHeader {
    uint16_t versionMadeBy = kVersionMadeByUnix;
    uint16_t versionNeeded = kVersionDefault;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;

    // The fixed 46 bytes. Inline: a walk of millions of headers spends its
    // time here.
    [[gnu::always_inline]] bool Parse(const uint8_t *p, size_t n);
    void AppendTo(std::string &out, std::string_view name, std::string_view extra,
                  std::string_view comment) const;
    uint8_t host() const { return uint8_t(versionMadeBy >> 8); }
};

inline bool CentralHeader::Parse(const uint8_t *p, size_t n) {
    namespace c = offsets::central;
    if (n < kCentralHeaderSize || Get32(p) != kCentralHeaderSig)
        return false;
    versionMadeBy = Get16(p + c::kVersionMadeBy);
    versionNeeded = Get16(p + c::kVersionNeeded);
    flags = Get16(p + c::kFlags);
    method = Get16(p + c::kMethod);
    dosTime = Get16(p + c::kDosTime);
    dosDate = Get16(p + c::kDosDate);
    crc32 = Get32(p + c::kCrc32);
    compressedSize = Get32(p + c::kCompressedSize);
    uncompressedSize = Get32(p + c::kUncompressedSize);
    nameLength = Get16(p + c::kNameLength);
    extraLength = Get16(p + c::kExtraLength);
    commentLength = Get16(p + c::kCommentLength);
    diskStart = Get16(p + c::kDiskStart);
    internalAttributes = Get16(p + c::kInternalAttributes);
    externalAttributes = Get32(p + c::kExternalAttributes);
    localHeaderOffset = Get32(p + c::kLocalHeaderOffset);
    return true;
}

struct EndRecord {
    uint16_t diskNumber = 0;
    uint16_t centralDirDisk = 0;
    uint16_t entriesOnDisk = 0;
    uint16_t entriesTotal = 0;
    uint32_t centralDirSize = 0;
    uint32_t centralDirOffset = 0;
    uint16_t commentLength = 0;

    bool Parse(const uint8_t *p, size_t n);  // the fixed 22 bytes
    void AppendTo(std::string &out, std::string_view comment) const;
};

struct Zip64EndRecord {
    uint64_t recordSize = kZip64EndRecordSize - 12;  // size of what follows this field
    uint16_t versionMadeBy = kVersionMadeByUnix;
    uint16_t versionNeeded = kVersionZip64;
    uint32_t diskNumber = 0;
    uint32_t centralDirDisk = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t entriesTotal = 0;
    uint64_t centralDirSize = 0;
    uint64_t centralDirOffset = 0;

    bool Parse(const uint8_t *p, size_t n);  // the fixed 56 bytes
    void AppendTo(std::string &out) const;
};

struct Zip64Locator {
    uint32_t endRecordDisk = 0;
    uint64_t endRecordOffset = 0;
    uint32_t totalDisks = 1;

    bool Parse(const uint8_t *p, size_t n);  // the 20 bytes
    void AppendTo(std::string &out) const;
};

// ---- extra fields --------------------------------------------------------------

// Finds the data of the first well-formed extra field with that id in an extra
// block; stops at the first malformed field.
std::optional<std::string_view> FindExtra(std::string_view extra, uint16_t id);

// Appends one extra field (id, length, data). Data longer than 65535 bytes is
// a caller error and is not written; returns false then.
bool AppendExtra(std::string &out, uint16_t id, std::string_view data);

// The ZIP64 extra holds, in this order, only the values whose 32-bit (or
// 16-bit disk) field is saturated. ApplyZip64 replaces those values with the
// 64-bit ones; returns false when a needed value is missing.
struct Zip64Values {
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t diskStart = 0;
};
bool ApplyZip64(std::string_view extra, bool needUncompressed, bool needCompressed, bool needOffset,
                bool needDisk, Zip64Values &values);
// Builds the ZIP64 extra data (without id and length) with the values chosen.
std::string MakeZip64Data(const Zip64Values &values, bool withUncompressed, bool withCompressed,
                          bool withOffset, bool withDisk = false);

// Extended timestamp: flags bit 0 modification, 1 access, 2 creation time; the
// times are Unix seconds (signed 32-bit). The central copy holds only the
// modification time.
struct ExtendedTime {
    std::optional<int64_t> modified;
    std::optional<int64_t> accessed;
    std::optional<int64_t> created;
};
ExtendedTime ParseExtendedTime(std::string_view data);
std::string MakeExtendedTimeData(const ExtendedTime &times, bool centralCopy);

// Unicode path extra: version 1, CRC-32 of the header's raw name, UTF-8 name.
// Returns the UTF-8 name only when the CRC matches the raw name (an outdated
// field is ignored, as writers expect).
std::optional<std::string> ParseUnicodePath(std::string_view data, std::string_view rawName);
std::string MakeUnicodePathData(std::string_view rawName, std::string_view utf8Name);

// Unix mode bits stored in the external attributes (high 16 bits).
inline uint32_t UnixModeOf(uint32_t externalAttributes) {
    return externalAttributes >> 16;
}
inline uint32_t ExternalAttributesFor(uint32_t unixMode, bool isDirectory) {
    return (unixMode << 16) | (isDirectory ? kDosAttrDirectory : 0) |
           ((unixMode & 0200) == 0 ? kDosAttrReadOnly : 0);
}
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixSymlink = 0120000;

}  // namespace kiv::zipfmt
