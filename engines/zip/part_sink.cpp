/*
 * Spreads one continuous stream of archive bytes over several part files, so callers work with
 * stream positions while the class finds the part and the offset in it. starts_ holds the stream
 * position where each part begins and runs parallel to parts_; both grow together as positions are
 * asked for, and a part's file is created only on first write or when sealing. Writing comes
 * first, then Seal with the final length, then Commit; a sink destroyed before a successful Commit
 * deletes its files.
 */
#include "engines/zip/part_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engines/common/fd_io.h"
#include "engines/common/split_archive.h"

namespace kiv::zipengine {

PartSink::PartSink(std::string stem, kiv::engine::Fd firstPart, uint64_t partSize)
    : stem_(std::move(stem)), partSize_(std::clamp(partSize, kMinPartSize, kMaxPartSize)) {
    starts_.push_back(0);
    parts_.emplace_back();
    parts_[0].path = kiv::engine::SpannedPartPath(lastPath(), 1);
    parts_[0].fd = std::move(firstPart);
}

PartSink::~PartSink() {
    if (!committed_)
        RemoveParts();
}

// An empty path marks a part with no file to delete here: none was created, or Commit has already
// renamed it.
void PartSink::RemoveParts() {
    for (Part &part : parts_) {
        part.fd.Reset();
        if (!part.path.empty())
            unlink(part.path.c_str());
        part.path.clear();
    }
}

// Adds part boundaries until one lies past the position, then searches for the last start not
// above it. With parts of 100 bytes, position 250 adds starts 100 and 200 and gives index 2.
size_t PartSink::PartOf(uint64_t position) {
    while (true) {
        const uint64_t boundary = std::max(starts_.back() + partSize_, holdUntil_);
        if (position < boundary)
            break;
        starts_.push_back(boundary);
        parts_.emplace_back();
    }
    return size_t(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
}

bool PartSink::Open(size_t index) {
    Part &part = parts_[index];
    if (part.fd.valid())
        return true;
    part.path = kiv::engine::SpannedPartPath(lastPath(), index + 1);
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    part.fd = kiv::engine::Fd(
        open(part.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!part.fd.valid()) {
        const int err = errno;
        part.path.clear();  // not ours to remove
        errno = err;
        return false;
    }
    return true;
}

bool PartSink::WriteAt(uint64_t position, const char *data, size_t size) {
    while (size > 0) {
        const size_t k = PartOf(position);
        // The last part has no successor yet, so its end is computed as in PartOf. With parts of
        // 100, 60 bytes at position 80 become 20 in part 0 and 40 at offset 0 of part 1.
        const uint64_t end =
            k + 1 < starts_.size() ? starts_[k + 1] : std::max(starts_[k] + partSize_, holdUntil_);
        const size_t n = size_t(std::min<uint64_t>(size, end - position));
        if (!Open(k) || !kiv::engine::PWriteAll(parts_[k].fd.get(), data, n, position - starts_[k]))
            return false;
        position += n;
        data += n;
        size -= n;
    }
    return true;
}

bool PartSink::ReadAt(uint64_t position, void *data, size_t size) {
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const size_t k = PartOf(position);
        const uint64_t end = k + 1 < starts_.size() ? starts_[k + 1] : UINT64_MAX;
        const size_t n = size_t(std::min<uint64_t>(size, end - position));
        // A part without a descriptor has had nothing written to it, so there is nothing to read.
        if (!parts_[k].fd.valid()) {
            errno = EIO;
            return false;
        }
        if (!kiv::engine::PReadAll(parts_[k].fd.get(), p, n, position - starts_[k]))
            return false;
        position += n;
        p += n;
        size -= n;
    }
    return true;
}

bool PartSink::Truncate(uint64_t position) {
    const size_t k = PartOf(position);
    while (parts_.size() > k + 1) {
        Part &part = parts_.back();
        part.fd.Reset();
        if (!part.path.empty())
            unlink(part.path.c_str());
        parts_.pop_back();
        starts_.pop_back();
    }
    // A hold reaching past the cut was made for a piece that is now cut off; left set, it would
    // stretch the part for later data.
    if (holdUntil_ > position)
        holdUntil_ = 0;
    // Only ever shorter: bytes still buffered for this part come later.
    struct stat st {};
    const off_t keep = off_t(position - starts_[k]);
    if (parts_[k].fd.valid() && (fstat(parts_[k].fd.get(), &st) != 0 ||
                                 (st.st_size > keep && ftruncate(parts_[k].fd.get(), keep) != 0)))
        return false;
    return true;
}

// Call before writing a piece that must not cross a part's end. With parts of 100, 50 bytes at
// position 80 start a new part at 80, leaving the previous one 80 bytes long.
void PartSink::KeepTogether(uint64_t position, uint64_t size) {
    PartOf(position);  // the boundaries up to here
    const uint64_t end = std::max(starts_.back() + partSize_, holdUntil_);
    if (position + size <= end)
        return;
    if (position > starts_.back()) {
        starts_.push_back(position);
        parts_.emplace_back();
    }
    // A piece larger than a part gets an oversized part: 150 bytes at 80 hold it open until 230.
    if (size > partSize_)
        holdUntil_ = position + size;
}

PartSink::Place PartSink::Locate(uint64_t position) {
    const size_t k = PartOf(position);
    return {uint32_t(k), position - starts_[k]};
}

bool PartSink::Seal(uint64_t end) {
    // No part beyond the end (a boundary met exactly by the last byte).
    while (starts_.size() > 1 && starts_.back() >= end) {
        // A part that already has a file is kept, even when it begins at the end.
        if (parts_.back().fd.valid() || !parts_.back().path.empty())
            break;
        starts_.pop_back();
        parts_.pop_back();
    }
    // Opening here also creates parts that no write reached, so the numbering has no gaps.
    for (size_t k = 0; k < parts_.size(); ++k) {
        if (!Open(k))
            return false;
        if (fsync(parts_[k].fd.get()) != 0 && errno != EINVAL)
            return false;
    }
    Part &last = parts_.back();
    if (rename(last.path.c_str(), lastPath().c_str()) != 0)
        return false;
    last.path = lastPath();
    sealed_ = true;
    return true;
}

int PartSink::Commit(const std::string &archivePath, mode_t mode, std::string &failed) {
    if (!sealed_) {
        failed = archivePath;
        return EINVAL;
    }
    for (Part &part : parts_)
        if (fchmod(part.fd.get(), mode) != 0) { /* the part keeps the temporary file's mode */
        }
    std::vector<std::string> renamed;
    // The error code arrives by value, so the unlink calls cannot overwrite it.
    auto undo = [&](int err) {
        for (const std::string &path : renamed) unlink(path.c_str());
        return err;
    };
    for (size_t k = 0; k + 1 < parts_.size(); ++k) {
        const std::string name = kiv::engine::SpannedPartPath(archivePath, k + 1);
        if (rename(parts_[k].path.c_str(), name.c_str()) != 0) {
            failed = name;
            return undo(errno);
        }
        // Clearing the path keeps the destructor from looking for the old name; from here undo
        // removes the file.
        parts_[k].path.clear();
        renamed.push_back(name);
    }
    // The last part makes the set the archive: an older archive of this name
    // is whole until here.
    if (rename(parts_.back().path.c_str(), archivePath.c_str()) != 0) {
        failed = archivePath;
        return undo(errno);
    }
    parts_.back().path.clear();
    committed_ = true;
    // Parts of an older set with more parts would read as parts of nothing.
    for (size_t disk = parts_.size();; ++disk) {
        const std::string stale = kiv::engine::SpannedPartPath(archivePath, disk);
        struct stat st {};
        if (lstat(stale.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            break;
        unlink(stale.c_str());
    }
    return 0;
}

}  // namespace kiv::zipengine
