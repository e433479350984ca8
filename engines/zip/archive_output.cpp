#include "engines/zip/archive_output.h"

#include <unistd.h>

#include <cerrno>

namespace kiv::zipengine {
namespace {
constexpr size_t kBufferSize = 1 << 20;
}

bool ArchiveOutput::PWriteAll(uint64_t offset, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = pwrite(fd_, data, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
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
