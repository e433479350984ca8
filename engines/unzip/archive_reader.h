#pragma once
// Reads an archive's central directory into a table of entries, after
// checking that the archive's structure is sound: the end records are found
// (also behind data in front, such as a self-extractor stub), ZIP64 values are
// applied, and no entry's data overlaps another entry or the central
// directory. Entry data itself is read later, through ArchiveFile::ReadAt.
#include <cstdint>
#include <string>
#include <vector>

#include "engines/common/dos_time.h"

namespace kiv::unzip {

// The archive file, open for reading; closed when the object goes.
class ArchiveFile {
  public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile &) = delete;
    ArchiveFile &operator=(const ArchiveFile &) = delete;

    // Opens a regular file; errno-style error number on failure, 0 on success.
    int Open(const std::string &path);
    uint64_t size() const { return size_; }
    int fd() const { return fd_; }

    // Reads exactly `length` bytes at `offset`; false on a short read or error.
    bool ReadAt(uint64_t offset, void *buffer, size_t length) const;

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

struct ArchiveEntry {
    std::string name;  // UTF-8, as listed and matched
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    kiv::engine::DosDateTime dosTime;
    int64_t modified = -1;  // Unix time from the extended timestamp, or -1
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;  // absolute position in the file
    uint64_t dataLimit = 0;          // the entry's data must end at or before this
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    bool isFolder = false;

    bool encrypted() const { return flags & 0x0001; }
    uint8_t host() const { return uint8_t(versionMadeBy >> 8); }
    // The Unix mode when the entry was made on a Unix-like host, else 0.
    uint32_t unixMode() const;
    bool isSymlink() const;
    // Unix time of the entry: the extended timestamp, else the DOS fields.
    int64_t UnixTime() const;
};

// Outcome of reading the directory: a status of kivunzip.h and, on failure,
// a message for the user.
struct DirectoryResult {
    int32_t status = 0;
    std::string message;
    std::vector<ArchiveEntry> entries;
};

DirectoryResult ReadCentralDirectory(const ArchiveFile &file);

}  // namespace kiv::unzip
