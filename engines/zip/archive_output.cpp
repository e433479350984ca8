#include "engines/zip/archive_output.h"

#include <unistd.h>

#include <cerrno>

#include "engines/common/fd_io.h"

namespace kiv::zipengine {
namespace {
constexpr size_t kBufferSize = 1 << 20;
}

bool ArchiveOutput::PWriteAll(uint64_t offset, const char *data, size_t size) {
    if (kiv::engine::PWriteAll(fd_, data, size, offset))
        return true;
    error_ = errno;
    return false;
}

bool ArchiveOutput::Write(const void *data, size_t size) {
    if (error_)
        return false;
    const char *p = static_cast<const char *>(data);
    if (buffer_.size() + size > kBufferSize) {
        if (!Flush())
            return false;
        if (size >= kBufferSize) {
            if (!PWriteAll(flushed_, p, size))
                return false;
            flushed_ += size;
            position_ += size;
            return true;
        }
    }
    if (buffer_.capacity() < kBufferSize)
        buffer_.reserve(kBufferSize);
    buffer_.append(p, size);
    position_ += size;
    return true;
}

bool ArchiveOutput::Flush() {
    if (error_)
        return false;
    if (buffer_.empty())
        return true;
    if (!PWriteAll(flushed_, buffer_.data(), buffer_.size()))
        return false;
    flushed_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool ArchiveOutput::Rewind(uint64_t offset) {
    if (error_)
        return false;
    if (offset >= flushed_) {
        buffer_.resize(size_t(offset - flushed_));
    } else {
        buffer_.clear();
        if (ftruncate(fd_, off_t(offset)) != 0) {
            error_ = errno;
            return false;
        }
        flushed_ = offset;
    }
    position_ = offset;
    return true;
}

bool ArchiveOutput::WriteAt(uint64_t offset, const void *data, size_t size) {
    if (!Flush())
        return false;
    return PWriteAll(offset, static_cast<const char *>(data), size);
}

}  // namespace kiv::zipengine
