#pragma once
// Whole positioned reads and writes: pread and pwrite may move fewer bytes
// than asked (signals, quotas, pipes, network file systems), and a caller
// that takes one short call for the whole would lose or misplace data.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kiv::engine {

// Reads exactly `size` bytes at `offset`. False with errno set, or with errno
// 0 when the file ends first.
inline bool PReadAll(int fd, void *data, size_t size, uint64_t offset) {
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Writes all `size` bytes at `offset`. False with errno set (ENOSPC when the
// file system takes nothing more without saying why).
inline bool PWriteAll(int fd, const void *data, size_t size, uint64_t offset) {
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

}  // namespace kiv::engine
