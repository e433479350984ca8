/*
 * Runs one job on a zip archive, from the host's options to the archive in place. RunZipJob and
 * RunExtJob each build or take a JobRequest and hand it to RunJob, which makes a Job and turns its
 * outcome into a status code. The job reads the options, then Continue locks and reads the old
 * archive, makes the plan and asks for what is missing. Write picks the kind of output and
 * WriteItems carries the plan out, with small files compressed on workers and their results
 * written in plan order. Plan, old archive and settings are members the steps share, so the steps
 * depend on that order.
 */
#include "engines/zip/zip_job.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engines/common/archive_file.h"
#include "engines/common/crc32.h"
#include "engines/common/dos_time.h"
#include "engines/common/fd.h"
#include "engines/common/secure_wipe.h"
#include "engines/common/thread_pool.h"
#include "engines/zip/append_journal.h"
#include "engines/zip/archive_lock.h"
#include "engines/zip/archive_target.h"
#include "engines/zip/encoders/method_encoder.h"
#include "engines/zip/entry_data.h"
#include "engines/zip/entry_writer.h"
#include "engines/zip/existing_archive.h"
#include "engines/zip/job_messages.h"
#include "engines/zip/job_plan.h"
#include "engines/zip/job_prompts.h"
#include "engines/zip/job_request.h"
#include "engines/zip/part_sink.h"
#include "engines/zip/streamed_entry.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
using kiv::engine::SecureWipe;

// Takes copies of the three strings and points raw at them, so the settings no longer depend on
// the host's memory. The has flags keep a null apart from an empty string, which the copies alone
// could not tell. The pointers in raw hold as long as these strings are neither changed nor
// destroyed.
void JobSettings::Assign(const ZipOptions &options) {
    raw = options;
    hasP0 = options.p0 != nullptr;
    hasRoot = options.root_folder != nullptr;
    hasP2 = options.p2 != nullptr;
    p0 = hasP0 ? options.p0 : "";
    root = hasRoot ? options.root_folder : "";
    p2 = hasP2 ? options.p2 : "";
    raw.p0 = hasP0 ? p0.data() : nullptr;
    raw.root_folder = hasRoot ? root.data() : nullptr;
    raw.p2 = hasP2 ? p2.data() : nullptr;
}

namespace {

// Whole files being compressed ahead of the writer hold at most this much.
constexpr size_t kWholeFileBudget = 96u << 20;

// Strips spaces alone; tabs stay. For "  a b " the first non-space is at 2 and the last at 4, so
// substr(2, 3) gives "a b". Text of nothing but spaces comes back empty.
std::string Trim(const std::string &text) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos)
        return "";
    size_t e = text.find_last_not_of(' ');
    return text.substr(b, e - b + 1);
}

// The folder is where the lock, the journal and the temporary files are looked for, so it is never
// empty: "a/b.zip" gives "a", "b.zip" gives "." and "/b.zip" gives "/".
std::string FolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file mode mask, read without changing it: umask() would
// change it for every thread of the host for a moment, and files another
// thread makes meanwhile would get the wrong mode.
mode_t CurrentUmask() {
    // When the file cannot be opened the pointer is null: the loop is passed over and unique_ptr
    // does not call fclose.
    std::unique_ptr<FILE, int (*)(FILE *)> status(fopen("/proc/self/status", "re"), fclose);
    char line[256];
    // The value is octal and strtoul skips the tab in front of it: "Umask:\t0022" gives 022.
    while (status && fgets(line, sizeof line, status.get()))
        if (strncmp(line, "Umask:", 6) == 0)
            return mode_t(strtoul(line + 6, nullptr, 8) & 0777);
    // Reached when /proc gave no such line. umask() tells the mask only by setting another, so the
    // old one is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The bytes a structured host sees as the job's work: each new file read,
// and each old entry copied (not those an append leaves where they are).
uint64_t PlannedBytes(const Plan &plan, const OldArchive &old) {
    uint64_t bytes = 0;
    for (const PlanItem &item : plan.items) {
        if (item.action == Action::Add || item.action == Action::Replace) {
            const FoundFile &file = plan.files[item.fileIndex];
            if (!file.isDir && !file.isLink)
                bytes += uint64_t(file.st.st_size);
        } else if (item.action == Action::CopyOld || item.action == Action::Rename) {
            // An old entry counts by the span it takes in the archive, not by its data alone: one
            // that runs from 1000 to 1500 adds 500. Deleted entries add nothing, as they are not
            // copied.
            const OldEntry &e = old.entries[item.oldIndex];
            bytes += e.spanEnd - e.localOffset;
        }
    }
    return bytes;
}

int32_t ActionOf(Action action) {
    return action == Action::Replace ? KIVZIP_ACTION_REPLACED : KIVZIP_ACTION_ADDED;
}

// One job, in the order it runs: check the options, lock and read the old
// archive, plan, ask, write, commit. Each step returns a JobStatus (see
// job_status.h).
class Job {
  public:
    // The request and the callback table are kept as references, and s_ refers into the request,
    // so both must outlive the job. The kind of request decides here, once, whether messages go to
    // the hooks or to the callbacks.
    Job(const JobRequest &request, const ZipCallbackTable &callbacks)
        : req_(request),
          s_(request.options),
          cb_(callbacks),
          msg_(request.structured ? JobMessages(request.hooks)
                                  : JobMessages(callbacks, request.options.quiet != 0)) {}

    // The body runs before the members are destroyed, so the password is wiped while the string
    // still holds it, also when an exception ends the job.
    ~Job() { SecureWipe(password_); }

    // A job of the basic interface, with its file table.
    JobStatus Run(int32_t count, const char *archivePath, char **table);
    // A job of the extension interface, with its names.
    JobStatus Run(const std::string &archivePath, const std::vector<std::string> &specs);
    size_t Unreadable() const { return plan_.unreadable; }

  private:
    JobStatus Continue();
    JobStatus MakePlan();
    JobStatus ReadOptions(const char *archivePath);
    JobStatus ReadLevel();
    JobStatus ReadSpecs(int32_t count, char **table);
    // A basic host gets the word as a plain line and the bare code; a structured one gets it as a
    // failure with its text.
    JobStatus Cancelled() {
        if (msg_.structured())
            return msg_.Fail(KIVZIP_ERR_CANCELLED, "cancelled");
        msg_.Line("cancelled");
        return JobStatus{KIVZIP_ERR_CANCELLED};
    }
    JobStatus CheckSplit();
    JobStatus LockArchive();
    JobStatus OpenOldArchive();
    JobStatus Write();
    JobStatus WriteItems(ArchiveTarget &target, EntryWriter &writer);
    JobStatus WriteNewFile(EntryWriter &writer, const FoundFile &file, Action action,
                           WholeFileResult *whole);
    JobStatus CopyStub(ArchiveTarget &target);
    // Asks the host whether to go on; true means cancel. The callback's size has 32 bits, so a
    // larger one is capped instead of wrapping: 5 GiB is passed as 4294967295 and not as 1 GiB. A
    // structured host is asked through Advance with no bytes done, which leaves its progress where
    // it is.
    bool Service(const std::string &name, uint64_t size) {
        if (msg_.structured())
            return msg_.Advance(name, 0, 0, size);
        if (!cb_.service)
            return false;
        uint32_t sz = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
        return cb_.service(name.c_str(), sz) == KIVZIP_SERVICE_CANCEL;
    }
    CipherId Cipher() const { return req_.structured ? req_.cipher : CipherForOption(s_.encrypt); }
    std::string Verb(Action action) const {
        if (action == Action::Delete)
            return "deleting: ";
        if (action == Action::Replace)
            return s_.freshen ? "freshening: " : "updating: ";
        return "adding: ";
    }

    ArchiveLock lock_;  // first member: let go of last, after the temporary file is gone
    const JobRequest &req_;
    const ZipOptions &s_;
    const ZipCallbackTable &cb_;
    JobMessages msg_;

    int level_ = 6;
    uint16_t method_ = zf::kMethodDeflated;  // of new entries, when level_ > 0
    LineEnds lineEnds_ = LineEnds::Keep;
    std::vector<std::string> specs_;
    std::string archivePath_;
    std::string folder_, base_;

    bool haveOld_ = false;
    struct stat oldStat_ {};
    kiv::engine::ArchiveFile archive_;  // the old archive, when there is one
    OldArchive old_;

    Plan plan_;
    std::string password_;
    // Unset keeps the old archive's comment; set to an empty string, it replaces that comment with
    // an empty one.
    std::optional<std::string> newComment_;
};

JobStatus Job::Run(int32_t count, const char *archivePath, char **table) {
    if (JobStatus s = ReadOptions(archivePath); !s.ok())
        return s;
    if (JobStatus s = ReadSpecs(count, table); !s.ok())
        return s;
    return Continue();
}

JobStatus Job::Run(const std::string &archivePath, const std::vector<std::string> &specs) {
    // A stream may be written without an archive to read.
    if (!(req_.stream && archivePath.empty()))
        if (JobStatus s = ReadOptions(archivePath.c_str()); !s.ok())
            return s;
    // Null says that the path has been dealt with. This works for a structured request alone: with
    // any other, ReadOptions fails here for want of an archive name.
    if (JobStatus s = ReadOptions(nullptr); !s.ok())
        return s;
    specs_ = specs;
    return Continue();
}

JobStatus Job::Continue() {
    // Comes before the lock and the cleaning, so a split job with wrong options fails without
    // touching the archive's folder.
    if (JobStatus s = CheckSplit(); !s.ok())
        return s;
    // The path is empty only for a stream written without an old archive. There is then nothing to
    // lock or recover, and haveOld_ stays false.
    if (!archivePath_.empty()) {
        folder_ = FolderOf(archivePath_);
        base_ = BaseOf(archivePath_);
        if (JobStatus s = LockArchive(); !s.ok())
            return s;
        // What a job killed before left: a half-done append, temporary files.
        std::string note, error;
        // Needs the lock, since without it a half-done append could be the work of a job still
        // running; the same goes for the temporary files removed below. It must also come before
        // OpenOldArchive, which takes the archive's size and entries as they stand at that moment.
        if (!RecoverInterruptedAppend(folder_, base_, note, error))
            return msg_.Fail(KIVZIP_ERR_WRITE, error, {"", archivePath_, error, 0});
        if (!note.empty())
            msg_.Note(note, {"", archivePath_, note, 0});
        RemoveStaleTempFiles(folder_, base_);
        if (JobStatus s = OpenOldArchive(); !s.ok())
            return s;
    }
    if (JobStatus s = MakePlan(); !s.ok())
        return s;
    // A plan without changes still goes on when a comment is wanted, since that alone is reason to
    // write.
    if (plan_.changes == 0 && !s_.comment)
        return {};  // everything is up to date

    if (req_.structured) {
        // Deleting, renaming and copying need no password, so it is taken, or asked for below,
        // only when the plan brings new data.
        if (plan_.anyNewData && s_.encrypt)
            password_ = req_.password;
        // A comment equal to the old one is dropped here, so that it does not cause the archive to
        // be written again.
        if (req_.comment && *req_.comment != old_.comment)
            newComment_ = req_.comment;
    } else {
        if (s_.encrypt && plan_.anyNewData)
            if (JobStatus s = AskPassword(cb_, archivePath_, msg_, password_); !s.ok())
                return s;
        if (s_.comment)
            if (JobStatus s = AskComment(cb_, old_.comment, msg_, newComment_); !s.ok())
                return s;
    }
    // Asked a second time because the first test let a wanted comment through; if none came out of
    // it, the archive is left alone.
    if (plan_.changes == 0 && !newComment_)
        return {};
    if (s_.reserved40 & KIVZIP_SCAN_REPORT_TOTAL) {
        if (req_.planned)
            req_.planned(plan_.changes);
        else
            msg_.Line("planned: " + std::to_string(plan_.changes) + " entries");
    }
    return Write();
}

// The input mostly points at members of this job and of its request, so it is good for the
// planning call alone. An absent old archive is passed as an empty one with haveOld false.
JobStatus Job::MakePlan() {
    PlanInput in;
    in.options = &s_;
    in.root = req_.root;
    in.entryFolder = req_.entryFolder;
    in.specs = &specs_;
    in.include = &req_.include;
    in.exclude = &req_.exclude;
    in.literal = req_.literal;
    in.skipMissing = req_.skipMissing;
    in.old = &old_;
    in.haveOld = haveOld_;
    in.oldStat = oldStat_;
    // The names of the files a job keeps beside the archive, so the planner can tell them from
    // files to add when that folder is scanned.
    in.tempPrefix = TempPrefix(base_);
    in.lockName = LockFileName(base_);
    in.journalName = JournalFileName(base_);
    in.archivePath = archivePath_;
    in.sync = req_.sync;
    switch (req_.kind) {
        case JobKind::Add:
            return PlanAdd(in, msg_, plan_);
        case JobKind::Delete:
            return req_.structured ? PlanDeleteNames(in, msg_, plan_) : PlanDelete(in, msg_, plan_);
        case JobKind::Rename:
            return PlanRename(in, req_.renameFrom, req_.renameTo, msg_, plan_);
        case JobKind::Comment:
            return PlanKeepAll(in, msg_, plan_);
    }
    // Reached only by a kind that none of the cases lists.
    return msg_.Fail(KIVZIP_ERR_INTERNAL, "unknown job");
}

// Reads the archive's path (when `archivePath` is set; an extension job
// reads it first, then the rest with null) and the options.
JobStatus Job::ReadOptions(const char *archivePath) {
    if (req_.structured && !archivePath)
        return ReadLevel();
    if (!archivePath || !*archivePath)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, "no archive name");
    archivePath_ = archivePath;
    // An archive reached through a link is updated where it really is, so the
    // rename below replaces the archive and not the link.
    struct stat ls {};
    if (lstat(archivePath_.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
        // realpath gives null when the link's target does not exist; the path then stays as it was
        // named. The buffer it allocates is released with free.
        std::unique_ptr<char, void (*)(void *)> real(realpath(archivePath_.c_str(), nullptr), free);
        if (real)
            archivePath_ = real.get();
    }
    return req_.structured ? JobStatus{} : ReadLevel();
}

JobStatus Job::ReadLevel() {
    // The level is a digit character, not a number: '9' gives 9, and '0' gives 0, which stores. A
    // zero byte means not set and gives 6, so the two zeros must not be mixed up. A plain number 9
    // is refused.
    if (s_.level == 0)
        level_ = 6;
    else if (s_.level >= '0' && s_.level <= '9')
        level_ = s_.level - '0';
    else
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, "invalid compression level");
    if (s_.crlf_to_lf && s_.lf_to_crlf)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, "conflicting line-end options");
    if (s_.recurse < 0 || s_.recurse > 2)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, "invalid recursion mode");
    lineEnds_ =
        s_.crlf_to_lf ? LineEnds::CrlfToLf : (s_.lf_to_crlf ? LineEnds::LfToCrlf : LineEnds::Keep);
    // Level 0 wins over the method the request names. A basic job has no say in the method and
    // gets deflate.
    method_ =
        level_ == 0 ? zf::kMethodStored : (req_.structured ? req_.method : zf::kMethodDeflated);
    return {};
}

JobStatus Job::ReadSpecs(int32_t count, char **table) {
    const bool longTable = s_.reserved44 == KIVZIP_LONG_FILE_TABLE;
    // Without the long-table mark the limit itself is already too many: the count must stay below
    // KIVZIP_MAX_SPECS. The mark lifts that limit, while a negative count is refused either way.
    if (count < 0 || (!longTable && count >= KIVZIP_MAX_SPECS))
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, "too many file patterns");
    if (count > 0 && !table)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, "no file table");
    for (int32_t i = 0; i < count; ++i) {
        // A null slot fails the job, whereas an empty string below is passed over, so specs_ may
        // end up shorter than count.
        if (!table[i])
            return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, "file table has an empty slot");
        std::string spec = table[i];
        if (!spec.empty())
            specs_.push_back(std::move(spec));
    }
    return {};
}

// A split archive's parts are files named after the last one, NAME.zip.
JobStatus Job::CheckSplit() {
    if (req_.splitSize == 0)
        return {};
    if (req_.stream)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS,
                         "a split archive is written to files, not to a stream");
    // Both ends are allowed: 65536 passes and 65535 does not. The upper end is the largest offset
    // that 32 bits hold.
    if (req_.splitSize < kMinPartSize || req_.splitSize > kMaxPartSize)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS,
                         "split size " + std::to_string(req_.splitSize) +
                             ": the parts of a split archive hold from 64 KiB to 4 GiB - 1 bytes");
    const size_t n = archivePath_.size();
    // The length is tested first because n - 4 would wrap round for a shorter name. Case does not
    // matter, so NAME.ZIP passes too.
    if (n < 4 || strcasecmp(archivePath_.c_str() + n - 4, ".zip") != 0)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS,
                         archivePath_ + ": the name of a split archive ends in .zip",
                         {"", archivePath_, "the name of a split archive ends in .zip", 0});
    return {};
}

// Waits for other jobs on the archive to end; see archive_lock.h.
JobStatus Job::LockArchive() {
    ArchiveLock::Wait wait;
    wait.seconds = LockWaitSeconds();
    wait.started = [&] {
        msg_.Note("waiting: " + archivePath_ + " is in use by another job",
                  {"", archivePath_, "in use by another job: waiting", 0});
    };
    // Asked while waiting, with size 0, so the host can end a wait for a job that takes long.
    wait.cancelled = [&] { return Service(archivePath_, 0); };
    std::string error;
    switch (lock_.Acquire(folder_, base_, wait, error)) {
        case ArchiveLock::Outcome::Locked:
            return {};
        // No lock was taken, yet the job goes on; the user hears of it when Acquire gave a reason.
        case ArchiveLock::Outcome::Unlocked:
            if (!error.empty())
                msg_.Warn(error + "; jobs on it at the same time are not kept apart",
                          {"", archivePath_,
                           error + "; jobs on it at the same time are not kept apart", 0});
            return {};
        case ArchiveLock::Outcome::Cancelled:
            return Cancelled();
        // Both leave the switch for the failure below, which passes on the text that Acquire set.
        case ArchiveLock::Outcome::TimedOut:
        case ArchiveLock::Outcome::Failed:
            break;
    }
    return msg_.Fail(KIVZIP_ERR_OPEN, error, {"", archivePath_, error, 0});
}

JobStatus Job::OpenOldArchive() {
    if (stat(archivePath_.c_str(), &oldStat_) != 0) {
        const int err = errno;
        // A missing archive is no failure: haveOld_ stays false and a new one is made. Any other
        // error stops the job, so an archive that is there but cannot be examined is not taken for
        // a missing one.
        if (err != ENOENT)
            return msg_.Fail(KIVZIP_ERR_OPEN, "cannot open " + archivePath_ + ": " + strerror(err),
                             {"", archivePath_, "cannot open", err});
        return {};
    }
    if (!S_ISREG(oldStat_.st_mode))
        return msg_.Fail(KIVZIP_ERR_OPEN, archivePath_ + " is not a file",
                         {"", archivePath_, "not a file", 0});
    kiv::engine::Fd fd(
        open(archivePath_.c_str(), (s_.allow_append ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    // An archive that may be read but not written can still be replaced by a new file, so a
    // refused read-write open is tried again for reading. Write looks at the descriptor's mode and
    // then gives up appending.
    if (!fd.valid() && s_.allow_append)
        fd = kiv::engine::Fd(open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        return msg_.Fail(KIVZIP_ERR_OPEN, "cannot open " + archivePath_ + ": " + strerror(err),
                         {"", archivePath_, "cannot open", err});
    }
    archive_.Adopt(std::move(fd), uint64_t(oldStat_.st_size));
    haveOld_ = true;
    // haveOld_ is already true here, so the new archive takes over the empty file's mode, while
    // old_ stays without entries.
    if (oldStat_.st_size == 0)
        return {};  // an empty file is taken as an empty archive
    const kiv::engine::CoreStatus read = ReadOldArchive(archive_, old_);
    // The parts of a split archive are not rewritten in place of each
    // other: a failure half way would leave a set that reads as nothing.
    if (read.code == kiv::engine::CoreError::MultiPart) {
        const std::string why =
            "the last part of a split archive, which cannot be changed (extract it and write a "
            "new archive)";
        return msg_.Fail(KIVZIP_ERR_SPLIT, archivePath_ + ": " + why, {"", archivePath_, why, 0});
    }
    if (!read.ok())
        return msg_.Fail(StatusOf(read.code), archivePath_ + ": " + read.text,
                         {"", archivePath_, read.text, 0});
    return {};
}

JobStatus Job::Write() {
    // Appending in place is worth it only when every old entry stays where it is.
    const bool split = req_.splitSize != 0;
    // Appending needs old content to append to, and the output must be the archive file itself,
    // which neither a stream nor a split set is.
    bool inPlace = s_.allow_append && haveOld_ && oldStat_.st_size > 0 && !s_.delete_entries &&
                   !req_.stream && !split;
    // One replaced, renamed or deleted entry is enough for a rewrite: its old bytes would
    // otherwise stay among the entries that are kept.
    for (const PlanItem &item : plan_.items)
        if (item.action != Action::CopyOld && item.action != Action::Add)
            inPlace = false;
    if (inPlace && (fcntl(archive_.fd(), F_GETFL) & O_ACCMODE) != O_RDWR)
        inPlace = false;
    // A journal name still taken (one left alone as untrusted) leaves no room
    // for this append's own: the archive is rewritten instead.
    struct stat journal {};
    // lstat does not follow links, so even a link that leads nowhere counts as a name taken.
    if (inPlace && lstat((folder_ + "/" + JournalFileName(base_)).c_str(), &journal) == 0)
        inPlace = false;

    // Rolls back when it goes uncommitted, whatever ends the job.
    ArchiveTarget target(archivePath_, folder_, base_, msg_);
    if (inPlace) {
        if (JobStatus s = target.BeginInPlace(archive_, old_.centralStart); !s.ok())
            return s;
    } else if (req_.stream) {
        if (JobStatus s = target.BeginStream(req_.sink); !s.ok())
            return s;
        if (JobStatus s = CopyStub(target); !s.ok())
            return s;
    } else if (split) {
        if (JobStatus s = target.BeginSplit(req_.splitSize, haveOld_); !s.ok())
            return s;
        // The first part starts with the spanning signature; a stub cannot
        // go in front of it.
        std::string signature;
        zf::Put32(signature, zf::kSpanningSig);
        target.out().Write(signature);
        if (JobStatus s = CopyStub(target); !s.ok())
            return s;
    } else {
        if (JobStatus s = target.BeginTemporary(haveOld_); !s.ok())
            return s;
        if (JobStatus s = CopyStub(target); !s.ok())
            return s;
    }
    msg_.SetTotals(inPlace ? 0 : PlannedBytes(plan_, old_), plan_.changes);
    if (msg_.Report(archivePath_))
        return Cancelled();
    EntryWriter writer(target, msg_, Cipher(), password_);
    if (JobStatus s = WriteItems(target, writer); !s.ok())
        return s;
    if (JobStatus s = writer.Finish(newComment_ ? *newComment_ : old_.comment); !s.ok())
        return s;
    // The last word before the archive is in place: a cancel still undoes it.
    if (msg_.ReportDone())
        return Cancelled();

    // An existing archive keeps its permission bits. A new one gets what a plain file would: with
    // a mask of 027, 0666 becomes 0640.
    const mode_t mode = haveOld_ ? (oldStat_.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (JobStatus s = target.Commit(mode); !s.ok())
        return s;
    if (s_.verbose) {
        msg_.Line("total: " + std::to_string(writer.written()) + " entries written, " +
                  std::to_string(writer.totalIn()) + " bytes in, " +
                  std::to_string(writer.totalOut()) + " bytes out, " +
                  std::to_string(Percent(writer.totalIn(), writer.totalOut())) + "% saved");
    }
    return {};
}

// Bytes in front of the first entry (a self-extractor stub) stay.
JobStatus Job::CopyStub(ArchiveTarget &target) {
    // Without entries there is no first entry that bytes could stand in front of, so nothing is
    // copied then.
    if (!haveOld_ || old_.dataStart == 0 || old_.entries.empty())
        return {};
    if (target.out().split()) {
        // The spanning signature of an archive written as one part is no stub.
        uint8_t stub[4];
        // Write has already put this signature at the start of the first part, so copying it would
        // store it twice. It counts as one only when it is all there is, exactly four bytes; a
        // longer run, or a failed read, is refused below.
        if (old_.dataStart == sizeof stub && archive_.ReadAt(0, stub, sizeof stub) &&
            zf::Get32(stub) == zf::kSpanningSig)
            return {};
        return msg_.Fail(KIVZIP_ERR_SPLIT,
                         archivePath_ +
                             ": the bytes in front of its first entry (a "
                             "self-extractor) cannot go into a split archive",
                         {"", archivePath_, "a self-extractor cannot be split", 0});
    }
    std::vector<char> buf(1 << 20);
    uint64_t pos = 0;
    while (pos < old_.dataStart) {
        // Copies in pieces of at most 1 MiB, the last one cut to what is left: 2.5 MiB go as 1
        // MiB, 1 MiB and 512 KiB.
        size_t want = size_t(std::min<uint64_t>(buf.size(), old_.dataStart - pos));
        if (!archive_.ReadAt(pos, buf.data(), want))
            return msg_.Fail(
                KIVZIP_ERR_DAMAGED,
                "cannot read " + archivePath_ + ": " + kiv::engine::ReadFailureText(),
                {"", archivePath_, "cannot read: " + kiv::engine::ReadFailureText(), 0});
        target.out().Write(buf.data(), want);
        pos += want;
    }
    return {};
}

// New files are compressed ahead on the workers (whole files) while the
// writer takes the results in plan order.
JobStatus Job::WriteItems(ArchiveTarget &target, EntryWriter &writer) {
    // Whole files are enciphered on the worker that compressed them.
    const std::shared_ptr<const std::string> password =
        password_.empty() ? nullptr : kiv::engine::ShareSecret(password_);
    const CipherId cipher = Cipher();
    kiv::engine::ThreadPool pool(kiv::engine::ThreadPool::DefaultWorkers());
    struct Work {
        std::shared_ptr<WholeFileResult> whole;  // null: not compressed ahead
    };
    // Declared after the pool: on an early return it waits for its workers.
    kiv::engine::OrderedPipeline<Work> pipe(pool, kWholeFileBudget);
    // Carries out one item, on the job's own thread. It must be called with the indexes in plan
    // order, since that is the order in which entries reach the writer and in which the pipeline
    // gives its results back.
    auto consume = [&](size_t index, Work work) -> JobStatus {
        const PlanItem &item = plan_.items[index];
        switch (item.action) {
            case Action::CopyOld:
                if (!target.inPlace()) {
                    if (JobStatus s = writer.CopyOld(archive_, old_.entries[item.oldIndex]);
                        !s.ok())
                        return s;
                } else {
                    // When appending, the entry's bytes already lie where they belong, so the
                    // writer just takes it on for the new directory.
                    writer.KeepOld(old_.entries[item.oldIndex]);
                }
                break;
            // Nothing is written: leaving the entry out of the copy is what deletes it. What
            // remains is to tell the host.
            case Action::Delete: {
                const OldEntry &e = old_.entries[item.oldIndex];
                msg_.Progress(Verb(Action::Delete) + std::string(e.name()));
                msg_.Progress("\n");
                msg_.EntryDone(KIVZIP_ACTION_DELETED, DecodedName(e), "", e.header.method,
                               e.uncompressedSize, e.compressedSize);
                break;
            }
            case Action::Rename:
                // For a rename, fileIndex counts in plan_.newNames and not in plan_.files.
                if (JobStatus s = writer.CopyRenamed(archive_, old_.entries[item.oldIndex],
                                                     plan_.newNames[item.fileIndex]);
                    !s.ok())
                    return s;
                break;
            case Action::Add:
            case Action::Replace:
                if (JobStatus s = WriteNewFile(writer, plan_.files[item.fileIndex], item.action,
                                               work.whole.get());
                    !s.ok())
                    return s;
                // Streamed files report their progress chunk by chunk, so only those read whole
                // are reported here. The size from the scan is used, also for a file that was
                // skipped, because PlannedBytes counted the same number into the total.
                if (work.whole) {
                    const FoundFile &file = plan_.files[item.fileIndex];
                    const uint64_t size = uint64_t(file.st.st_size);
                    if (msg_.Advance(file.entryName, size, size, size))
                        return Cancelled();
                }
                break;
        }
        // Asked after each item, so that a failed output ends the job there and not after the rest
        // of the plan.
        return target.CheckOutput();
    };
    size_t next = 0;  // the next plan item to consume
    for (size_t i = 0; i < plan_.items.size(); ++i) {
        const PlanItem &item = plan_.items[i];
        const bool newData = item.action == Action::Add || item.action == Action::Replace;
        // Old entries with nothing ahead of them in the pipeline are taken at
        // once: a round trip through a worker for each of millions of copied
        // entries would cost more than the copy.
        if (!newData && pipe.Empty() && next == i) {
            if (JobStatus s = consume(next, Work{}); !s.ok())
                return s;
            ++next;
            continue;
        }
        size_t cost = 0;
        // The default task does no work and costs nothing; it holds the item's place in the order.
        // Its null result tells WriteNewFile to stream a large file itself.
        std::function<Work()> task = [] { return Work{}; };
        if (newData) {
            const FoundFile &file = plan_.files[item.fileIndex];
            // The host is asked when the file is queued, which can be well before its entry is
            // written.
            if (Service(file.entryName, uint64_t(file.st.st_size)))
                return Cancelled();
            uint64_t size = uint64_t(file.st.st_size);
            // A file of exactly 16 MiB still goes to a worker; one byte more and it is streamed
            // when its turn comes.
            if (!file.isDir && !file.isLink && size <= kWholeFileLimit) {
                const uint16_t method = method_;
                EncoderParams params;
                params.level = level_;
                params.contentSize = size;
                // Stands for the input and the output held together, plus what the encoder needs.
                // Three files of 16 MiB come to 96 MiB and 12288 bytes even without the encoder,
                // just over the budget, so the third has to wait.
                cost = size_t(size) * 2 + 4096 + EncoderMemory(method, params);
                std::string path = file.diskPath;
                int level = level_;
                LineEnds le = lineEnds_;
                const uint16_t dosTime = kiv::engine::DosFromUnix(int64_t(file.st.st_mtime)).time;
                // Captures copies rather than references, because the task runs on another thread
                // after this turn of the loop has ended.
                task = [path, size, method, level, le, password, cipher, dosTime] {
                    auto r = std::make_shared<WholeFileResult>(
                        CompressWholeFile(path, size, method, level, le));
                    // Data that could not be read is not sealed; the error travels with the result
                    // and is dealt with in WriteNewFile, in plan order.
                    if (password && !r->error)
                        r->sealed = Seal(cipher, *password, r->crc, dosTime, r->data);
                    return Work{std::move(r)};
                };
            }
        }
        // Makes room by writing the oldest results first, which is also what keeps the memory
        // bounded when the workers are faster than the output.
        while (!pipe.CanSubmit(cost)) {
            if (JobStatus s = consume(next, pipe.Next()); !s.ok())
                return s;
            ++next;
        }
        pipe.Submit(cost, std::move(task));
    }
    // What is still queued after the last item was submitted.
    while (!pipe.Empty()) {
        if (JobStatus s = consume(next, pipe.Next()); !s.ok())
            return s;
        ++next;
    }
    return {};
}

JobStatus Job::WriteNewFile(EntryWriter &writer, const FoundFile &file, Action action,
                            WholeFileResult *whole) {
    // Takes the place of a worker's result where there is none: left as it is for a directory,
    // filled from the target path for a link.
    WholeFileResult empty;
    if (file.isLink) {  // the link's target path is its data, stored
        empty.data = file.linkTarget;
        empty.size = empty.data.size();
        empty.crc = kiv::engine::Crc32(0, empty.data.data(), empty.data.size());
    } else if (!file.isDir && !whole) {
        const bool skipUnreadable = (s_.reserved40 & KIVZIP_SCAN_SKIP_UNREADABLE) != 0;
        // Filled by position, in the order StreamedFile declares its fields; a field added or
        // moved there has to be followed here.
        StreamedFile job{&file,     Verb(action),       ActionOf(action), level_,
                         lineEnds_, !password_.empty(), skipUnreadable,   method_};
        bool skipped = false;
        JobStatus s = WriteStreamedFile(writer, job, msg_, skipped);
        // A vanished file sets skipped even without the option, and then it is not counted, so the
        // job can still end as a success.
        if (skipped && skipUnreadable)
            ++plan_.unreadable;
        return s;
    }
    // whole cannot be null here: a regular file without a worker's result has returned above.
    WholeFileResult &data = file.isDir || file.isLink ? empty : *whole;
    // A vanished file is left out with a warning in any case, an unreadable one only when the
    // option asks for it; otherwise it fails the job. This happens before Begin, so there is no
    // entry to take back.
    if (data.error) {
        if (data.vanished) {
            msg_.Warn(file.entryName + " vanished before it could be read; skipped",
                      {file.entryName, file.diskPath, "vanished before it could be read", ENOENT},
                      (s_.reserved40 & KIVZIP_SCAN_SKIP_UNREADABLE) ? KIVZIP_ERR_READ : 0);
            // A host that asked to hear of skipped files hears it in the status too.
            if (s_.reserved40 & KIVZIP_SCAN_SKIP_UNREADABLE)
                ++plan_.unreadable;
            return {};
        }
        if (s_.reserved40 & KIVZIP_SCAN_SKIP_UNREADABLE) {
            msg_.Warn(file.entryName + ": cannot read: " + strerror(data.error) + "; skipped",
                      {file.entryName, file.diskPath, "cannot read", data.error}, KIVZIP_ERR_READ);
            ++plan_.unreadable;
            return {};
        }
        return msg_.Fail(KIVZIP_ERR_READ,
                         "cannot read " + file.diskPath + ": " + strerror(data.error),
                         {file.entryName, file.diskPath, "cannot read", data.error});
    }
    NewEntry entry;
    entry.file = &file;
    entry.verb = Verb(action);
    entry.action = ActionOf(action);
    entry.method = data.method;
    entry.text = data.text;
    // Directories and links are stored plain even when there is a password.
    entry.encrypt = !password_.empty() && !file.isDir && !file.isLink;
    entry.crc = data.crc;
    entry.size = data.size;
    // CRC and sizes are known before the header is written, so unlike a streamed entry this one
    // needs no estimated bound.
    entry.packedSize = data.data.size();
    // Points into the worker's result, which stays alive until End has returned.
    entry.sealed = data.sealed.cipher ? &data.sealed : nullptr;
    if (JobStatus s = writer.Begin(entry); !s.ok())
        return s;
    if (JobStatus s = writer.Data(data.data); !s.ok())
        return s;
    JobStatus s = writer.End(data.crc, data.size);
    // clear() alone keeps the buffer; shrinking asks for the memory back as soon as the entry is
    // written.
    data.data.clear();
    data.data.shrink_to_fit();
    return s;
}

}  // namespace

namespace {

// Keeps exceptions from reaching the host, which gets a code instead. The job lives inside the try
// block, so by the time a handler returns its code, the lock is let go and the password wiped.
int32_t RunJob(const JobRequest &request, const ZipCallbackTable &callbacks,
               const std::function<JobStatus(Job &)> &run) {
    try {
        Job job(request, callbacks);
        const int32_t status = run(job).code;
        // Files skipped as unreadable leave a job that is done but not whole.
        return status == KIVZIP_OK && job.Unreadable() ? KIVZIP_ERR_READ : status;
    } catch (const std::bad_alloc &) {
        return KIVZIP_ERR_MEMORY;
    } catch (...) {
        return KIVZIP_ERR_INTERNAL;
    }
}

}  // namespace

int32_t RunZipJob(const JobSettings &settings, const ZipCallbackTable &callbacks, int32_t count,
                  const char *archivePath, char **fileTable,
                  const std::function<void(uint64_t)> &planned) {
    try {
        JobRequest request;
        request.kind = settings.raw.delete_entries ? JobKind::Delete : JobKind::Add;
        request.options = settings.raw;
        // The three strings travel as root, include and exclude instead, so the pointers are
        // cleared and no step can read them by mistake.
        request.options.p0 = request.options.root_folder = request.options.p2 = nullptr;
        request.root = Trim(settings.root);
        request.include = SplitPatterns(settings.p0);
        request.exclude = SplitPatterns(settings.p2);
        request.splitSize = uint32_t(settings.raw.reserved104);
        request.planned = planned;
        return RunJob(request, callbacks,
                      [&](Job &job) { return job.Run(count, archivePath, fileTable); });
    } catch (const std::bad_alloc &) {
        return KIVZIP_ERR_MEMORY;
    }
}

int32_t RunExtJob(const JobRequest &request, const std::string &archivePath,
                  const std::vector<std::string> &specs) {
    // An extension job speaks through the hooks in its request, so its table holds nothing but
    // nulls; Service tests for a null callback before it calls one.
    static const ZipCallbackTable kNone{};
    return RunJob(request, kNone, [&](Job &job) { return job.Run(archivePath, specs); });
}

}  // namespace kiv::zipengine
