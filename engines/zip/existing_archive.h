#pragma once
// The central directory of an archive that a job updates: just what is needed
// to copy its entries into the new archive and to compare them with files.
// The shared reader (engines/common/central_directory.h) checks the
// structure; the local header of every entry that is copied is checked as
// it is copied (EntryWriter), since an update copies each entry's bytes as
// they stand.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/common/archive_file.h"
#include "engines/common/central_directory.h"
#include "engines/common/core_error.h"
#include "engines/common/zip_format.h"

namespace kiv::zipengine {

// One entry of the old archive. Its name, extra block and comment stay in
// OldArchive::directory, the one copy of them the job keeps.
struct OldEntry {
    kiv::zipfmt::CentralHeader header;  // as stored
    const char *var = nullptr;          // its name, extra block and comment, in that order
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localOffset = 0;  // from the start of the file
    uint64_t spanEnd = 0;      // end of its local header, data and data descriptor

    // Unix time of the entry: its extended timestamp (when not before 1970),
    // else the DOS fields as local time. Read only when asked: millions of
    // entries would each parse their extra block and consult the time zone.
    int64_t ModifiedTime() const;

    std::string_view name() const { return {var, header.nameLength}; }  // as stored
    std::string_view extra() const { return {var + header.nameLength, header.extraLength}; }
    std::string_view comment() const {
        return {var + header.nameLength + header.extraLength, header.commentLength};
    }
};

struct OldArchive {
    // The variable parts of the central headers, back to back: an update of
    // an archive of millions of entries holds them once, not once per table.
    std::vector<char> directory;
    std::vector<OldEntry> entries;  // central-directory order
    std::string comment;
    uint64_t centralStart = 0;  // where the central directory begins in the file
    uint64_t fileSize = 0;
    uint64_t dataStart = 0;  // first local header: bytes before it (a stub) are kept

    OldArchive() = default;
    // The entries point into `directory`: not copied.
    OldArchive(const OldArchive &) = delete;
    OldArchive &operator=(const OldArchive &) = delete;
};

// Reads the archive open in `file`.
kiv::engine::CoreStatus ReadOldArchive(const kiv::engine::ArchiveFile &file, OldArchive &archive);

// What the entry's central record says, for the comparison with its local
// header as it is copied.
inline kiv::engine::CentralFacts FactsOf(const OldEntry &e) {
    kiv::engine::CentralFacts f;
    f.name = e.name();
    f.flags = e.header.flags;
    f.method = e.header.method;
    f.compressedSize = e.compressedSize;
    f.uncompressedSize = e.uncompressedSize;
    return f;
}
// A local header made from the entry's central record, for an entry whose
// own local header disagrees with it (a copy would carry the disagreement
// on): the old local header's extra fields (`oldExtra`) stay but for its
// ZIP64 field, made again when the sizes need one; an AES field only the
// central record has is added.
std::string LocalHeaderFromCentral(const OldEntry &entry, std::string_view oldExtra);

// The status of kivzip.h that a failure of the shared core reports.
int32_t StatusOf(kiv::engine::CoreError error);

}  // namespace kiv::zipengine
