#pragma once
// The fuzz input as an archive the engine opens by path, without touching the
// disk: an anonymous memory file, named through /proc, closed when it goes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

class MemoryArchive {
  public:
    MemoryArchive(const uint8_t *data, size_t size)
        : fd_(memfd_create("fuzz-archive", MFD_CLOEXEC)) {
        if (fd_ < 0)
            return;
        for (size_t done = 0; done < size;) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        snprintf(path_, sizeof(path_), "/proc/self/fd/%d", fd_);
    }
    ~MemoryArchive() {
        if (fd_ >= 0)
            close(fd_);
    }
    MemoryArchive(const MemoryArchive &) = delete;
    MemoryArchive &operator=(const MemoryArchive &) = delete;

    bool Ok() const { return fd_ >= 0; }
    char *Path() { return path_; }

  private:
    int fd_;
    char path_[64] = "";
};
