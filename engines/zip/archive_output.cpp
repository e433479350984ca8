#include "engines/zip/archive_output.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "engines/common/fd_io.h"

namespace kiv::zipengine {
namespace {
constexpr size_t kBufferSize = 1 << 20;
}

// A pipe whose reader is gone would end the host with SIGPIPE: the signal is
// held back on this thread while it writes, and one it raised is taken off
// again, so the job fails with EPIPE instead.
bool ArchiveOutput::StreamAll(const char *data, size_t size) {
    if (sink_.write) {
        const int32_t err = sink_.write(sink_.context, data, size);
        if (err != 0)
            error_ = err > 0 ? err : EIO;
        return err == 0;
    }
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    while (size > 0) {
        const ssize_t n = write(sink_.fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        size -= size_t(n);
    }
    if (error_ == EPIPE && !wasPending) {
        const timespec now{};
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error_ == 0;
}

bool ArchiveOutput::PWriteAll(uint64_t offset, const char *data, size_t size) {
    if (stream_)
        return StreamAll(data, size);
    if (parts_) {
        if (parts_->WriteAt(offset, data, size))
            return true;
        error_ = errno ? errno : EIO;
        return false;
    }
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
        // Parts begun for what is taken back go with it.
        if (parts_ && !parts_->Truncate(offset)) {
            error_ = errno;
            return false;
        }
    } else if (stream_) {
        return false;
    } else {
        buffer_.clear();
        if (parts_ ? !parts_->Truncate(offset) : ftruncate(fd_, off_t(offset)) != 0) {
            error_ = errno;
            return false;
        }
        flushed_ = offset;
    }
    position_ = offset;
    return true;
}

bool ArchiveOutput::ReadBack(uint64_t offset, void *data, size_t size) {
    if (stream_ || !Flush()) {
        errno = error_ ? error_ : ESPIPE;
        return false;
    }
    return parts_ ? parts_->ReadAt(offset, data, size)
                  : kiv::engine::PReadAll(fd_, data, size, offset);
}

bool ArchiveOutput::WriteAt(uint64_t offset, const void *data, size_t size) {
    if (stream_) {
        error_ = error_ ? error_ : ESPIPE;
        return false;
    }
    if (!Flush())
        return false;
    return PWriteAll(offset, static_cast<const char *>(data), size);
}

}  // namespace kiv::zipengine
