#pragma once
// The job object shared by the files that carry out one call of the engine:
// opening and reading the archive (unzip_job.cpp), the listing
// (job_listing.cpp), the extraction's scheduler (job_scheduler.cpp) and the
// questions to the host (job_prompts.cpp). Private to the engine.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/common/legacy_names.h"
#include "engines/common/thread_pool.h"
#include "engines/unzip/archive_reader.h"
#include "engines/unzip/entry_task.h"
#include "engines/unzip/job_hooks.h"
#include "engines/unzip/job_options.h"
#include "engines/unzip/job_prompts.h"
#include "engines/unzip/messages.h"
#include "engines/unzip/safe_fs.h"
#include "engines/unzip/unzip_job.h"

namespace kiv::unzip {

// The targets a job has written to, as 64-bit hashes in one open-addressed
// table: a set of the paths themselves would cost more than the entry table
// with millions of entries. A collision only makes the job wait for the
// entries in flight, as for a real second entry of the same name.
class TargetSet {
  public:
    // Sized for `expected` paths (it grows past them).
    void Reserve(size_t expected) {
        slots_.assign(std::max<size_t>(1024, expected / 3 * 4 + 4), 0);
        used_ = 0;
    }
    // False when the path (or one of the same hash) was inserted before.
    bool Insert(std::string_view path) {
        if (slots_.empty())
            Reserve(0);
        if (4 * (used_ + 1) > 3 * slots_.size())  // at most three quarters full
            Grow();
        return Place(slots_, std::max<uint64_t>(1, std::hash<std::string_view>{}(path)));
    }

  private:
    bool Place(std::vector<uint64_t> &slots, uint64_t h) {
        // The hash's high bits pick the slot, for a table of any size.
        size_t i = size_t((unsigned __int128)h * slots.size() >> 64);
        for (;; i = i + 1 == slots.size() ? 0 : i + 1) {
            if (slots[i] == h)
                return false;
            if (slots[i] == 0) {
                slots[i] = h;
                ++used_;
                return true;
            }
        }
    }
    void Grow() {
        std::vector<uint64_t> bigger(slots_.size() * 2, 0);
        used_ = 0;
        for (const uint64_t h : slots_)
            if (h)
                Place(bigger, h);
        slots_.swap(bigger);
    }
    std::vector<uint64_t> slots_;  // 0: empty
    size_t used_ = 0;
};

inline uint32_t Saturate32(uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

class Job {
  public:
    Job(Settings settings, UnzipCallbackTable *callbacks, NameFilter filter)
        : s_(std::move(settings)),
          cb_(callbacks ? *callbacks : UnzipCallbackTable{}),
          filter_(std::move(filter)),
          printer_(cb_.print, s_.level, s_.hooks ? &s_.hooks->messages : nullptr),
          abort_(s_.hooks && s_.hooks->abort ? *s_.hooks->abort : ownAbort_) {}

    int32_t Run();

  private:
    // unzip_job.cpp
    int32_t ReadEntries(const std::function<bool(size_t)> &begin,
                        const std::function<void(const ArchiveEntry &, size_t)> &each);

    // job_listing.cpp
    int32_t List();
    void ListEntry(const ArchiveEntry &e, size_t index);

    // job_scheduler.cpp
    void Consume(Batch batch);
    void Consume(EntryResult r);
    bool Stopped() const { return JobStatus::EndsJob(status_.value()); }
    void Post(EntryResult r);
    void Queue(Task t, size_t cost, size_t state, size_t space, bool alone);
    void Flush();
    void Drain();
    void ConsumeNext();
    int32_t Extract();
    void TakeNext();
    void TakeEntry(const Held &h);
    std::optional<EntryResult> Prepare(const Held &h, TargetSet &targets);
    size_t Strip() const { return s_.hooks ? s_.hooks->stripComponents : 0; }
    void RememberFolder(std::vector<std::string> folders, const ArchiveEntry &e);
    void RestoreFolders();

    // job_prompts.cpp
    bool SettlePassword(const ArchiveEntry &e, const std::function<bool(std::string_view)> &fits,
                        bool acceptedTried);
    void ProbeAhead(size_t index);
    std::optional<CipherProbe> TakeProbe(size_t index);
    std::optional<EntryResult> Unlock(const ArchiveEntry &e, const EntryCipher &cipher, Task &t);
    std::string FullPath(const std::string &display) const;
    bool MayReplace(const std::string &display, std::optional<EntryResult> &skip,
                    std::string *newName = nullptr);

    Settings s_;
    UnzipCallbackTable cb_;
    NameFilter filter_;
    Printer printer_;
    ArchiveFile file_;
    OutputFolder root_;
    std::deque<Held> ahead_;  // read, not yet taken
    TargetSet targets_;
    bool halted_ = false;  // the job ended: later entries are left alone
    kiv::engine::OrderedPipeline<Batch> *pipe_ = nullptr;
    std::vector<Task> batch_;
    size_t batchCost_ = 0;   // what the batch's entries hold besides decoder state
    size_t batchState_ = 0;  // the largest decoder state among them
    size_t batchSpace_ = 0;  // the largest decoder state allocated whole
    size_t batchWork_ = 0;   // the entries' whole cost, for the batch's size
    std::atomic<bool> ownAbort_{false};
    std::atomic<bool> &abort_;  // ownAbort_ or the host's (JobHooks)
    JobStatus status_;
    size_t matched_ = 0;
    bool replaceAll_ = false;
    bool replaceNone_ = false;
    bool havePassword_ = false;
    std::shared_ptr<const std::string> acceptedPassword_;
    kiv::engine::LegacyNameCodec names_{s_.codePage};
    kiv::engine::ThreadPool *pool_ = nullptr;
    std::unordered_map<size_t, std::future<CipherProbe>> probes_;  // by entry index
    size_t probedUpTo_ = 0;  // entries before this one need no probe started
    // A folder entry's mode and time, set once everything in it is written:
    // a folder without write permission made so first could take no files,
    // and each file written would move its time.
    struct FolderAttributes {
        std::vector<std::string> folders;
        uint32_t mode = OutputFolder::kKeepMode;
        int64_t mtime = -1;
    };
    std::vector<FolderAttributes> folderAttributes_;
};

}  // namespace kiv::unzip
