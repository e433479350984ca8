#include "engines/zip/zip_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engines/common/cp437.h"
#include "engines/common/crc32.h"
#include "engines/common/dos_time.h"
#include "engines/common/fd.h"
#include "engines/common/percent.h"
#include "engines/common/secure_wipe.h"
#include "engines/common/thread_pool.h"
#include "engines/common/wildcard.h"
#include "engines/common/winzip_aes.h"
#include "engines/common/zip_crypto.h"
#include "engines/common/zip_format.h"
#include "engines/zip/archive_lock.h"
#include "engines/zip/archive_output.h"
#include "engines/zip/entry_data.h"
#include "engines/zip/existing_archive.h"
#include "engines/zip/extra_fields.h"
#include "engines/zip/file_scan.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
using kiv::engine::SecureWipe;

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

// Files up to this size are read and compressed whole on a worker; larger
// ones go through zlib in chunks.
constexpr uint64_t kWholeFileLimit = 16u << 20;
constexpr size_t kChunkSize = 1u << 20;
constexpr size_t kDictionarySize = 32u << 10;
constexpr size_t kWholeFileBudget = 96u << 20;
constexpr char kTempMarker[] = ".kzt";

struct JobFailure {
    int status;
};

std::string Trim(const std::string &text) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos)
        return "";
    size_t e = text.find_last_not_of(' ');
    return text.substr(b, e - b + 1);
}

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

// ".NAME.kzt" + pid + "-" + random: a temporary file next to the archive. The
// pid lets a later job see that the writer is gone.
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
        long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        bool gone =
            pid <= 0 || pid == long(getpid()) || (kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        if (gone)
            unlinkat(dirfd(dir.get()), name.c_str(), 0);
    }
}

struct Message {
    const ZipCallbackTable &cb;
    bool quiet;
    void Piece(const std::string &text) const {
        if (!cb.print || text.empty())
            return;
        std::string copy = text;  // the callback takes a mutable text
        cb.print(copy.data(), uint32_t(copy.size()));
    }
    void Progress(const std::string &text) const {
        if (!quiet)
            Piece(text);
    }
    void Line(const std::string &text) const {
        if (!quiet)
            Piece(text + "\n");
    }
    void Error(const std::string &text) const { Piece("error: " + text + "\n"); }
};

enum class Action { CopyOld, Add, Replace, Delete };

struct PlanItem {
    Action action = Action::CopyOld;
    size_t oldIndex = SIZE_MAX;   // CopyOld, Replace, Delete
    size_t fileIndex = SIZE_MAX;  // Add, Replace
};

struct CentralRecord {
    zf::CentralHeader header;
    std::string name, extra, comment;
    uint64_t size = 0, csize = 0, offset = 0;
};

bool NeedsUtf8Flag(const std::string &name) {
    return !kiv::engine::IsAscii(name) && kiv::engine::IsValidUtf8(name);
}

// The share of size that packing saved, 0 to 100 (an entry that grew saved 0).
int Percent(uint64_t size, uint64_t csize) {
    const int64_t saved = kiv::RoundedPercent(__int128{size} - csize, size);
    return saved < 0 ? 0 : (saved > 100 ? 100 : int(saved));
}

// Appends the central header of one entry, with a ZIP64 extra for the values
// that need it.
void AppendCentral(std::string &cd, CentralRecord r) {
    bool bigU = r.size >= zf::kZip64Marker32;
    bool bigC = r.csize >= zf::kZip64Marker32;
    bool bigO = r.offset >= zf::kZip64Marker32;
    std::string extra = RemoveExtra(r.extra, zf::kExtraZip64);
    r.header.uncompressedSize = bigU ? zf::kZip64Marker32 : uint32_t(r.size);
    r.header.compressedSize = bigC ? zf::kZip64Marker32 : uint32_t(r.csize);
    r.header.localHeaderOffset = bigO ? zf::kZip64Marker32 : uint32_t(r.offset);
    if (bigU || bigC || bigO) {
        zf::Zip64Values v{r.size, r.csize, r.offset, 0};
        std::string z64;
        zf::AppendExtra(z64, zf::kExtraZip64, zf::MakeZip64Data(v, bigU, bigC, bigO));
        extra = z64 + extra;
        if (r.header.versionNeeded < zf::kVersionZip64)
            r.header.versionNeeded = zf::kVersionZip64;
    }
    r.header.AppendTo(cd, r.name, FitExtra(extra), r.comment);
}

// The key strength of the AES entries written.
constexpr kiv::engine::AesStrength kWriteAesStrength = kiv::engine::AesStrength::Aes256;
constexpr uint16_t kVersionAes = 51;

// Enciphers a compressed file on the worker that made it: key derivation
// costs as much as compressing a small file, so it must not wait for the
// caller's thread.
void SealAes(WholeFileResult &r, const std::string &password) {
    kiv::engine::AesEntryWriter writer(kWriteAesStrength, password);
    if (!writer.ok())
        return;  // no salt: the caller fails the job
    r.aesHeader = writer.header();
    writer.Encrypt(reinterpret_cast<uint8_t *>(r.data.data()), r.data.size());
    r.aesMac = writer.Finish();
}

// Marks an entry's headers as WinZip AES around `method`.
void MarkAes(zf::LocalHeader &lh, zf::CentralHeader &ch, std::string &localExtra,
             std::string &centralExtra, uint16_t method) {
    lh.method = ch.method = zf::kMethodAes;
    lh.flags = ch.flags = uint16_t(lh.flags | zf::kFlagEncrypted);
    lh.versionNeeded = ch.versionNeeded = std::max<uint16_t>(lh.versionNeeded, kVersionAes);
    // AE-2: no CRC, so that small files do not give their content away.
    lh.crc32 = ch.crc32 = 0;
    const std::string field =
        kiv::engine::MakeAesFieldData({kiv::engine::kAesVersion2, kWriteAesStrength, method});
    zf::AppendExtra(localExtra, kiv::engine::kAesExtraId, field);
    zf::AppendExtra(centralExtra, kiv::engine::kAesExtraId, field);
}

class Job {
  public:
    Job(const JobSettings &settings, const ZipCallbackTable &callbacks)
        : s_(settings.raw),
          settings_(settings),
          cb_(callbacks),
          msg_{callbacks, settings.raw.quiet != 0} {}

    ~Job() {
        SecureWipe(password_);
        tempFd_.Reset();
        if (!tempPath_.empty())
            unlink(tempPath_.c_str());
    }

    int Run(int32_t count, const char *archivePath, char **table);

  private:
    void ReadSpecs(int32_t count, char **table);
    void LockArchive();
    void OpenOldArchive();
    void PlanDelete();
    void PlanAdd();
    void AskPassword();
    void AskComment();
    void Write();
    void BeginOutput();
    void WriteItems();
    void WriteNewFile(const FoundFile &file, Action action, WholeFileResult *whole);
    void WriteLargeFile(const FoundFile &file, Action action);
    void WriteEntry(const FoundFile &file, Action action, const WholeFileResult &data);
    void CopyOldEntry(const OldEntry &entry);
    void WriteCentralAndEnd();
    void Commit();
    void CheckOutput();
    [[noreturn]] void Fail(int status, const std::string &text) {
        if (!text.empty())
            msg_.Error(text);
        throw JobFailure{status};
    }
    bool Service(const std::string &name, uint64_t size) {
        if (!cb_.service)
            return false;
        uint32_t sz = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
        return cb_.service(name.c_str(), sz) == KIVZIP_SERVICE_CANCEL;
    }
    std::string Verb(Action action) const {
        if (action == Action::Delete)
            return "deleting: ";
        if (action == Action::Replace)
            return s_.freshen ? "freshening: " : "updating: ";
        return "adding: ";
    }
    void EntryHeaderFields(const FoundFile &file, zf::LocalHeader &lh, zf::CentralHeader &ch,
                           std::string &localExtra, std::string &centralExtra) const;
    void Rollback();

    ArchiveLock lock_;  // first member: let go of last, after the temporary file is gone
    const ZipOptions &s_;
    const JobSettings &settings_;
    const ZipCallbackTable &cb_;
    Message msg_;

    int level_ = 6;
    LineEnds lineEnds_ = LineEnds::Keep;
    std::vector<std::string> specs_;
    std::string archivePath_;
    std::string folder_, base_;

    bool haveOld_ = false;
    struct stat oldStat_ {};
    kiv::engine::ArchiveFile archive_;  // the old archive, when there is one
    OldArchive old_;

    std::vector<FoundFile> files_;
    std::vector<PlanItem> plan_;
    size_t changes_ = 0;
    bool anyNewData_ = false;

    std::string password_;
    bool aes_ = false;  // password_ goes into WinZip AES, not the traditional cipher
    std::optional<std::string> newComment_;

    bool inPlace_ = false;
    std::string savedTail_;  // the old central directory and end, for a roll-back
    std::string tempPath_;
    kiv::engine::Fd tempFd_;
    int outFd_ = -1;
    std::unique_ptr<ArchiveOutput> out_;
    std::vector<CentralRecord> central_;
    uint64_t totalIn_ = 0, totalOut_ = 0;
    size_t written_ = 0;
};

int Job::Run(int32_t count, const char *archivePath, char **table) {
    if (!archivePath || !*archivePath)
        Fail(KIVZIP_ERR_BAD_OPTIONS, "no archive name");
    archivePath_ = archivePath;
    // An archive reached through a link is updated where it really is, so the
    // rename below replaces the archive and not the link.
    struct stat ls {};
    if (lstat(archivePath_.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
        std::unique_ptr<char, void (*)(void *)> real(realpath(archivePath_.c_str(), nullptr), free);
        if (real)
            archivePath_ = real.get();
    }
    if (s_.level == 0)
        level_ = 6;
    else if (s_.level >= '0' && s_.level <= '9')
        level_ = s_.level - '0';
    else
        Fail(KIVZIP_ERR_BAD_OPTIONS, "invalid compression level");
    if (s_.crlf_to_lf && s_.lf_to_crlf)
        Fail(KIVZIP_ERR_BAD_OPTIONS, "conflicting line-end options");
    if (s_.recurse < 0 || s_.recurse > 2)
        Fail(KIVZIP_ERR_BAD_OPTIONS, "invalid recursion mode");
    lineEnds_ =
        s_.crlf_to_lf ? LineEnds::CrlfToLf : (s_.lf_to_crlf ? LineEnds::LfToCrlf : LineEnds::Keep);
    ReadSpecs(count, table);
    folder_ = FolderOf(archivePath_);
    base_ = BaseOf(archivePath_);
    LockArchive();
    RemoveStaleTempFiles(folder_, base_);
    OpenOldArchive();
    if (s_.delete_entries)
        PlanDelete();
    else
        PlanAdd();
    if (changes_ == 0 && !s_.comment)
        return KIVZIP_OK;  // everything is up to date
    AskPassword();
    AskComment();
    if (changes_ == 0 && !newComment_)
        return KIVZIP_OK;
    Write();
    if (s_.verbose) {
        msg_.Line("total: " + std::to_string(written_) + " entries written, " +
                  std::to_string(totalIn_) + " bytes in, " + std::to_string(totalOut_) +
                  " bytes out, " + std::to_string(Percent(totalIn_, totalOut_)) + "% saved");
    }
    return KIVZIP_OK;
}

void Job::ReadSpecs(int32_t count, char **table) {
    if (count < 0 || count >= KIVZIP_MAX_SPECS)
        Fail(KIVZIP_ERR_BAD_OPTIONS, "too many file specifications");
    if (count > 0 && !table)
        Fail(KIVZIP_ERR_BAD_OPTIONS, "no file table");
    for (int32_t i = 0; i < count; ++i) {
        if (!table[i])
            Fail(KIVZIP_ERR_BAD_OPTIONS, "file table has an empty slot");
        std::string spec = table[i];
        if (!spec.empty())
            specs_.push_back(std::move(spec));
    }
}

// Waits for other jobs on the archive to end; see archive_lock.h.
void Job::LockArchive() {
    ArchiveLock::Wait wait;
    wait.seconds = LockWaitSeconds();
    wait.started = [&] { msg_.Line("waiting: " + archivePath_ + " is in use by another job"); };
    wait.cancelled = [&] { return Service(archivePath_, 0); };
    std::string error;
    switch (lock_.Acquire(folder_, base_, wait, error)) {
        case ArchiveLock::Outcome::Locked:
            return;
        case ArchiveLock::Outcome::Unlocked:
            if (!error.empty())
                msg_.Line("warning: " + error + "; jobs on it at the same time are not kept apart");
            return;
        case ArchiveLock::Outcome::Cancelled:
            msg_.Line("cancelled");
            throw JobFailure{KIVZIP_ERR_CANCELLED};
        case ArchiveLock::Outcome::TimedOut:
        case ArchiveLock::Outcome::Failed:
            break;
    }
    Fail(KIVZIP_ERR_OPEN, error);
}

void Job::OpenOldArchive() {
    if (stat(archivePath_.c_str(), &oldStat_) != 0) {
        if (errno != ENOENT)
            Fail(KIVZIP_ERR_OPEN, "cannot open " + archivePath_ + ": " + strerror(errno));
        return;
    }
    if (!S_ISREG(oldStat_.st_mode))
        Fail(KIVZIP_ERR_OPEN, archivePath_ + " is not a file");
    kiv::engine::Fd fd(
        open(archivePath_.c_str(), (s_.allow_append ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!fd.valid() && s_.allow_append)
        fd = kiv::engine::Fd(open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        Fail(KIVZIP_ERR_OPEN, "cannot open " + archivePath_ + ": " + strerror(errno));
    archive_.Adopt(std::move(fd), uint64_t(oldStat_.st_size));
    haveOld_ = true;
    if (oldStat_.st_size == 0)
        return;  // an empty file is taken as an empty archive
    const kiv::engine::CoreStatus read = ReadOldArchive(archive_, old_);
    if (!read.ok())
        Fail(StatusOf(read.code), archivePath_ + ": " + read.text);
}

void Job::PlanDelete() {
    if (!haveOld_)
        Fail(KIVZIP_ERR_OPEN, "cannot open " + archivePath_ + ": no such archive");
    kiv::engine::WildcardOptions wo;
    wo.starCrossesSlash = true;
    wo.starDotStarMatchesAll = true;
    for (size_t i = 0; i < old_.entries.size(); ++i) {
        std::string name = old_.entries[i].name;
        if (!(old_.entries[i].header.flags & zf::kFlagUtf8) && !kiv::engine::IsAscii(name))
            name = kiv::engine::Cp437ToUtf8(name);
        bool hit = false;
        for (const std::string &spec : specs_)
            hit = hit || kiv::engine::WildcardMatch(spec, name, wo) ||
                  kiv::engine::WildcardMatch(EntryNameFor(spec), name, wo);
        plan_.push_back({hit ? Action::Delete : Action::CopyOld, i, SIZE_MAX});
        if (hit)
            ++changes_;
    }
    if (changes_ == 0 && !s_.comment)
        Fail(KIVZIP_ERR_NOTHING_TO_DO, "nothing to delete");
}

void Job::PlanAdd() {
    ScanOptions so;
    so.root = Trim(settings_.root);
    so.recurse = s_.recurse;
    so.hidden = s_.system_hidden != 0;
    so.dirEntries = s_.no_dir_entries == 0;
    so.junkFolders = s_.junk_folders != 0;
    std::string tempPrefix = TempPrefix(base_);
    std::string lockName = LockFileName(base_);
    bool haveOld = haveOld_;
    struct stat oldStat = oldStat_;
    auto excluded = [&](const std::string &path, const struct stat &st) {
        if (haveOld && st.st_dev == oldStat.st_dev && st.st_ino == oldStat.st_ino)
            return true;
        std::string name = BaseOf(path);
        return name.compare(0, tempPrefix.size(), tempPrefix) == 0 || name == lockName;
    };
    ScanResult scan = ScanSpecifications(specs_, so, excluded);
    if (!scan.unmatched.empty()) {
        for (const std::string &spec : scan.unmatched) msg_.Error("name not matched: " + spec);
        throw JobFailure{KIVZIP_ERR_FILE_MISSING};
    }
    if (!scan.duplicate.empty())
        Fail(KIVZIP_ERR_BAD_OPTIONS, "two files would be stored as " + scan.duplicate);
    files_ = std::move(scan.files);

    std::map<std::string, size_t> oldByName;
    for (size_t i = 0; i < old_.entries.size(); ++i) oldByName.emplace(old_.entries[i].name, i);
    std::vector<PlanItem> replacement(old_.entries.size());
    std::vector<bool> replaced(old_.entries.size(), false);
    std::vector<PlanItem> additions;
    size_t matched = 0;
    for (size_t f = 0; f < files_.size(); ++f) {
        const FoundFile &file = files_[f];
        auto it = oldByName.find(file.entryName);
        if (it == oldByName.end() && file.isDir)  // a folder may be stored without its slash
            it = oldByName.find(file.entryName.substr(0, file.entryName.size() - 1));
        bool exists = it != oldByName.end();
        if (s_.freshen && !exists)
            continue;
        ++matched;
        if (exists) {
            if (file.isDir || replaced[it->second])
                continue;
            if (s_.update || s_.freshen) {
                const OldEntry &e = old_.entries[it->second];
                int64_t mtime = int64_t(file.st.st_mtime);
                // Without an extended timestamp the entry's time has two-second steps.
                if (!zf::FindExtra(e.extra, zf::kExtraExtendedTime))
                    mtime &= ~int64_t(1);
                if (mtime <= e.modified)
                    continue;
            }
            replaced[it->second] = true;
            replacement[it->second] = {Action::Replace, it->second, f};
            ++changes_;
        } else {
            additions.push_back({Action::Add, SIZE_MAX, f});
            ++changes_;
        }
    }
    if (matched == 0 && !(s_.comment && haveOld_ && specs_.empty()))
        Fail(KIVZIP_ERR_NOTHING_TO_DO, "nothing to do");
    for (size_t i = 0; i < old_.entries.size(); ++i)
        plan_.push_back(replaced[i] ? replacement[i] : PlanItem{Action::CopyOld, i, SIZE_MAX});
    for (const PlanItem &item : additions) plan_.push_back(item);
    for (const PlanItem &item : plan_)
        if ((item.action == Action::Add || item.action == Action::Replace) &&
            !files_[item.fileIndex].isDir)
            anyNewData_ = true;
}

void Job::AskPassword() {
    if (!s_.encrypt || !anyNewData_)
        return;
    if (!cb_.password)
        Fail(KIVZIP_ERR_BAD_OPTIONS, "encryption needs a password callback");
    char buffer[KIVZIP_PASSWORD_BUFFER];
    std::string first;
    for (int round = 0; round < 2; ++round) {
        std::memset(buffer, 0, sizeof buffer);
        int16_t rc = cb_.password(
            buffer, int32_t(sizeof buffer),
            round == 0 ? "Enter password: " : "Verify password: ", archivePath_.c_str());
        buffer[sizeof buffer - 1] = '\0';
        std::string answer(buffer, strnlen(buffer, sizeof buffer));
        SecureWipe(buffer, sizeof buffer);
        if (rc != KIVZIP_TEXT_GIVEN) {
            SecureWipe(first);
            SecureWipe(answer);
            Fail(KIVZIP_ERR_CANCELLED, "");
        }
        if (round == 0) {
            first.swap(answer);
            if (first.empty())
                Fail(KIVZIP_ERR_BAD_OPTIONS, "empty password");
        } else {
            bool same = answer == first;
            SecureWipe(answer);
            if (!same) {
                SecureWipe(first);
                Fail(KIVZIP_ERR_BAD_OPTIONS, "password verification failed");
            }
        }
    }
    password_.swap(first);
    aes_ = s_.encrypt == KIVZIP_ENCRYPT_AES256;
}

void Job::AskComment() {
    if (!s_.comment || !cb_.comment)
        return;
    std::vector<char> buffer(KIVZIP_COMMENT_BUFFER, '\0');
    std::memcpy(buffer.data(), old_.comment.data(), old_.comment.size());
    int16_t rc = cb_.comment(buffer.data());
    if (rc != KIVZIP_TEXT_GIVEN)
        return;
    size_t len = strnlen(buffer.data(), buffer.size());
    if (len >= buffer.size() || len > zf::kMaxCommentSize)
        Fail(KIVZIP_ERR_COMMENT, "comment too long");
    std::string comment(buffer.data(), len);
    if (comment != old_.comment) {
        newComment_ = comment;
    }
}

void Job::Write() {
    // Appending in place is worth it only when every old entry stays where it is.
    inPlace_ = s_.allow_append && haveOld_ && oldStat_.st_size > 0 && !s_.delete_entries;
    for (const PlanItem &item : plan_)
        if (item.action != Action::CopyOld && item.action != Action::Add)
            inPlace_ = false;
    if (inPlace_ && (fcntl(archive_.fd(), F_GETFL) & O_ACCMODE) != O_RDWR)
        inPlace_ = false;
    BeginOutput();
    try {
        WriteItems();
        WriteCentralAndEnd();
        Commit();
    } catch (...) {
        Rollback();
        throw;
    }
}

void Job::BeginOutput() {
    if (inPlace_) {
        uint64_t start = old_.centralStart;
        savedTail_.resize(size_t(old_.fileSize - start));
        size_t got = 0;
        while (got < savedTail_.size()) {
            ssize_t n = pread(archive_.fd(), savedTail_.data() + got, savedTail_.size() - got,
                              off_t(start + got));
            if (n <= 0)
                Fail(KIVZIP_ERR_DAMAGED, "cannot read " + archivePath_);
            got += size_t(n);
        }
        outFd_ = archive_.fd();
        out_ = std::make_unique<ArchiveOutput>(outFd_, start);
        return;
    }
    std::string prefix = folder_ + "/" + TempPrefix(base_) + std::to_string(getpid()) + "-";
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && !tempFd_.valid(); ++attempt) {
        uint8_t random[6];
        if (!kiv::engine::FillRandom(random, sizeof random))
            for (auto &b : random) b = uint8_t(std::rand());
        std::string name = prefix;
        for (uint8_t b : random) name += kDigits[b % 36];
        tempFd_ = kiv::engine::Fd(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (tempFd_.valid())
            tempPath_ = name;
        else if (errno != EEXIST)
            break;
    }
    if (!tempFd_.valid()) {
        int err = errno;
        Fail(haveOld_ ? KIVZIP_ERR_TEMP_FILE : KIVZIP_ERR_OPEN,
             "cannot create a file in " + folder_ + ": " + strerror(err));
    }
    outFd_ = tempFd_.get();
    out_ = std::make_unique<ArchiveOutput>(outFd_, 0);
    // Bytes in front of the first entry (a self-extractor stub) stay.
    if (haveOld_ && old_.dataStart > 0 && !old_.entries.empty()) {
        std::vector<char> buf(1 << 20);
        uint64_t pos = 0;
        while (pos < old_.dataStart) {
            size_t want = size_t(std::min<uint64_t>(buf.size(), old_.dataStart - pos));
            ssize_t n = pread(archive_.fd(), buf.data(), want, off_t(pos));
            if (n <= 0)
                Fail(KIVZIP_ERR_DAMAGED, "cannot read " + archivePath_);
            out_->Write(buf.data(), size_t(n));
            pos += uint64_t(n);
        }
    }
}

void Job::CheckOutput() {
    if (out_ && out_->error()) {
        int err = out_->error();
        Fail(KIVZIP_ERR_WRITE, "cannot write " + archivePath_ + ": " + strerror(err));
    }
}

void Job::WriteItems() {
    const std::shared_ptr<const std::string> aesPassword =
        aes_ ? kiv::engine::ShareSecret(password_) : nullptr;
    kiv::engine::ThreadPool pool(kiv::engine::ThreadPool::DefaultWorkers());
    struct Work {
        std::shared_ptr<WholeFileResult> whole;  // null: not compressed ahead
    };
    kiv::engine::OrderedPipeline<Work> pipe(pool, kWholeFileBudget);
    auto consume = [&](size_t index, Work work) {
        const PlanItem &item = plan_[index];
        switch (item.action) {
            case Action::CopyOld:
                if (!inPlace_)
                    CopyOldEntry(old_.entries[item.oldIndex]);
                else {
                    const OldEntry &e = old_.entries[item.oldIndex];
                    CentralRecord r{e.header,           e.name,           e.extra,      e.comment,
                                    e.uncompressedSize, e.compressedSize, e.localOffset};
                    central_.push_back(std::move(r));
                }
                break;
            case Action::Delete:
                msg_.Progress(Verb(Action::Delete) + old_.entries[item.oldIndex].name);
                msg_.Progress("\n");
                break;
            case Action::Add:
            case Action::Replace:
                WriteNewFile(files_[item.fileIndex], item.action, work.whole.get());
                break;
        }
        CheckOutput();
    };
    size_t next = 0;  // the next plan item to consume
    std::vector<size_t> submitted;
    try {
        for (size_t i = 0; i < plan_.size(); ++i) {
            const PlanItem &item = plan_[i];
            Work work;
            size_t cost = 0;
            std::function<Work()> task = [] { return Work{}; };
            if (item.action == Action::Add || item.action == Action::Replace) {
                const FoundFile &file = files_[item.fileIndex];
                if (Service(file.entryName, uint64_t(file.st.st_size))) {
                    msg_.Line("cancelled");
                    throw JobFailure{KIVZIP_ERR_CANCELLED};
                }
                uint64_t size = uint64_t(file.st.st_size);
                if (!file.isDir && size <= kWholeFileLimit) {
                    cost = size_t(size) * 2 + 4096;
                    std::string path = file.diskPath;
                    int level = level_;
                    LineEnds le = lineEnds_;
                    task = [path, size, level, le, aesPassword] {
                        auto r = std::make_shared<WholeFileResult>(
                            CompressWholeFile(path, size, level, le));
                        if (aesPassword && !r->error)
                            SealAes(*r, *aesPassword);
                        return Work{std::move(r)};
                    };
                }
            }
            while (!pipe.CanSubmit(cost)) {
                consume(next, pipe.Next());
                ++next;
            }
            pipe.Submit(cost, std::move(task));
        }
        while (!pipe.Empty()) {
            consume(next, pipe.Next());
            ++next;
        }
    } catch (...) {
        pipe.Drain();
        throw;
    }
}

void Job::EntryHeaderFields(const FoundFile &file, zf::LocalHeader &lh, zf::CentralHeader &ch,
                            std::string &localExtra, std::string &centralExtra) const {
    kiv::engine::DosDateTime dos = kiv::engine::DosFromUnix(int64_t(file.st.st_mtime));
    uint16_t flags = NeedsUtf8Flag(file.entryName) ? zf::kFlagUtf8 : 0;
    lh.flags = ch.flags = flags;
    lh.dosDate = ch.dosDate = dos.date;
    lh.dosTime = ch.dosTime = dos.time;
    zf::ExtendedTime times;
    times.modified = int64_t(file.st.st_mtime);
    times.accessed = int64_t(file.st.st_atime);
    // The field holds signed 32-bit seconds; times outside it are left out.
    auto fits = [](int64_t t) { return t >= INT32_MIN && t <= INT32_MAX; };
    if (fits(*times.modified) && fits(*times.accessed)) {
        zf::AppendExtra(localExtra, zf::kExtraExtendedTime, zf::MakeExtendedTimeData(times, false));
        zf::AppendExtra(centralExtra, zf::kExtraExtendedTime,
                        zf::MakeExtendedTimeData(times, true));
    }
    uint32_t mode = uint32_t(file.st.st_mode) & 07777;
    mode |= file.isDir ? zf::kUnixDirectory : zf::kUnixRegular;
    ch.externalAttributes = zf::ExternalAttributesFor(mode, file.isDir);
    ch.versionMadeBy = zf::kVersionMadeByUnix;
}

void Job::WriteNewFile(const FoundFile &file, Action action, WholeFileResult *whole) {
    if (file.isDir) {
        WholeFileResult empty;
        WriteEntry(file, action, empty);
        return;
    }
    if (!whole) {
        WriteLargeFile(file, action);
        return;
    }
    if (whole->error) {
        if (whole->vanished) {
            msg_.Line("warning: " + file.entryName + " vanished before it could be read; skipped");
            return;
        }
        Fail(KIVZIP_ERR_READ, "cannot read " + file.diskPath + ": " + strerror(whole->error));
    }
    WriteEntry(file, action, *whole);
    whole->data.clear();
    whole->data.shrink_to_fit();
}

void Job::WriteEntry(const FoundFile &file, Action action, const WholeFileResult &data) {
    zf::LocalHeader lh;
    zf::CentralHeader ch;
    std::string localExtra, centralExtra;
    EntryHeaderFields(file, lh, ch, localExtra, centralExtra);
    bool encrypt = !password_.empty() && !file.isDir;
    const bool aes = encrypt && aes_;
    const uint64_t overhead = !encrypt ? 0
                              : aes    ? kiv::engine::AesOverhead(kWriteAesStrength)
                                       : kiv::engine::kCryptHeaderSize;
    uint64_t csize = data.data.size() + overhead;
    lh.method = ch.method = data.method;
    lh.crc32 = ch.crc32 = data.crc;
    if (aes) {
        if (data.aesHeader.empty())
            Fail(KIVZIP_ERR_INTERNAL, "no random bytes for the encryption salt");
        MarkAes(lh, ch, localExtra, centralExtra, data.method);
    } else if (encrypt) {
        lh.flags = ch.flags = uint16_t(lh.flags | zf::kFlagEncrypted);
    }
    ch.internalAttributes = data.text ? zf::kInternalAttrText : 0;
    bool zip64 = data.size >= zf::kZip64Marker32 || csize >= zf::kZip64Marker32;
    if (zip64) {
        lh.versionNeeded = ch.versionNeeded = zf::kVersionZip64;
        lh.uncompressedSize = lh.compressedSize = zf::kZip64Marker32;
        zf::Zip64Values v{data.size, csize, 0, 0};
        std::string z;
        zf::AppendExtra(z, zf::kExtraZip64, zf::MakeZip64Data(v, true, true, false));
        localExtra = z + localExtra;
    } else {
        lh.uncompressedSize = uint32_t(data.size);
        lh.compressedSize = uint32_t(csize);
    }
    uint64_t offset = out_->position();
    std::string header;
    lh.AppendTo(header, file.entryName, localExtra);
    msg_.Progress(Verb(action) + file.entryName);
    out_->Write(header);
    if (aes) {
        out_->Write(data.aesHeader);
        out_->Write(data.data);
        out_->Write(data.aesMac.data(), data.aesMac.size());
    } else if (encrypt) {
        kiv::engine::ZipCryptoKeys keys(password_);
        uint8_t random[kiv::engine::kCryptHeaderSize - 1];
        if (!kiv::engine::FillRandom(random, sizeof random))
            Fail(KIVZIP_ERR_INTERNAL, "no random bytes for the encryption header");
        uint8_t eh[kiv::engine::kCryptHeaderSize];
        keys.MakeHeader(eh, kiv::engine::CryptCheckByte(lh.flags, data.crc, lh.dosTime), random);
        out_->Write(eh, sizeof eh);
        std::string block;
        for (size_t pos = 0; pos < data.data.size(); pos += kChunkSize) {
            block.assign(data.data, pos, kChunkSize);
            keys.Encrypt(reinterpret_cast<uint8_t *>(block.data()), block.size());
            out_->Write(block);
        }
    } else {
        out_->Write(data.data);
    }
    if (file.isDir)
        msg_.Progress(" (stored 0%)");
    else if (data.method == zf::kMethodDeflated)
        msg_.Progress(" (deflated " + std::to_string(Percent(data.size, data.data.size())) + "%)");
    else
        msg_.Progress(" (stored 0%)");
    msg_.Progress("\n");
    CentralRecord r{ch, file.entryName, centralExtra, "", data.size, csize, offset};
    central_.push_back(std::move(r));
    totalIn_ += data.size;
    totalOut_ += csize;
    ++written_;
}

void Job::WriteLargeFile(const FoundFile &file, Action action) {
    kiv::engine::Fd input(open(file.diskPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
        if (errno == ENOENT) {
            msg_.Line("warning: " + file.entryName + " vanished before it could be read; skipped");
            return;
        }
        Fail(KIVZIP_ERR_READ, "cannot read " + file.diskPath + ": " + strerror(errno));
    }
    uint64_t limit =
        uint64_t(file.st.st_size);  // the size when scanned: a growing file is cut there
    uint64_t consumed = 0;
    auto readChunk = [&](std::string &raw) {
        raw.resize(size_t(std::min<uint64_t>(kChunkSize, limit - consumed)));
        size_t got = 0;
        while (got < raw.size()) {
            ssize_t n = read(input.get(), raw.data() + got, raw.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Fail(KIVZIP_ERR_READ, "cannot read " + file.diskPath + ": " + strerror(errno));
            if (n == 0) {
                limit = consumed + got;  // the file shrank
                break;
            }
            got += size_t(n);
        }
        raw.resize(got);
        consumed += got;
    };

    std::string raw, pending;
    readChunk(raw);
    bool text = LooksLikeText(reinterpret_cast<const uint8_t *>(raw.data()), raw.size());
    LineEnds le = text ? lineEnds_ : LineEnds::Keep;
    LineEndConverter converter(le);
    auto convert = [&](std::string &chunk, bool last) {
        if (le == LineEnds::Keep)
            return;
        std::string converted;
        converter.Convert(reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), converted);
        if (last)
            converter.Finish(converted);
        chunk.swap(converted);
    };

    bool encrypt = !password_.empty();
    const bool aes = encrypt && aes_;
    zf::LocalHeader lh;
    zf::CentralHeader ch;
    std::string localExtra, centralExtra;
    EntryHeaderFields(file, lh, ch, localExtra, centralExtra);
    uint16_t method = level_ == 0 ? zf::kMethodStored : zf::kMethodDeflated;
    lh.method = ch.method = method;
    if (aes) {
        // AES needs no CRC up front: the sizes are patched in as without
        // encryption.
        MarkAes(lh, ch, localExtra, centralExtra, method);
    } else if (encrypt) {
        // The CRC is not known before the data is written: the header checks the
        // time instead, and the sizes follow in a data descriptor.
        lh.flags = ch.flags = uint16_t(lh.flags | zf::kFlagEncrypted | zf::kFlagDataDescriptor);
    }
    ch.internalAttributes = text ? zf::kInternalAttrText : 0;
    uint64_t bound = limit * (le == LineEnds::LfToCrlf ? 2 : 1);
    bound += bound / 1000 + (1u << 20);
    bool zip64 = bound >= zf::kZip64Marker32;
    size_t zip64At = 0;
    if (zip64) {
        lh.versionNeeded = ch.versionNeeded = zf::kVersionZip64;
        lh.uncompressedSize = lh.compressedSize = zf::kZip64Marker32;
        std::string z;
        zf::AppendExtra(z, zf::kExtraZip64, zf::MakeZip64Data({0, 0, 0, 0}, true, true, false));
        localExtra = z + localExtra;
        zip64At = zf::kLocalHeaderSize + file.entryName.size() + zf::kExtraHeaderSize;
    }
    uint64_t offset = out_->position();
    std::string header;
    lh.AppendTo(header, file.entryName, localExtra);
    msg_.Progress(Verb(action) + file.entryName);
    out_->Write(header);

    std::optional<kiv::engine::ZipCryptoKeys> keys;
    std::optional<kiv::engine::AesEntryWriter> aesWriter;
    uint64_t csize = 0;
    if (aes) {
        aesWriter.emplace(kWriteAesStrength, password_);
        if (!aesWriter->ok())
            Fail(KIVZIP_ERR_INTERNAL, "no random bytes for the encryption salt");
        out_->Write(aesWriter->header().data(), aesWriter->header().size());
        csize += aesWriter->header().size();
    } else if (encrypt) {
        keys.emplace(password_);
        uint8_t random[kiv::engine::kCryptHeaderSize - 1];
        if (!kiv::engine::FillRandom(random, sizeof random))
            Fail(KIVZIP_ERR_INTERNAL, "no random bytes for the encryption header");
        uint8_t eh[kiv::engine::kCryptHeaderSize];
        keys->MakeHeader(eh, kiv::engine::CryptCheckByte(lh.flags, 0, lh.dosTime), random);
        out_->Write(eh, sizeof eh);
        csize += sizeof eh;
    }
    auto emit = [&](std::string &bytes) {
        if (keys)
            keys->Encrypt(reinterpret_cast<uint8_t *>(bytes.data()), bytes.size());
        if (aesWriter)
            aesWriter->Encrypt(reinterpret_cast<uint8_t *>(bytes.data()), bytes.size());
        out_->Write(bytes);
        csize += bytes.size();
        CheckOutput();
    };

    uint32_t crc = 0;
    uint64_t size = 0;
    if (method == zf::kMethodStored) {
        for (;;) {
            bool last = consumed >= limit;
            convert(raw, last);
            crc = kiv::engine::Crc32(crc, raw.data(), raw.size());
            size += raw.size();
            emit(raw);
            if (last)
                break;
            readChunk(raw);
        }
    } else {
        struct Chunk {
            uint32_t crc;
            uint64_t size;
            std::string data;
        };
        kiv::engine::ThreadPool pool(kiv::engine::ThreadPool::DefaultWorkers());
        unsigned workers = std::max(1u, pool.workers());
        size_t budget = std::min<size_t>(48, workers * 3) * kChunkSize * 2;
        kiv::engine::OrderedPipeline<Chunk> pipe(pool, budget);
        auto take = [&] {
            Chunk c = pipe.Next();
            crc = uint32_t(crc32_combine64(crc, c.crc, z_off64_t(c.size)));
            size += c.size;
            emit(c.data);
        };
        std::string dictionary;
        try {
            for (;;) {
                bool last = consumed >= limit;
                if (!last)
                    readChunk(pending);
                last = pending.empty();
                convert(raw, last);
                auto input = std::make_shared<std::string>(std::move(raw));
                auto dict = std::make_shared<std::string>(dictionary);
                if (input->size() >= kDictionarySize)
                    dictionary.assign(*input, input->size() - kDictionarySize, kDictionarySize);
                else
                    dictionary =
                        (dictionary + *input)
                            .substr((dictionary.size() + input->size() > kDictionarySize)
                                        ? dictionary.size() + input->size() - kDictionarySize
                                        : 0);
                int level = level_;
                size_t cost = input->size() * 2 + kDictionarySize;
                while (!pipe.CanSubmit(cost)) take();
                pipe.Submit(cost, [input, dict, level, last] {
                    Chunk c;
                    c.size = input->size();
                    c.crc = kiv::engine::Crc32(0, input->data(), input->size());
                    c.data =
                        DeflateChunk(reinterpret_cast<const uint8_t *>(dict->data()), dict->size(),
                                     reinterpret_cast<const uint8_t *>(input->data()),
                                     input->size(), level, last);
                    return c;
                });
                if (last)
                    break;
                raw.swap(pending);
                pending.clear();
            }
            while (!pipe.Empty()) take();
        } catch (...) {
            pipe.Drain();
            throw;
        }
    }

    if (aesWriter) {
        const auto mac = aesWriter->Finish();
        out_->Write(mac.data(), mac.size());
        csize += mac.size();
    }
    if (encrypt && !aes) {
        std::string dd;
        zf::Put32(dd, zf::kDataDescriptorSig);
        zf::Put32(dd, crc);
        if (zip64) {
            zf::Put64(dd, csize);
            zf::Put64(dd, size);
        } else {
            zf::Put32(dd, uint32_t(csize));
            zf::Put32(dd, uint32_t(size));
        }
        out_->Write(dd);
    } else {
        // Patch the sizes and CRC into the local header written above.
        std::string patch;
        zf::Put32(patch, aes ? 0 : crc);
        zf::Put32(patch, zip64 ? zf::kZip64Marker32 : uint32_t(csize));
        zf::Put32(patch, zip64 ? zf::kZip64Marker32 : uint32_t(size));
        out_->WriteAt(offset + zf::offsets::local::kCrc32, patch.data(), patch.size());
        if (zip64) {
            std::string sizes;
            zf::Put64(sizes, size);
            zf::Put64(sizes, csize);
            out_->WriteAt(offset + zip64At, sizes.data(), sizes.size());
        }
    }
    CheckOutput();
    ch.crc32 = aes ? 0 : crc;
    if (!zip64 && (size >= zf::kZip64Marker32 || csize >= zf::kZip64Marker32))
        Fail(KIVZIP_ERR_INTERNAL, file.entryName + " grew beyond its expected size");
    uint64_t plain = csize - (aes       ? kiv::engine::AesOverhead(kWriteAesStrength)
                              : encrypt ? kiv::engine::kCryptHeaderSize
                                        : 0);
    if (method == zf::kMethodDeflated)
        msg_.Progress(" (deflated " + std::to_string(Percent(size, plain)) + "%)");
    else
        msg_.Progress(" (stored 0%)");
    msg_.Progress("\n");
    CentralRecord r{ch, file.entryName, centralExtra, "", size, csize, offset};
    central_.push_back(std::move(r));
    totalIn_ += size;
    totalOut_ += csize;
    ++written_;
}

void Job::CopyOldEntry(const OldEntry &entry) {
    uint64_t offset = out_->position();
    std::vector<char> buf(1 << 20);
    uint64_t pos = entry.localOffset;
    while (pos < entry.spanEnd) {
        size_t want = size_t(std::min<uint64_t>(buf.size(), entry.spanEnd - pos));
        ssize_t n = pread(archive_.fd(), buf.data(), want, off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(KIVZIP_ERR_DAMAGED, "cannot read " + archivePath_);
        out_->Write(buf.data(), size_t(n));
        pos += uint64_t(n);
        CheckOutput();
    }
    CentralRecord r{entry.header,           entry.name,           entry.extra, entry.comment,
                    entry.uncompressedSize, entry.compressedSize, offset};
    central_.push_back(std::move(r));
}

void Job::WriteCentralAndEnd() {
    uint64_t cdStart = out_->position();
    std::string cd;
    for (const CentralRecord &r : central_) {
        AppendCentral(cd, r);
        if (cd.size() >= (1u << 20)) {
            out_->Write(cd);
            cd.clear();
            CheckOutput();
        }
    }
    out_->Write(cd);
    uint64_t cdEnd = out_->position();
    uint64_t cdSize = cdEnd - cdStart;
    uint64_t entries = central_.size();
    std::string tail;
    if (entries >= zf::kZip64Marker16 || cdSize >= zf::kZip64Marker32 ||
        cdStart >= zf::kZip64Marker32) {
        zf::Zip64EndRecord z;
        z.entriesOnDisk = z.entriesTotal = entries;
        z.centralDirSize = cdSize;
        z.centralDirOffset = cdStart;
        z.AppendTo(tail);
        zf::Zip64Locator loc;
        loc.endRecordOffset = cdEnd;
        loc.AppendTo(tail);
    }
    zf::EndRecord end;
    end.entriesOnDisk = end.entriesTotal =
        entries >= zf::kZip64Marker16 ? zf::kZip64Marker16 : uint16_t(entries);
    end.centralDirSize = cdSize >= zf::kZip64Marker32 ? zf::kZip64Marker32 : uint32_t(cdSize);
    end.centralDirOffset = cdStart >= zf::kZip64Marker32 ? zf::kZip64Marker32 : uint32_t(cdStart);
    const std::string &comment = newComment_ ? *newComment_ : old_.comment;
    end.commentLength = uint16_t(comment.size());
    end.AppendTo(tail, comment);
    out_->Write(tail);
    out_->Flush();
    CheckOutput();
}

void Job::Commit() {
    if (inPlace_) {
        if (ftruncate(outFd_, off_t(out_->position())) != 0)
            Fail(KIVZIP_ERR_WRITE, "cannot write " + archivePath_ + ": " + strerror(errno));
        savedTail_.clear();
        return;
    }
    mode_t mode = haveOld_ ? (oldStat_.st_mode & 07777) : 0;
    if (!haveOld_) {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(tempFd_.get(), mode) != 0) { /* the archive keeps the temporary file's mode */
    }
    if (close(tempFd_.Release()) != 0)
        Fail(KIVZIP_ERR_WRITE, "cannot write " + archivePath_ + ": " + strerror(errno));
    if (rename(tempPath_.c_str(), archivePath_.c_str()) != 0)
        Fail(KIVZIP_ERR_WRITE, "cannot replace " + archivePath_ + ": " + strerror(errno));
    tempPath_.clear();
}

// Puts an archive changed in place back to its old length and central directory.
void Job::Rollback() {
    if (!inPlace_ || savedTail_.empty())
        return;
    if (out_)
        out_.reset();
    size_t done = 0;
    while (done < savedTail_.size()) {
        ssize_t n = pwrite(archive_.fd(), savedTail_.data() + done, savedTail_.size() - done,
                           off_t(old_.centralStart + done));
        if (n <= 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (ftruncate(archive_.fd(), off_t(old_.fileSize)) != 0) { /* nothing more can be done */
    }
}

}  // namespace

int32_t RunZipJob(const JobSettings &settings, const ZipCallbackTable &callbacks, int32_t count,
                  const char *archivePath, char **fileTable) {
    try {
        Job job(settings, callbacks);
        return job.Run(count, archivePath, fileTable);
    } catch (const JobFailure &failure) {
        return failure.status;
    } catch (const std::bad_alloc &) {
        return KIVZIP_ERR_MEMORY;
    } catch (...) {
        return KIVZIP_ERR_INTERNAL;
    }
}

}  // namespace kiv::zipengine
