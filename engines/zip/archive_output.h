#pragma once
// Buffered writing of the archive file, with position tracking and patches
// of headers already written. The first failure is kept; later writes do
// nothing. An output that cannot seek (a pipe, a host's callback) takes the
// bytes in order only: no patches, and no rewind beyond what the buffer
// still holds. A split archive's output writes into its parts (PartSink),
// whose positions run on from part to part.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/zip/kivzip_ext.h"
#include "engines/zip/part_sink.h"

namespace kiv::zipengine {

// Where the bytes of an output that cannot seek go: a file descriptor, or
// the host's callback when `write` is set.
struct StreamSink {
    int fd = -1;
    ZipExtWriteFn write = nullptr;
    void *context = nullptr;
};

class ArchiveOutput {
  public:
    ArchiveOutput(int fd, uint64_t start) : fd_(fd), position_(start), flushed_(start) {}
    explicit ArchiveOutput(const StreamSink &sink) : sink_(sink), stream_(true) {}
    // Borrows `parts`, which outlives it.
    explicit ArchiveOutput(PartSink &parts) : parts_(&parts) {}
    ArchiveOutput(const ArchiveOutput &) = delete;
    ArchiveOutput &operator=(const ArchiveOutput &) = delete;

    bool Write(const void *data, size_t size);
    bool Write(const std::string &data) { return Write(data.data(), data.size()); }
    // Overwrites bytes written earlier (flushes the buffer first).
    bool WriteAt(uint64_t offset, const void *data, size_t size);
    bool Flush();
    // Takes back everything from `offset` (at most the position) on: an
    // entry given up half way. The file is cut there, so nothing stale
    // follows what is written next. A stream that sent those bytes out
    // already cannot: false, with no error kept.
    bool Rewind(uint64_t offset);

    // A record of `size` bytes that may not cross a part boundary is
    // written next (nothing when the archive is not split).
    void KeepTogether(uint64_t size) {
        if (parts_)
            parts_->KeepTogether(position_, size);
    }
    // The disk and the offset on it that the records give for a position
    // (disk 0 and the position itself when the archive is not split).
    PartSink::Place Locate(uint64_t position) {
        return parts_ ? parts_->Locate(position) : PartSink::Place{0, position};
    }
    uint32_t disks() const { return parts_ ? parts_->disks() : 1; }
    bool split() const { return parts_ != nullptr; }
    // Reads back bytes written (flushes the buffer first); false with errno set.
    bool ReadBack(uint64_t offset, void *data, size_t size);

    bool seekable() const { return !stream_; }
    uint64_t position() const { return position_; }
    int fd() const { return fd_; }        // borrowed, for reading back (-1 when split)
    int error() const { return error_; }  // errno of the first failure, 0 when none

  private:
    bool PWriteAll(uint64_t offset, const char *data, size_t size);
    bool StreamAll(const char *data, size_t size);

    int fd_ = -1;
    StreamSink sink_;
    bool stream_ = false;
    PartSink *parts_ = nullptr;
    uint64_t position_ = 0;
    uint64_t flushed_ = 0;
    std::string buffer_;
    int error_ = 0;
};

}  // namespace kiv::zipengine
