#include "engines/unzip/unzip_job.h"

#include <string>
#include <vector>

#include "engines/common/split_archive.h"
#include "engines/unzip/damaged_archive.h"
#include "engines/unzip/interrupted_append.h"
#include "engines/unzip/job_options.h"
#include "engines/unzip/local_header_walk.h"
#include "engines/unzip/unzip_job_p.h"

namespace kiv::unzip {

// ---- status ------------------------------------------------------------------

bool JobStatus::EndsJob(int32_t code) {
    return code == KIVUNZIP_ERR_MAJOR ||
           (code >= KIVUNZIP_ERR_MEM_INIT && code <= KIVUNZIP_ERR_MEM_DISK) ||
           code == KIVUNZIP_ERR_NOT_FOUND || code == KIVUNZIP_ERR_BAD_OPTIONS ||
           code == KIVUNZIP_ERR_DISK_FULL || code == KIVUNZIP_ERR_EOF ||
           code == KIVUNZIP_ERR_CANCELLED;
}

int JobStatus::Rank(int32_t code) {
    switch (code) {
        case KIVUNZIP_OK:
            return 0;
        case KIVUNZIP_WARNING:
            return 1;
        case KIVUNZIP_ERR_UNSUPPORTED:
            return 2;
        case KIVUNZIP_ERR_MINOR:
            return 3;
        case KIVUNZIP_ERR_BAD_PASSWORD:
            return 4;
        default:
            return 5;  // anything else is at least as bad as the worst per-entry code
    }
}

void JobStatus::Add(int32_t code) {
    if (EndsJob(value_))
        return;  // the first code that ended the job stays
    if (EndsJob(code) || Rank(code) > Rank(value_))
        value_ = code;
}

int32_t Job::Run() {
    if (!names_.valid()) {
        printer_.Print(MessageKind::Error, "error: code page " + std::to_string(s_.codePage) +
                                               " is not known on this system");
        return KIVUNZIP_ERR_BAD_OPTIONS;
    }
    kiv::engine::OpenedArchive opened;
    if (s_.hooks && s_.hooks->open)
        opened = s_.hooks->open(file_);
    else
        opened = kiv::engine::OpenSplitAware(file_, s_.archive);
    if (opened.error) {
        printer_.Print(MessageKind::Error,
                       "error: cannot open archive " + s_.archive + ": " + ErrnoText(opened.error));
        return KIVUNZIP_ERR_NOT_FOUND;
    }
    // A split archive without some of its parts: the entries in the
    // others are still given back, those touching a gap fail naming it.
    for (const std::string &missing : kiv::engine::MissingPartTexts(opened))
        printer_.Print(MessageKind::Warning, "warning: " + s_.archive + ": " + missing);
    // No table of entries is kept: each is listed or extracted as the
    // directory is walked (after a first walk has checked it whole).
    int32_t status = s_.listOnly ? List() : Extract();
    if (!opened.missing.empty() && !JobStatus::EndsJob(status)) {
        JobStatus st;
        st.Add(status);
        st.Add(KIVUNZIP_WARNING);
        status = st.value();
    }
    if (JobStatus::EndsJob(status))
        return status;
    if (filter_.hasIncludes()) {
        if (matched_ == 0)
            return KIVUNZIP_ERR_NO_MATCH;
        if (s_.listOnly)
            return status;  // a listing prints nothing but errors
        JobStatus st;
        st.Add(status);
        for (const auto &name : filter_.Unused()) {
            printer_.Print(MessageKind::Warning, "warning: no entry matches " + name);
            st.Add(KIVUNZIP_WARNING);
        }
        return st.value();
    }
    return status;
}

// Reads the directory with `begin` and `each` (see ForEachEntry); when
// the first walk fails, an archive torn by an unfinished append is read
// as it was before. A failure is printed; `begin` was not called then.
int32_t Job::ReadEntries(const std::function<bool(size_t)> &begin,
                         const std::function<void(const ArchiveEntry &, size_t)> &each) {
    bool began = false;
    size_t handed = 0;
    DirectoryStatus read = ForEachEntry(
        file_, &names_,
        [&](size_t count) {
            began = true;
            return begin(count);
        },
        [&](const ArchiveEntry &e) { each(e, handed++); });
    if (read.status && !began) {
        DirectoryResult dir;
        std::string ignored;
        const bool before = ReadAsBeforeAppend(file_, s_.archive, &names_, dir, ignored);
        if (!ignored.empty())
            printer_.Print(MessageKind::Warning, "warning: " + s_.archive + ": " + ignored);
        if (before) {
            printer_.Print(MessageKind::Warning,
                           "warning: " + s_.archive + ": " + kReadAsBeforeAppend);
            if (begin(dir.entries.size()))
                for (size_t i = 0; i < dir.entries.size(); ++i) each(dir.entries[i], i);
            return KIVUNZIP_OK;
        }
    }
    if (read.status && !began && ReadableWithoutDirectory(file_, read))
        return ReadWithoutDirectory(file_, s_.archive, read, &names_, printer_, begin, each);
    if (read.status)
        printer_.Print(MessageKind::Error, "error: " + s_.archive + ": " + read.message);
    return read.status;
}

int32_t RunJob(int32_t includeCount, char **includeNames, int32_t excludeCount, char **excludeNames,
               const UnzipOptions &o, UnzipCallbackTable *callbacks, const JobHooks *hooks) {
    std::vector<std::string> includes, excludes;
    const bool longTables = o.reserved9 == KIVUNZIP_LONG_NAME_TABLES;
    if (!ReadNames(includeCount, includeNames, longTables, includes) ||
        !ReadNames(excludeCount, excludeNames, longTables, excludes)) {
        if (callbacks && callbacks->print) {
            Printer(callbacks->print, 0).Print(MessageKind::Error, "error: invalid name table");
        }
        return KIVUNZIP_ERR_BAD_OPTIONS;
    }
    Settings s = DecodeSettings(o, hooks);
    if (s.archive.empty()) {
        if (callbacks && callbacks->print)
            Printer(callbacks->print, 0).Print(MessageKind::Error, "error: no archive named");
        return KIVUNZIP_ERR_NOT_FOUND;
    }
    NameFilter filter(std::move(includes), std::move(excludes), s.caseSensitive,
                      hooks ? hooks->chosen : nullptr);
    Job job(std::move(s), callbacks, std::move(filter));
    return job.Run();
}

}  // namespace kiv::unzip
