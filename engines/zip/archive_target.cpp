#include "engines/zip/archive_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engines/common/fd_io.h"
#include "engines/common/split_archive.h"
#include "engines/common/zip_crypto.h"
#include "engines/zip/append_journal.h"

namespace kiv::zipengine {
namespace {

constexpr char kTempMarker[] = ".kzt";

}  // namespace

std::string TempPrefix(const std::string &archiveBase) {
    return "." + archiveBase + kTempMarker;
}

void RemoveStaleTempFiles(const std::string &folder, const std::string &archiveBase) {
    std::string prefix = TempPrefix(archiveBase);
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return;
    while (dirent *e = readdir(dir.get())) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Only this user's own leftovers: a name another user planted (a
        // file, a link, a folder) is theirs, and is left alone.
        struct stat st {};
        if (fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        bool gone =
            pid <= 0 || pid == long(getpid()) || (kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        if (gone)
            unlinkat(dirfd(dir.get()), name.c_str(), 0);
    }
}

ArchiveTarget::~ArchiveTarget() {
    if (!committed_)
        Rollback();
    tempFd_.Reset();
    if (!tempPath_.empty())
        unlink(tempPath_.c_str());
}

JobStatus ArchiveTarget::BeginInPlace(const kiv::engine::ArchiveFile &archive,
                                      uint64_t centralStart) {
    std::string tail(size_t(archive.size() - centralStart), '\0');
    if (!archive.ReadAt(centralStart, tail.data(), tail.size()))
        return msg_.Fail(KIVZIP_ERR_DAMAGED,
                         "cannot read " + archivePath_ + ": " + kiv::engine::ReadFailureText());
    if (int err = WriteAppendJournal(folder_, base_, archive.fd(), centralStart, tail); err) {
        // A folder this job may not write to: the append goes ahead, rolled
        // back on failure but not after a crash.
        if (err != EACCES && err != EPERM && err != EROFS)
            return msg_.Fail(KIVZIP_ERR_WRITE, "cannot write " + folder_ + "/" +
                                                   JournalFileName(base_) + ": " + strerror(err));
    } else {
        journaled_ = true;
    }
    inPlace_ = true;
    archiveFd_ = archive.fd();
    centralStart_ = centralStart;
    savedTail_.swap(tail);
    out_ = std::make_unique<ArchiveOutput>(archiveFd_, centralStart);
    return {};
}

JobStatus ArchiveTarget::CreateTemporary(const std::string &suffix, bool haveOld) {
    std::string prefix = folder_ + "/" + TempPrefix(base_) + std::to_string(getpid()) + "-";
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && !tempFd_.valid(); ++attempt) {
        uint8_t random[6];
        if (!kiv::engine::FillRandom(random, sizeof random))
            for (auto &b : random) b = uint8_t(std::rand());
        std::string name = prefix;
        for (uint8_t b : random) name += kDigits[b % 36];
        name += suffix;
        tempFd_ = kiv::engine::Fd(
            open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (tempFd_.valid())
            tempPath_ = name;
        else if (errno != EEXIST)
            break;
    }
    if (!tempFd_.valid()) {
        int err = errno;
        return msg_.Fail(haveOld ? KIVZIP_ERR_TEMP_FILE : KIVZIP_ERR_OPEN,
                         "cannot create a file in " + folder_ + ": " + strerror(err));
    }
    return {};
}

JobStatus ArchiveTarget::BeginTemporary(bool haveOld) {
    if (JobStatus s = CreateTemporary("", haveOld); !s.ok())
        return s;
    out_ = std::make_unique<ArchiveOutput>(tempFd_.get(), 0);
    return {};
}

// The parts' stem is the temporary name without ".z01"; the sink owns the
// parts from here, the first one included.
JobStatus ArchiveTarget::BeginSplit(uint64_t partSize, bool haveOld) {
    static const std::string kFirst = ".z01";
    if (JobStatus s = CreateTemporary(kFirst, haveOld); !s.ok())
        return s;
    std::string stem = tempPath_.substr(0, tempPath_.size() - kFirst.size());
    tempPath_.clear();
    parts_ = std::make_unique<PartSink>(std::move(stem), std::move(tempFd_), partSize);
    out_ = std::make_unique<ArchiveOutput>(*parts_);
    return {};
}

JobStatus ArchiveTarget::OpenWritten(kiv::engine::ArchiveFile &file) {
    ArchiveOutput &out = *out_;
    const std::string failed = archivePath_ + ": the new archive does not read back as written: ";
    if (!parts_) {
        // The commit flushes the archive to disk; its write-back starts now,
        // so the disk writes while the directory is read back from the page
        // cache. Only a hint: without it the commit flushes as before.
        sync_file_range(out.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        kiv::engine::Fd own(fcntl(out.fd(), F_DUPFD_CLOEXEC, 0));
        if (!own.valid())
            return msg_.Fail(KIVZIP_ERR_WRITE, failed + strerror(errno));
        file.Adopt(std::move(own), out.position());
        return {};
    }
    if (!out.Flush())
        return CheckOutput();
    if (!parts_->Seal(out.position()))
        return msg_.Fail(KIVZIP_ERR_WRITE, "cannot write " + archivePath_ + ": " + strerror(errno),
                         {"", archivePath_, "cannot write", errno});
    const kiv::engine::OpenedArchive opened = kiv::engine::OpenSplitAware(file, parts_->lastPath());
    if (opened.error)
        return msg_.Fail(KIVZIP_ERR_WRITE, failed + strerror(opened.error));
    if (!opened.missing.empty())
        return msg_.Fail(KIVZIP_ERR_WRITE, failed + opened.missing.front());
    if (opened.parts != parts_->disks())
        return msg_.Fail(KIVZIP_ERR_WRITE, failed + std::to_string(opened.parts) +
                                               " parts instead of " +
                                               std::to_string(parts_->disks()));
    return {};
}

JobStatus ArchiveTarget::BeginStream(const StreamSink &sink) {
    stream_ = true;
    out_ = std::make_unique<ArchiveOutput>(sink);
    return {};
}

JobStatus ArchiveTarget::CheckOutput() const {
    if (out_ && out_->error()) {
        const std::string what = stream_ ? std::string("the archive output") : archivePath_;
        return msg_.Fail(KIVZIP_ERR_WRITE, "cannot write " + what + ": " + strerror(out_->error()),
                         {"", stream_ ? "" : archivePath_, "cannot write", out_->error()});
    }
    return {};
}

JobStatus ArchiveTarget::Commit(mode_t mode) {
    if (stream_) {
        out_->Flush();
        if (JobStatus s = CheckOutput(); !s.ok())
            return s;
        committed_ = true;
        return {};
    }
    if (inPlace_) {
        // On disk before the journal goes: until then a crash rolls back.
        if (ftruncate(archiveFd_, off_t(out_->position())) != 0 ||
            (fsync(archiveFd_) != 0 && errno != EINVAL))
            return msg_.Fail(KIVZIP_ERR_WRITE,
                             "cannot write " + archivePath_ + ": " + strerror(errno));
        committed_ = true;
        if (journaled_) {
            RemoveAppendJournal(folder_, base_);
            SyncFolder(folder_);
        }
        return {};
    }
    if (parts_) {
        std::string failed;
        if (int err = parts_->Commit(archivePath_, mode, failed); err != 0)
            return msg_.Fail(KIVZIP_ERR_WRITE, "cannot replace " + failed + ": " + strerror(err),
                             {"", failed, "cannot replace", err});
        committed_ = true;
        SyncFolder(folder_);
        return {};
    }
    if (fchmod(tempFd_.get(), mode) != 0) { /* the archive keeps the temporary file's mode */
    }
    // The new archive is on disk before its name replaces the old one, so a
    // crash leaves one or the other, never an empty or partial file.
    if (fsync(tempFd_.get()) != 0 && errno != EINVAL)
        return msg_.Fail(KIVZIP_ERR_WRITE, "cannot write " + archivePath_ + ": " + strerror(errno));
    if (close(tempFd_.Release()) != 0)
        return msg_.Fail(KIVZIP_ERR_WRITE, "cannot write " + archivePath_ + ": " + strerror(errno));
    if (rename(tempPath_.c_str(), archivePath_.c_str()) != 0)
        return msg_.Fail(KIVZIP_ERR_WRITE,
                         "cannot replace " + archivePath_ + ": " + strerror(errno));
    tempPath_.clear();
    committed_ = true;
    SyncFolder(folder_);  // the rename itself; the archive is whole either way
    return {};
}

// Puts an archive changed in place back to its old length and central directory.
void ArchiveTarget::Rollback() {
    if (!inPlace_ || savedTail_.empty())
        return;
    out_.reset();  // what is still buffered is dropped, not written
    bool restored =
        kiv::engine::PWriteAll(archiveFd_, savedTail_.data(), savedTail_.size(), centralStart_) &&
        ftruncate(archiveFd_, off_t(centralStart_ + savedTail_.size())) == 0 &&
        (fsync(archiveFd_) == 0 || errno == EINVAL);
    // Otherwise the journal stays, and the next job puts the old end back.
    if (restored && journaled_)
        RemoveAppendJournal(folder_, base_);
}

}  // namespace kiv::zipengine
