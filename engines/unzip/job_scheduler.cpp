// The extraction's scheduler: entries taken in directory order on the
// caller's thread, decided there (target, existing file, password), and
// handed to the workers in batches within a memory budget; results are
// consumed in order, so every callback and message keeps archive order.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "engines/common/zip_format.h"
#include "engines/unzip/entry_decoder.h"
#include "engines/unzip/indexed_inflate.h"
#include "engines/unzip/unzip_job_p.h"

namespace kiv::unzip {
namespace zf = kiv::zipfmt;

namespace {

// Memory that the entries in flight may hold together: whole entries
// (packed and unpacked), stream buffers, and each decoder's state as far as
// its content goes into it. Address space that the decoders' states take
// together, each whole as its data's header declares it (DecoderMemory,
// engines/common/decoders): a gigabyte (the largest window allowed, or four
// PPMd heaps of 256 MiB), a quarter of an address-space limit (ulimit -v)
// when one is set. Work that does not fit either waits for work in flight
// to finish; an entry larger than all of it (a 1 GiB Zstandard window under
// a limit) runs alone, with nothing else in flight. The decoders' own limits
// bound one entry: windows and dictionaries above them are refused, not
// charged.
constexpr size_t kInFlightBudget = 192u << 20;
constexpr size_t kInFlightSpace = size_t(1) << 30;

size_t SpaceBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return size_t(std::min<uint64_t>(kInFlightSpace, limit.rlim_cur / 4));
    return kInFlightSpace;
}
// A group of small entries handed to a worker at once.
constexpr size_t kBatchEntries = 32;
// A batch goes on past kBatchEntries while its entries share one folder, up
// to this many: files created in one folder take the folder's lock in turn,
// so workers that each fill a folder of their own do not queue on one lock.
constexpr size_t kFolderBatchEntries = 1024;
constexpr size_t kMinEntryCost = 8u << 10;
constexpr size_t kBatchBytes = 8u << 20;

// Entries read ahead of the one being taken: room for the probes of every
// worker (the pool has at most 16).
constexpr size_t kLookAhead = kProbesPerWorker * 16;

// New names a host may give one entry whose target exists, before the
// entry is kept out (a host that answers with taken names forever).
constexpr int kMaxRenames = 16;

// A method as users and bug reports need it: its name and its number.
std::string MethodLabel(uint16_t method) {
    return std::string(zf::MethodName(method)) + " (" + std::to_string(method) + ")";
}

}  // namespace

void Job::Consume(Batch batch) {
    for (auto &r : batch) Consume(std::move(r));
}

void Job::Consume(EntryResult r) {
    if (!r.dropped)
        for (const auto &m : r.messages) printer_.Print(m);
    status_.Add(r.status);
}

// Hands a finished result over in order: straight away when nothing is in
// flight, else behind the entries before it.
void Job::Post(EntryResult r) {
    Flush();
    if (pipe_->Empty()) {
        Consume(std::move(r));
    } else {
        pipe_->Submit(0, [r = std::move(r)]() mutable { return Batch{std::move(r)}; });
    }
}

// Small entries travel to the workers in groups, so that thousands of
// tiny files do not cost a hand-over each.
// `state` is the part of `cost` that is the decoder's own state (as far as
// the content goes into it), `space` that state as it is allocated, whole.
// A batch's entries run one after the other on one worker, so in flight it
// holds the state of its largest entry only: counting every entry's made
// the budget stall the caller with most workers idle (zstd entries,
// 256 KiB of state each, on all cores). The batch's size still counts the
// whole cost, which grows with the decoder's work (the part of a window,
// block or model that the content fills); never the state allocated whole,
// which a header declares (a gigabyte window for 33 KB of data).
void Job::Queue(Task t, size_t cost, size_t state, size_t space, bool alone) {
    if (batch_.size() >= kBatchEntries && batch_.back().target.folders != t.target.folders)
        Flush();
    batch_.push_back(std::move(t));
    // Each entry in flight holds its task, result and messages too: with
    // no floor, millions of tiny entries would all be in flight at once.
    batchCost_ += std::max(cost - std::min(cost, state), kMinEntryCost);
    batchState_ = std::max(batchState_, state);
    batchSpace_ = std::max(batchSpace_, space);
    batchWork_ += std::max(cost, kMinEntryCost);
    if (alone || batch_.size() >= kFolderBatchEntries || batchWork_ >= kBatchBytes)
        Flush();
}

void Job::Flush() {
    if (batch_.empty())
        return;
    const size_t cost = batchCost_ + batchState_, space = batchSpace_;
    batchCost_ = batchState_ = batchSpace_ = batchWork_ = 0;
    while (!pipe_->CanSubmit(cost, space)) {
        ConsumeNext();
        if (Stopped()) {
            batch_.clear();
            return;
        }
    }
    std::vector<Task> tasks;
    tasks.swap(batch_);
    pipe_->Submit(cost, space, [tasks = std::move(tasks), abort = &abort_]() mutable {
        Batch results;
        results.reserve(tasks.size());
        BatchCache cache;
        for (Task &t : tasks) results.push_back(RunGuarded(t, *abort, &cache));
        return results;
    });
}

void Job::Drain() {
    Flush();
    while (!pipe_->Empty()) ConsumeNext();
}

// Takes the oldest batch in flight; a batch that could not even hold its
// results (out of memory) ends the job.
void Job::ConsumeNext() {
    try {
        Consume(pipe_->Next());
    } catch (...) {
        status_.Add(KIVUNZIP_ERR_MEM_DISK);
    }
}

int32_t Job::Extract() {
    const bool writing = !s_.testOnly;
    kiv::engine::ThreadPool pool(kiv::engine::ThreadPool::DefaultWorkers());
    kiv::engine::OrderedPipeline<Batch> pipe(pool, kInFlightBudget, SpaceBudget());
    pipe_ = &pipe;
    pool_ = &pool;
    int32_t refused = KIVUNZIP_OK;
    auto begin = [&](size_t count) {
        if (writing) {
            const int err = root_.Open(s_.folder);
            if (err) {
                printer_.Print(MessageKind::Error, "error: cannot open extraction folder " +
                                                       s_.folder + ": " + ErrnoText(err));
                refused = KIVUNZIP_ERR_BAD_OPTIONS;
                return false;
            }
            targets_.Reserve(count);
        }
        return true;
    };
    // Entries wait in a short queue, so that the costly keys of entries
    // ahead (AES) can be derived on the workers meanwhile.
    auto each = [&](const ArchiveEntry &e, size_t index) {
        ahead_.push_back(std::make_shared<const HeldEntry>(e, index));
        if (ahead_.size() > kLookAhead)
            TakeNext();
    };
    const int32_t read = ReadEntries(begin, each);
    while (!ahead_.empty()) TakeNext();
    Drain();
    for (auto &probe : probes_) probe.second.wait();
    probes_.clear();
    pipe_ = nullptr;
    pool_ = nullptr;
    if (writing)
        RestoreFolders();
    if (refused)
        return refused;
    status_.Add(read);  // the second walk may fail after entries were done
    return status_.value();
}

void Job::RememberFolder(std::vector<std::string> folders, const ArchiveEntry &e) {
    FolderAttributes a;
    // A folder entry with no permission bits at all (a type alone) keeps
    // the folder as it was made rather than locking its owner out.
    if ((e.unixMode() & 07777) != 0)
        a.mode = root_.RestoredMode(e.unixMode());
    if (s_.hooks && s_.hooks->restoreFolderTimes)
        a.mtime = e.UnixTime();
    if (a.mode == OutputFolder::kKeepMode && a.mtime < 0)
        return;
    a.folders = std::move(folders);
    folderAttributes_.push_back(std::move(a));
}

// Deepest first, so that a parent left without search permission cannot
// keep a folder below it from being reached. Each folder is opened below the
// root without following links, as its files were.
void Job::RestoreFolders() {
    std::stable_sort(folderAttributes_.begin(), folderAttributes_.end(),
                     [](const FolderAttributes &a, const FolderAttributes &b) {
                         return a.folders.size() > b.folders.size();
                     });
    for (const FolderAttributes &a : folderAttributes_) {
        int err = 0;
        const Fd folder = root_.OpenFolder(a.folders, false, err);
        if (!folder.valid())
            continue;  // removed or replaced meanwhile: nothing of ours to set
        if (a.mtime >= 0) {
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = time_t(a.mtime);
            times[1].tv_nsec = 0;
            futimens(folder.get(), times);
        }
        if (a.mode != OutputFolder::kKeepMode)
            fchmod(folder.get(), mode_t(a.mode));
    }
    folderAttributes_.clear();
}

void Job::TakeNext() {
    Held h = std::move(ahead_.front());
    ahead_.pop_front();
    TakeEntry(h);
}

// One entry, in directory order, on the caller's thread.
void Job::TakeEntry(const Held &h) {
    const ArchiveEntry &e = h->entry;
    if (halted_ || Stopped() || abort_.load(std::memory_order_relaxed)) {
        halted_ = true;
        return;
    }
    if (!filter_.Chosen(e.name, h->index))
        return;
    ++matched_;
    if (e.isFolder) {
        if (!s_.testOnly && s_.useFolders) {
            TargetPath t = MakeTargetPath(e.name, true, true, s_.spaceToUnderscore, Strip());
            int err = 0;
            if (t.folders.empty())
                return;
            if (!root_.OpenFolder(t.folders, true, err).valid())
                Post(FailedErrno({}, t.Display(), "cannot create folder", err));
            else
                RememberFolder(std::move(t.folders), e);
        }
        return;
    }
    if (cb_.service) {
        std::string name(e.name);
        if (cb_.service(name.c_str(), Saturate32(e.uncompressedSize)) == KIVUNZIP_SERVICE_CANCEL) {
            Drain();
            status_.Add(KIVUNZIP_ERR_CANCELLED);
            halted_ = true;
            return;
        }
    }
    std::optional<EntryResult> ready = Prepare(h, targets_);
    if (ready)
        Post(std::move(*ready));
}

// Everything the caller's thread decides for one file entry. Returns a
// finished result (skipped, refused) or submits the work and returns none.
std::optional<EntryResult> Job::Prepare(const Held &h, TargetSet &targets) {
    const ArchiveEntry &e = h->entry;
    Task t;
    t.file = &file_;
    t.held = h;
    t.entry = &e;
    t.root = &root_;
    t.abort = &abort_;
    t.produced = s_.hooks ? s_.hooks->produced : nullptr;
    t.test = s_.testOnly;
    t.convertLineEnds = s_.convertLineEnds && (e.internalAttributes & zf::kInternalAttrText);
    if (t.test) {
        t.display = e.name;
    } else {
        t.target = MakeTargetPath(e.name, false, s_.useFolders, s_.spaceToUnderscore, Strip());
        if (t.target.strippedAway)
            return std::nullopt;  // wholly inside the components stripped
        if (t.target.neutralised)
            t.before.push_back({MessageKind::Warning,
                                "warning: " + std::string(e.name) + ": unsafe path parts removed",
                                std::string(e.name), "unsafe path parts removed"});
        if (t.target.name.empty())
            return Skipped(std::move(t.before), std::string(e.name), "no usable name",
                           KIVUNZIP_WARNING, MessageKind::Warning);
        t.display = t.target.Display();
    }

    auto skipWith = [&](const std::string &why, int32_t status, MessageKind kind) {
        return Skipped(std::move(t.before), t.display, why, status, kind);
    };
    // Method 99 without a field this reader knows is a cipher it lacks.
    if (e.method == zf::kMethodAes && !e.aes)
        return skipWith("unsupported method " + MethodLabel(e.method), KIVUNZIP_ERR_UNSUPPORTED,
                        MessageKind::Error);
    if (!IsSupportedMethod(e.contentMethod()))
        return skipWith("unsupported method " + MethodLabel(e.contentMethod()),
                        KIVUNZIP_ERR_UNSUPPORTED, MessageKind::Error);
    if ((e.flags & zf::kFlagMaskedHeader) ||
        ((e.flags & zf::kFlagStrongEncryption) && !e.encrypted()))
        return skipWith("unsupported strong encryption", KIVUNZIP_ERR_UNSUPPORTED,
                        MessageKind::Error);

    // A host may answer an existing file with a new name, which may exist
    // too: asked again, a few times.
    for (int renamed = 0; !t.test; ++renamed) {
        // A second entry for the same target waits for the first.
        if (!targets.Insert(t.display))
            Drain();
        if (Stopped())
            return std::nullopt;
        const ExistingTarget existing = StatTarget(root_.fd(), t.display);
        if (!existing.exists)
            break;
        if (existing.isFolder)
            return Failed(After(t.before), t.display, "a folder of that name exists",
                          KIVUNZIP_ERR_MINOR);
        if (s_.onlyNewer && existing.mtime >= e.UnixTime())
            return skipWith("not newer", KIVUNZIP_OK, MessageKind::Info);
        std::optional<EntryResult> skip;
        std::string newName;
        if (MayReplace(t.display, skip, renamed < kMaxRenames ? &newName : nullptr)) {
            t.replace = true;
            break;
        }
        if (skip) {
            skip->messages.insert(skip->messages.begin(), t.before.begin(), t.before.end());
            if (!t.before.empty())
                skip->status = KIVUNZIP_WARNING;
            return skip;
        }
        if (!IsPlainFileName(newName))
            return Failed(After(t.before), t.display,
                          "the new name \"" + newName + "\" is no file name", KIVUNZIP_ERR_MINOR);
        t.target.name = newName;
        t.display = t.target.Display();
    }

    t.dataSize = e.compressedSize;
    // Passwords are settled here, on the caller's thread.
    if (const EntryCipher *cipher = CipherOf(e))
        if (auto failed = Unlock(e, *cipher, t))
            return failed;

    if (!t.test && e.isSymlink()) {
        // A link changes what later paths lead to: everything before it
        // is finished first and it is made here, so that entries behind
        // it find it in place whatever the workers' timing.
        Drain();
        if (Stopped())
            return std::nullopt;
        EntryResult r = RunTask(t);
        if (JobStatus::EndsJob(r.status))
            abort_.store(true, std::memory_order_relaxed);
        return r;
    }

    if (!e.chunkIndex.empty() && !t.cipher && !t.convertLineEnds &&
        ParallelInflatePays(pool_->workers())) {
        // An entry with a chunk index spreads its pieces over every
        // worker: what is in flight finishes first, and the entry's own
        // memory stays bounded by its decoder alone.
        Drain();
        if (Stopped())
            return std::nullopt;
        t.pool = pool_;
        return RunGuarded(t, abort_);
    }

    // A decoder's state is what its data's header declares (a Zstandard
    // window, an LZMA dictionary, a PPMd heap), up to a gigabyte for a few
    // bytes of data: read here, so that the budget counts what the decoder
    // will really allocate. The local header is read here then too, once.
    kiv::engine::DataHead head;
    if (DecoderStateInData(e)) {
        if (!t.located) {
            std::string error, disagreement;
            if (!LocateEntryData(file_, e, t.dataOffset, error, &disagreement))
                return Failed(After(t.before), t.display, error, KIVUNZIP_ERR_MINOR);
            if (!disagreement.empty())
                t.before.push_back(LocalHeaderWarning(t.display, disagreement));
            t.located = true;
        }
        head = ReadDataHead(file_, t.dataOffset, t.dataSize, t.cipher.get());
    }
    Queue(std::move(t), DecodeMemoryCost(e, head), DecoderStateCost(e, head),
          DecoderSpaceCost(e, head), IsStreamed(e));
    return std::nullopt;
}

}  // namespace kiv::unzip
