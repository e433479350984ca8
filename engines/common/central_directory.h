#pragma once
// The one reader of an archive's central directory, shared by the unzip
// engine (listing, extracting) and the zip engine (updating). It checks that
// the archive's structure is sound before anything trusts it: the end record
// is found (also behind data in front, such as a self-extractor stub), the
// ZIP64 end record is looked for where its locator says and then where it
// usually sits, every offset and size read from the file is checked against
// the file before it is added to or subtracted from another, ZIP64 values
// are applied, and no entry's data overlaps another entry or the directory
// (the mark of a decompression bomb).
//
// The reader hands each header to a sink as it walks the directory and keeps
// only what the overlap check needs, so an engine builds exactly the table it
// wants and the directory bytes need not outlive the walk. The directory is
// read in windows of a few MiB, whatever its size: memory grows with the
// entries the file really holds (each header takes at least 46 bytes of it),
// never with what a record claims.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engines/common/archive_file.h"
#include "engines/common/core_error.h"
#include "engines/common/zip_format.h"

namespace kiv::engine {

// One central header as the sink sees it; the views are valid during the call.
struct CentralEntry {
    size_t index = 0;                   // position in the directory, from 0
    kiv::zipfmt::CentralHeader header;  // as stored: 32-bit fields may hold the ZIP64 marker
    std::string_view name;              // raw bytes, in no particular encoding
    std::string_view extra;             // the central extra block
    std::string_view comment;
    uint64_t compressedSize = 0;  // ZIP64 values applied
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;  // absolute: data in front of the archive included
};

class DirectorySink {
  public:
    virtual ~DirectorySink() = default;
    // Called before the walk with the recorded entry count (already checked
    // to fit the directory's size), so a table can be sized once.
    virtual void Expect(size_t count) { (void)count; }
    // Called before the walk with the directory's size in bytes (checked to
    // lie within the file), for a sink that keeps the raw headers.
    virtual void ExpectBytes(uint64_t size) { (void)size; }
    // Called for every header, in directory order.
    virtual void Add(const CentralEntry &entry) = 0;
    // Called once per entry after the walk: its local header, data and data
    // descriptor end at or before `limit` (the next local header or the
    // central directory).
    virtual void SetDataLimit(size_t index, uint64_t limit) = 0;
    // The name of an added entry as the user knows it, for error texts.
    virtual std::string NameOf(size_t index) const = 0;
};

// Where the directory was found and what surrounds it.
struct DirectoryLayout {
    uint64_t fileSize = 0;
    uint64_t start = 0;      // where the central directory begins in the file
    uint64_t size = 0;       // its length in bytes
    uint64_t prefix = 0;     // bytes in front of the archive, added to every recorded offset
    uint64_t dataStart = 0;  // the first local header (start when there are no entries)
    uint64_t entries = 0;    // headers found
    std::string comment;     // the archive comment, raw bytes
};

CoreStatus ReadCentralDirectory(const ArchiveFile &file, DirectorySink &sink,
                                DirectoryLayout &layout);

// Hands the headers of a directory that ReadCentralDirectory accepted (its
// `layout`) to a sink once more, in the same order, for a reader that keeps
// nothing of the first walk but what it needs to recognise each entry again
// (the file may have changed since: the sink compares). No SetDataLimit
// calls: the limits are those of the first walk.
CoreStatus WalkCentralDirectoryAgain(const ArchiveFile &file, const DirectoryLayout &layout,
                                     DirectorySink &sink);

// Reads the local header of an entry and finds where its data starts; fails
// when the header is missing or its name and extra make the data run past
// `dataLimit`.
CoreStatus LocateEntryData(const ArchiveFile &file, uint64_t localHeaderOffset,
                           uint64_t compressedSize, uint64_t dataLimit, uint64_t &dataOffset);
// The same check on the header's fixed part (kLocalHeaderSize bytes at
// `raw`) read already, for a writer that copies entries through a buffer.
CoreStatus CheckLocalHeader(const uint8_t *raw, uint64_t localHeaderOffset, uint64_t compressedSize,
                            uint64_t dataLimit, uint64_t &dataOffset);

// Whether n bytes at a and b are the same: names of a few dozen bytes,
// compared millions of times, without a call. Up to 16 bytes take two
// overlapping loads of each; longer ones eight bytes at a time.
inline bool SameBytes(const void *a, const void *b, size_t n) {
    const auto *x = static_cast<const unsigned char *>(a);
    const auto *y = static_cast<const unsigned char *>(b);
    auto word = [](const unsigned char *p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    };
    if (n >= 8) {
        uint64_t diff = word(x + n - 8) ^ word(y + n - 8);
        for (size_t i = 0; i + 8 < n; i += 8) diff |= word(x + i) ^ word(y + i);
        return diff == 0;
    }
    if (n >= 4) {
        uint32_t u, v, s, t;
        memcpy(&u, x, 4);
        memcpy(&v, y, 4);
        memcpy(&s, x + n - 4, 4);
        memcpy(&t, y + n - 4, 4);
        return ((u ^ v) | (s ^ t)) == 0;
    }
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}
inline bool SameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// What the central directory says of an entry, for a comparison with its
// local header: the central record is the one readers trust, a local header
// that says otherwise is a sign of a damaged or crafted archive (a harmless
// name in the directory, another one in front of the data). A reader that
// keeps no raw names gives the name as its NameHash.
struct CentralFacts {
    std::string_view name;  // raw bytes; when null, nameHash stands for them
    uint32_t nameHash = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint64_t compressedSize = 0;  // ZIP64 values applied
    uint64_t uncompressedSize = 0;
};
uint32_t NameHash(std::string_view raw);

// The flags whose disagreement matters: they change how the data is read.
// The others (compression options, the UTF-8 flag of a name the central
// record gives anyway) differ between some writers' headers harmlessly.
constexpr uint16_t kFlagsCompared = kiv::zipfmt::kFlagEncrypted | kiv::zipfmt::kFlagDataDescriptor |
                                    kiv::zipfmt::kFlagStrongEncryption;

// Local header bytes the comparison needs: its fixed part, name and extra.
size_t LocalHeaderLength(const uint8_t *fixed);
// Which of name, method, flags and sizes of the local header `local` (all
// LocalHeaderLength bytes of it) disagree with the central record, as a
// list for a message ("name, sizes"); empty when all agree. Sizes are
// compared only where the local header has them: not behind a data
// descriptor flag, not as a ZIP64 marker without its value.
std::string LocalHeaderDisagreement(const uint8_t *local, const CentralFacts &central);
// True when the local header says exactly what the central record says, in
// the fields LocalHeaderDisagreement compares: the usual case, decided
// without making a text (millions of copied entries). False tells nothing.
bool LocalHeaderSameAs(const uint8_t *local, const CentralFacts &central);
// CheckLocalHeader and LocalHeaderSameAs at once, for the usual case of a
// copy through a buffer: true when the `available` bytes at `raw` hold the
// fixed part and name of a local header at `localHeaderOffset` that says
// exactly what `central` says and whose data fits before `dataLimit`, with
// `dataOffset` set. False tells nothing: the caller takes the full path.
inline bool LocalHeaderFitsAndAgrees(const uint8_t *raw, size_t available,
                                     uint64_t localHeaderOffset, uint64_t dataLimit,
                                     const CentralFacts &c, uint64_t &dataOffset) {
    namespace zf = kiv::zipfmt;
    namespace lo = kiv::zipfmt::offsets::local;
    if (available < zf::kLocalHeaderSize || zf::Get32(raw) != zf::kLocalHeaderSig)
        return false;
    const size_t nameLength = zf::Get16(raw + lo::kNameLength);
    dataOffset =
        localHeaderOffset + zf::kLocalHeaderSize + nameLength + zf::Get16(raw + lo::kExtraLength);
    return c.name.data() && nameLength == c.name.size() &&
           zf::kLocalHeaderSize + nameLength <= available && dataOffset <= dataLimit &&
           c.compressedSize <= dataLimit - dataOffset && zf::Get16(raw + lo::kMethod) == c.method &&
           zf::Get16(raw + lo::kFlags) == c.flags &&
           zf::Get32(raw + lo::kUncompressedSize) == c.uncompressedSize &&
           zf::Get32(raw + lo::kCompressedSize) == c.compressedSize &&
           SameBytes(raw + zf::kLocalHeaderSize, c.name.data(), nameLength);
}
// LocateEntryData that also compares the local header with `central`, in
// the same read where the header is short.
CoreStatus LocateEntryData(const ArchiveFile &file, uint64_t localHeaderOffset,
                           uint64_t compressedSize, uint64_t dataLimit, const CentralFacts &central,
                           uint64_t &dataOffset, std::string &disagreement);

}  // namespace kiv::engine
