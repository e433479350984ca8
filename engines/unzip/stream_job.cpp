// The jobs of a stream archive (stream_reader.h): list, test or extract the
// rest of the stream in one pass, each chosen entry decoded as its data
// passes. An extracted file is written under a temporary name and gets its
// own only once the walk found the entry whole and its checks passed, as
// the content is provisional until then. Paths are made safe as for any
// archive (target_path.h, safe_fs.h); what a stream does not record (Unix
// modes, symbolic links) is not restored: files get the process's modes.
#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/common/dos_time.h"
#include "engines/unzip/entry_task.h"
#include "engines/unzip/ext_archive.h"
#include "engines/unzip/safe_fs.h"
#include "engines/unzip/stream_decode.h"
#include "engines/unzip/stream_reader.h"
#include "engines/unzip/target_path.h"
#include "engines/unzip/unzip_job.h"

namespace kiv::unzip {

namespace {

// The same as the file's jobs: a few new names for one existing file.
constexpr int kMaxRenames = 16;
constexpr std::chrono::milliseconds kTick{100};

class StreamJob {
  public:
    StreamJob(KivUnzipArchive &a, const KivUnzipJob &job, const HostCallbacks &host)
        : a_(a), s_(*a.stream), job_(job), host_(host) {}

    int32_t Run();

  private:
    // Progress on this thread, at most every tick: the stream's total is
    // not known (0). False when the host cancelled.
    bool Report(bool last = false);
    void Say(MessageKind kind, const std::string &entry, const std::string &reason, int32_t status,
             int err = 0) {
        const std::string verb = kind == MessageKind::Error     ? "error: "
                                 : kind == MessageKind::Warning ? "warning: "
                                                                : "";
        host_.Message({kind, verb + entry + ": " + reason, entry, reason, err, status});
        status_.Add(status);
    }
    bool Chosen(std::string_view name);
    void Entry();
    void Test(const ArchiveEntry &e);
    void Extract(const ArchiveEntry &e);
    // Decides about an existing target: true to write (replacing when
    // `replace`), false when the entry is left alone (said so).
    bool Settle(TargetPath &target, std::string &display, const ArchiveEntry &e, bool &replace);
    StreamUnlock Unlocker(const std::string &entry) {
        return [this, entry](const EntryCipher &cipher, const CipherData &data, int32_t &status,
                             std::string &error) {
            return UnlockStreamEntry(a_, entry, cipher, data, host_, status, error);
        };
    }
    // Passes the entry's data through the decoder and checks it: 0 or the
    // failure (said so), ECANCELED-like statuses end the job.
    int32_t Decode(const std::string &display, ContentSink *out);

    KivUnzipArchive &a_;
    StreamState &s_;
    const KivUnzipJob &job_;
    const HostCallbacks &host_;
    JobStatus status_;
    std::unordered_map<std::string, bool> wanted_;  // the chosen paths, met or not
    OutputFolder root_;
    std::atomic<bool> abort_{false};
    std::atomic<uint64_t> produced_{0};
    std::chrono::steady_clock::time_point lastReport_{};
    std::string current_;
    bool replaceAll_ = false, replaceNone_ = false;
    kiv::engine::DosTimeConverter times_;
};

bool StreamJob::Report(bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastReport_ < kTick)
        return !abort_.load(std::memory_order_relaxed);
    lastReport_ = now;
    if (!host_.Progress(produced_.load(std::memory_order_relaxed), 0, current_))
        abort_.store(true, std::memory_order_relaxed);
    return !abort_.load(std::memory_order_relaxed);
}

bool StreamJob::Chosen(std::string_view name) {
    if (job_.count == 0)
        return true;
    const auto it = wanted_.find(std::string(name));
    if (it == wanted_.end())
        return false;
    it->second = true;
    return true;
}

int32_t StreamJob::Run() {
    if (job_.kind != KIVUNZIP_JOB_EXTRACT && job_.kind != KIVUNZIP_JOB_TEST &&
        job_.kind != KIVUNZIP_JOB_LIST)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    if (job_.count > 0 && (job_.entries || !job_.paths))
        return KIVUNZIP_ERR_BAD_OPTIONS;  // positions ahead of the walk are not known
    for (uint64_t i = 0; i < job_.count; ++i) wanted_.emplace(job_.paths[i], false);
    if (job_.kind == KIVUNZIP_JOB_EXTRACT) {
        const std::string folder = job_.folder ? job_.folder : "";
        if (folder.empty())
            return KIVUNZIP_ERR_BAD_OPTIONS;  // never the process's current folder
        if (const int err = root_.Open(folder)) {
            Say(MessageKind::Error, folder, "cannot create the folder: " + ErrnoText(err),
                KIVUNZIP_ERR_MINOR, err);
            return status_.value();
        }
    }
    std::unique_lock<std::mutex> hold(s_.busy, std::try_to_lock);
    if (!hold.owns_lock())
        return KIVUNZIP_ERR_BAD_OPTIONS;
    if ((s_.over && !s_.pending) || s_.broken) {
        if (job_.kind == KIVUNZIP_JOB_LIST && !s_.broken)
            return s_.endStatus;  // the table is whole already
        return StreamGone(a_, host_);
    }
    while (!JobStatus::EndsJob(status_.value())) {
        if (!s_.pending && !NextStreamEntry(a_, host_)) {
            if (s_.endStatus != KIVUNZIP_ERR_CANCELLED)
                status_.Add(s_.endStatus);
            break;
        }
        if (!Report()) {
            status_.Add(KIVUNZIP_ERR_CANCELLED);
            break;
        }
        Entry();
    }
    if (abort_.load(std::memory_order_relaxed) || s_.broken ||
        s_.endStatus == KIVUNZIP_ERR_CANCELLED)
        return KIVUNZIP_ERR_CANCELLED;
    for (const auto &[path, met] : wanted_)
        if (!met)
            Say(MessageKind::Error, path, "not in the archive", KIVUNZIP_ERR_NO_MATCH);
    Report(true);
    return status_.value();
}

void StreamJob::Entry() {
    const ArchiveEntry &e = s_.walk.entry();
    if (job_.kind == KIVUNZIP_JOB_LIST || !Chosen(e.name)) {
        PassStreamEntry(a_, nullptr, host_);
        return;
    }
    current_.assign(e.name);
    if (job_.kind == KIVUNZIP_JOB_TEST)
        Test(e);
    else
        Extract(e);
}

int32_t StreamJob::Decode(const std::string &display, ContentSink *out) {
    const ArchiveEntry &e = s_.walk.entry();
    StreamEntryDecoder decoder(e, out, Unlocker(std::string(e.name)), &abort_, &produced_);
    // The walk reads on this thread: progress is reported between its reads.
    struct Ticking final : WalkDataSink {
        StreamEntryDecoder &decoder;
        StreamJob &job;
        Ticking(StreamEntryDecoder &d, StreamJob &j) : decoder(d), job(j) {}
        int Data(const uint8_t *data, size_t size) override {
            const int err = decoder.Data(data, size);
            return err ? err : job.Report() ? 0 : ECANCELED;
        }
    } ticking(decoder, *this);
    const EntryData d = PassStreamEntry(a_, &ticking, host_);
    if (s_.broken || abort_.load(std::memory_order_relaxed)) {
        status_.Add(KIVUNZIP_ERR_CANCELLED);
        return KIVUNZIP_ERR_CANCELLED;
    }
    if (!d.whole) {
        const int32_t status = d.readError ? KIVUNZIP_ERR_EOF : KIVUNZIP_ERR_MINOR;
        status_.Add(status);  // named by the walk's message
        return status;
    }
    const DecodeOutcome o = decoder.Finish(s_.walk.entry());
    if (o.status) {
        Say(MessageKind::Error, display, o.error, o.status, o.err);
        return o.status;
    }
    return KIVUNZIP_OK;
}

void StreamJob::Test(const ArchiveEntry &e) {
    const std::string name(e.name);
    if (Decode(name, nullptr) == KIVUNZIP_OK)
        host_.Message({MessageKind::Info, "testing: " + name + "  OK", name});
}

bool StreamJob::Settle(TargetPath &target, std::string &display, const ArchiveEntry &e,
                       bool &replace) {
    for (int renamed = 0;; ++renamed) {
        const ExistingTarget existing = StatTarget(root_.fd(), display);
        if (!existing.exists)
            return true;
        if (existing.isFolder) {
            Say(MessageKind::Error, display, "a folder of that name exists", KIVUNZIP_ERR_MINOR);
            return false;
        }
        if ((job_.flags & KIVUNZIP_JOB_ONLY_NEWER) && existing.mtime >= e.UnixTime(times_)) {
            host_.Message(
                {MessageKind::Info, "skipping: " + display + " (not newer)", display, "not newer"});
            return false;
        }
        int32_t answer = KIVUNZIP_REPLACE_NO;
        std::string newName;
        if ((job_.flags & KIVUNZIP_JOB_OVERWRITE) || replaceAll_) {
            answer = KIVUNZIP_REPLACE_YES;
        } else if ((job_.flags & KIVUNZIP_JOB_ASK) && !replaceNone_) {
            std::string full = job_.folder;
            if (full.back() != '/')
                full += '/';
            answer = host_.ReplaceAs(full + display, newName);
        }
        switch (answer) {
            case KIVUNZIP_REPLACE_ALL:
                replaceAll_ = true;
                [[fallthrough]];
            case KIVUNZIP_REPLACE_YES:
                replace = true;
                return true;
            case KIVUNZIP_REPLACE_NONE:
                replaceNone_ = true;
                break;
            case KIVUNZIP_REPLACE_RENAME:
                if (renamed >= kMaxRenames)
                    break;
                if (!IsPlainFileName(newName)) {
                    Say(MessageKind::Error, display,
                        "the new name \"" + newName + "\" is no file name", KIVUNZIP_ERR_MINOR);
                    return false;
                }
                target.name = newName;
                display = target.Display();
                continue;
            default:
                break;
        }
        host_.Message({MessageKind::Warning, "skipping: " + display + " (exists)", display,
                       "exists", EEXIST, KIVUNZIP_WARNING});
        status_.Add(KIVUNZIP_WARNING);
        return false;
    }
}

void StreamJob::Extract(const ArchiveEntry &e) {
    const std::string name(e.name);
    const bool useFolders = !(job_.flags & KIVUNZIP_JOB_FLAT);
    TargetPath target = MakeTargetPath(name, e.isFolder, useFolders, false, job_.strip_components);
    if (target.strippedAway) {
        PassStreamEntry(a_, nullptr, host_);  // wholly inside the components stripped
        return;
    }
    if (target.neutralised)
        Say(MessageKind::Warning, name, "unsafe path parts removed", KIVUNZIP_WARNING);
    int err = 0;
    if (e.isFolder) {
        PassStreamEntry(a_, nullptr, host_);
        if (!target.folders.empty() && useFolders &&
            !root_.OpenFolder(target.folders, true, err).valid())
            Say(MessageKind::Error, target.Display(), "cannot create folder: " + ErrnoText(err),
                KIVUNZIP_ERR_MINOR, err);
        return;
    }
    if (target.name.empty()) {
        PassStreamEntry(a_, nullptr, host_);
        Say(MessageKind::Warning, name, "no usable name", KIVUNZIP_WARNING);
        return;
    }
    std::string display = target.Display();
    bool replace = false;
    if (!Settle(target, display, e, replace)) {
        PassStreamEntry(a_, nullptr, host_);
        return;
    }
    const Fd folder = root_.OpenFolder(target.folders, true, err);
    if (!folder.valid()) {
        PassStreamEntry(a_, nullptr, host_);
        Say(MessageKind::Error, display, "cannot create its folder: " + ErrnoText(err),
            KIVUNZIP_ERR_MINOR, err);
        return;
    }
    OutputFile file;
    // The content is provisional until the entry's end: the name comes last.
    err = file.Create(folder, target.name, replace, true);
    if (err) {
        PassStreamEntry(a_, nullptr, host_);
        Say(MessageKind::Error, display,
            err == EEXIST ? "the file appeared while extracting"
                          : "cannot create: " + ErrnoText(err),
            KIVUNZIP_ERR_MINOR, err);
        return;
    }
    if (Decode(display, &file) != KIVUNZIP_OK)
        return;  // the file goes with `file`
    const ArchiveEntry &whole = s_.walk.entry();
    err = file.Commit(OutputFolder::kKeepMode, whole.UnixTime(times_));
    if (err) {
        Say(MessageKind::Error, display,
            err == EEXIST ? "the file appeared while extracting"
                          : "cannot write: " + ErrnoText(err),
            KIVUNZIP_ERR_MINOR, err);
        return;
    }
    host_.Message(
        {MessageKind::Info, DecodeVerb(whole.contentMethod()) + (": " + display), display});
}

}  // namespace

int32_t RunStreamJob(KivUnzipArchive &archive, const KivUnzipJob &job, const HostCallbacks &host) {
    return StreamJob(archive, job, host).Run();
}

}  // namespace kiv::unzip
