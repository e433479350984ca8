#pragma once
// The central directory of an archive that a job updates: just what is needed
// to copy its entries into the new archive and to compare them with files.
#include <cstdint>
#include <string>
#include <vector>

#include "engines/common/zip_format.h"

namespace kiv::zipengine {

struct OldEntry {
    std::string name;  // as stored (bytes of the header)
    kiv::zipfmt::CentralHeader header;
    std::string extra;    // central extra block
    std::string comment;  // entry comment
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localOffset = 0;  // from the start of the file
    uint64_t spanEnd = 0;      // end of its local header, data and data descriptor
    int64_t modified = -1;     // Unix time, -1 when unknown
};

struct OldArchive {
    std::vector<OldEntry> entries;  // central-directory order
    std::string comment;
    uint64_t centralStart = 0;  // where the central directory begins in the file
    uint64_t fileSize = 0;
    uint64_t dataStart = 0;  // first local header: bytes before it (a stub) are kept
};

// Reads the archive open on `fd`. Returns 0, 3 when it is no ZIP archive, or 2
// when its records are damaged; `error` says what was wrong.
int ReadOldArchive(int fd, uint64_t fileSize, OldArchive &archive, std::string &error);

}  // namespace kiv::zipengine
