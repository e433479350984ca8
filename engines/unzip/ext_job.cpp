// The extension interface's jobs (extract, test) run the specified job of
// unzip_job.cpp with hooks (job_hooks.h): the archive's source, entries
// chosen by position, messages as records, a shared abort flag and a count
// of decoded bytes. Its password, replace and service callbacks take no
// context, so they reach the host's callbacks through the job this thread
// runs: the job calls them only on this thread, from inside RunJob.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engines/common/secure_wipe.h"
#include "engines/unzip/ext_archive.h"
#include "engines/unzip/job_hooks.h"
#include "engines/unzip/unzip_job.h"

namespace kiv::unzip {
namespace {

struct RunningJob {
    const HostCallbacks *host;
    ProgressTicker *ticker;
    const std::atomic<bool> *abort;
};

thread_local RunningJob *tCurrent = nullptr;

int32_t PasswordThunk(char *buffer, int32_t size, const char *, const char *entry) {
    std::string password;
    if (!tCurrent || size <= 0 || !tCurrent->host->Password(entry ? entry : "", password))
        return KIVUNZIP_PASSWORD_NONE;
    const size_t n = std::min(password.size(), size_t(size) - 1);
    std::memcpy(buffer, password.data(), n);
    buffer[n] = '\0';
    kiv::engine::SecureWipe(password);
    return KIVUNZIP_PASSWORD_GIVEN;
}

int32_t ReplaceThunk(char *path) {
    return tCurrent ? tCurrent->host->Replace(path ? path : "") : KIVUNZIP_REPLACE_NO;
}

int32_t ServiceThunk(const char *entry, uint32_t) {
    if (!tCurrent)
        return KIVUNZIP_SERVICE_CONTINUE;
    tCurrent->ticker->SetEntry(entry ? entry : "");
    return tCurrent->abort->load(std::memory_order_relaxed) ? KIVUNZIP_SERVICE_CANCEL
                                                            : KIVUNZIP_SERVICE_CONTINUE;
}

// Sets the thread's running job for the length of the call.
class CurrentJob {
  public:
    explicit CurrentJob(RunningJob *job) : saved_(tCurrent) { tCurrent = job; }
    ~CurrentJob() { tCurrent = saved_; }
    CurrentJob(const CurrentJob &) = delete;
    CurrentJob &operator=(const CurrentJob &) = delete;

  private:
    RunningJob *saved_;
};

}  // namespace

int32_t RunExtJob(KivUnzipArchive &a, const KivUnzipJob &job, const HostCallbacks &host) {
    if (job.kind != KIVUNZIP_JOB_EXTRACT && job.kind != KIVUNZIP_JOB_TEST)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    std::vector<bool> chosen;
    uint64_t total = 0;
    if (job.count > 0) {
        if (!job.entries)
            return KIVUNZIP_ERR_BAD_OPTIONS;
        chosen.assign(a.entries.size(), false);
        for (uint64_t i = 0; i < job.count; ++i) {
            const uint64_t at = job.entries[i];
            if (at >= a.entries.size())
                return KIVUNZIP_ERR_BAD_OPTIONS;
            if (!chosen[at] && !a.entries[at].isFolder)
                total += a.entries[at].uncompressedSize;
            chosen[at] = true;
        }
    } else {
        for (const ArchiveEntry &e : a.entries)
            if (!e.isFolder)
                total += e.uncompressedSize;
    }

    std::atomic<bool> abort{false};
    std::atomic<uint64_t> produced{0};
    JobHooks hooks;
    hooks.open = [&a](kiv::engine::ArchiveFile &file) { return a.OpenCopy(file); };
    hooks.chosen = job.count > 0 ? &chosen : nullptr;
    hooks.messages = [&host](const Message &m) { host.Message(m); };
    hooks.abort = &abort;
    hooks.produced = &produced;
    hooks.stripComponents = job.strip_components;
    hooks.restoreFolderTimes = (job.flags & KIVUNZIP_JOB_FOLDER_TIMES) != 0;
    if (host.CanRename())
        hooks.replace = [&host](const std::string &path, std::string &newName) {
            return host.ReplaceAs(path, newName);
        };

    UnzipOptions o{};
    o.test_only = job.kind == KIVUNZIP_JOB_TEST;
    o.use_folder_names = !(job.flags & KIVUNZIP_JOB_FLAT);
    o.overwrite_existing = (job.flags & KIVUNZIP_JOB_OVERWRITE) != 0;
    o.prompt_to_overwrite = (job.flags & KIVUNZIP_JOB_ASK) != 0;
    o.extract_only_newer = (job.flags & KIVUNZIP_JOB_ONLY_NEWER) != 0;
    o.name_code_page = a.names.codePage();
    std::string archiveName = a.name;
    std::string folder = job.folder ? job.folder : "";
    o.archive_path = archiveName.data();
    o.extract_folder = folder.data();
    if (!o.test_only && folder.empty())
        return KIVUNZIP_ERR_BAD_OPTIONS;  // never the process's current folder

    UnzipCallbackTable callbacks{};
    callbacks.password = PasswordThunk;
    callbacks.replace = ReplaceThunk;
    callbacks.service = ServiceThunk;

    ProgressTicker ticker(host, produced, total, abort);
    RunningJob running{&host, &ticker, &abort};
    int32_t status;
    {
        CurrentJob current(&running);
        status = RunJob(0, nullptr, 0, nullptr, o, &callbacks, &hooks);
    }
    if (ticker.Stop())
        return KIVUNZIP_ERR_CANCELLED;
    return status;
}

}  // namespace kiv::unzip
