/*
 * Makes jobs on one archive take turns through a locked side file, or through the archive itself
 * where the folder cannot be written. Acquire loops over open, lock and check until it gets an
 * outcome, sleeping between tries while another job holds the lock. TryLock makes one attempt
 * without blocking, and StillAt confirms that the locked file is still the one at the path. On
 * success the descriptor, path and removal flag are stored together, and Release uses them to undo
 * exactly what was taken.
 */
#include "engines/zip/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace kiv::zipengine {
namespace {

using kiv::engine::Fd;

constexpr char kLockMarker[] = ".kzl";
constexpr int kDefaultWaitSeconds = 300;
constexpr int kMaxWaitSeconds = 24 * 3600;

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still the file at `path` (it may have been removed by the
// job that held it before).
bool StillAt(int fd, const std::string &path) {
    // lstat does not follow links, so a symbolic link put at the path does not match the open
    // file.
    struct stat mine {
    }, there{};
    return fstat(fd, &mine) == 0 && lstat(path.c_str(), &there) == 0 && SameFile(mine, there);
}

}  // namespace

std::string LockFileName(const std::string &archiveBase) {
    return "." + archiveBase + kLockMarker;
}

// Text that is not entirely a number, or is negative, gives the default: "12x" yields 300. Large
// values are capped at a day, so "100000" yields 86400, and so does a number too big for long,
// which strtol clamps.
int LockWaitSeconds() {
    const char *text = std::getenv("KIVZIP_LOCK_WAIT");
    if (!text || !*text)
        return kDefaultWaitSeconds;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0)
        return kDefaultWaitSeconds;
    return value > kMaxWaitSeconds ? kMaxWaitSeconds : int(value);
}

ArchiveLock::Try ArchiveLock::TryLock(int fd, int &err) const {
    // Zero start and length cover the whole file, however long it grows. The zeroed l_pid matters
    // too: OFD locks require it to be 0.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0)
        return Try::Got;
    // An interrupted call counts as busy, so it is simply tried again after the pause.
    if (errno == EAGAIN || errno == EACCES || errno == EINTR)
        return Try::Busy;
    if (errno == EINVAL) {  // a kernel without OFD locks
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Try::Got;
        if (errno == EWOULDBLOCK || errno == EINTR)
            return Try::Busy;
    }
    err = errno;
    return Try::Error;
}

ArchiveLock::Outcome ArchiveLock::Acquire(const std::string &folder, const std::string &base,
                                          const Wait &wait, std::string &error) {
    // Drops a lock this object already holds, so one object never has two.
    Release();
    const std::string archive = folder + "/" + base;
    const std::string lockPath = folder + "/" + LockFileName(base);
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the limit right when the system time is changed.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(wait.seconds);
    auto pause = std::chrono::milliseconds(2);
    bool waiting = false;
    for (;;) {
        bool busy = false;
        bool created = true;
        // Creating exclusively first tells whether this job made the file, which decides below who
        // sets its mode and who removes it after an error.
        Fd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid() && errno == EEXIST) {
            created = false;
            fd = Fd(open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.valid() && errno == ENOENT)
                continue;  // removed by its holder just now
        }
        if (!fd.valid()) {
            // Saved at once, since the lstat below may overwrite errno.
            const int err = errno;
            struct stat st {};
            bool exists = lstat(lockPath.c_str(), &st) == 0;
            if (err == EACCES && exists && S_ISREG(st.st_mode)) {
                busy = true;  // another user's job holds it: wait for it to go
            } else if (err == EACCES || err == EROFS || err == EPERM) {
                // A folder this job cannot write to: an append in place is the
                // only change possible, and it keeps the archive's inode.
                fd = Fd(open(archive.c_str(), O_RDWR | O_CLOEXEC));
                if (!fd.valid())
                    return Outcome::Unlocked;  // nothing here can be changed
                int lockErr = 0;
                Try t = TryLock(fd.get(), lockErr);
                if (t == Try::Got) {
                    fd_ = std::move(fd);
                    // The empty path and cleared flag keep Release from unlinking anything: here
                    // the locked file is the archive itself.
                    path_.clear();
                    removeOnRelease_ = false;
                    return Outcome::Locked;
                }
                fd.Reset();
                if (t == Try::Error) {
                    error = "cannot lock " + archive + ": " + strerror(lockErr);
                    // ENOLCK means that locking is not available here, so the job may go on
                    // without it; other errors stop it.
                    return lockErr == ENOLCK ? Outcome::Unlocked : Outcome::Failed;
                }
                busy = true;
            } else {
                error = "cannot lock " + archive + ": cannot open " + lockPath + ": " +
                        (err == ELOOP ? std::string("it is a symbolic link") : strerror(err));
                return Outcome::Failed;
            }
        } else {
            struct stat st {};
            // Refuses a folder, device or pipe that happens to have the lock file's name.
            if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
                error = "cannot lock " + archive + ": " + lockPath + " is not a file";
                return Outcome::Failed;
            }
            if (created) {
                // Whoever may write the archive may lock it.
                struct stat as {};
                // Only the read and write bits are copied: an archive with mode 0755 gives a lock
                // file with 0644. fchmod is not subject to the umask, unlike the mode passed to
                // open.
                if (stat(archive.c_str(), &as) == 0 && fchmod(fd.get(), as.st_mode & 0666) != 0) {
                    // the umask's mode stays: other users may have to wait
                }
            }
            int lockErr = 0;
            Try t = TryLock(fd.get(), lockErr);
            if (t == Try::Got) {
                // Between open and lock the former holder may have unlinked this file. A lock on
                // it would then exclude nobody, as the next job creates a new file at the path.
                if (!StillAt(fd.get(), lockPath))
                    continue;  // its holder removed it: take the new one
                fd_ = std::move(fd);
                path_ = lockPath;
                removeOnRelease_ = true;
                return Outcome::Locked;
            }
            // Closed before sleeping; each try opens the path afresh and so sees a file that was
            // replaced meanwhile.
            fd.Reset();
            if (t == Try::Error) {
                error = "cannot lock " + archive + ": " + strerror(lockErr);
                // Only a file made in this try is removed; one that was already there may belong
                // to another job.
                if (created)
                    unlink(lockPath.c_str());
                return lockErr == ENOLCK ? Outcome::Unlocked : Outcome::Failed;
            }
            busy = true;
        }
        if (!busy)
            continue;
        // Checked after a try, so a wait of 0 still makes one attempt, and before the callback, so
        // such a job never reports that it waits.
        if (wait.seconds <= 0 || Clock::now() >= deadline) {
            error = archive + " is in use by another job; gave up after " +
                    std::to_string(wait.seconds) + " seconds";
            return Outcome::TimedOut;
        }
        if (!waiting) {
            waiting = true;
            if (wait.started)
                wait.started();
        }
        if (wait.cancelled && wait.cancelled())
            return Outcome::Cancelled;
        std::this_thread::sleep_for(pause);
        // Doubles from 2 ms through 4, 8, 16, 32 and 64 to the limit of 100: short waits end
        // quickly, long ones cost little.
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

void ArchiveLock::Release() {
    // Makes a second call harmless, such as the destructor's after an explicit release.
    if (!fd_.valid())
        return;
    // Removed while still held, so no other job can lock it in between and
    // lose it to the removal.
    if (removeOnRelease_ && StillAt(fd_.get(), path_))
        unlink(path_.c_str());
    fd_.Reset();
    path_.clear();
    removeOnRelease_ = false;
}

}  // namespace kiv::zipengine
