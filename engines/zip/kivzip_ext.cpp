// The extension interface of kivzip.dll (kivzip_ext.h): the record of a job
// is checked and turned into a JobRequest, and the job runs on the caller's
// context, with no state shared between contexts.
#include "engines/zip/kivzip_ext.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engines/common/zip_format.h"
#include "engines/zip/file_scan.h"
#include "engines/zip/job_prompts.h"
#include "engines/zip/job_request.h"
#include "engines/zip/zip_job.h"

// Holds the two flags that concurrent calls on one context share. Run claims busy with a
// compare-and-exchange, lends the job a pointer to cancel through the request's hooks, and clears
// both flags when it ends; Cancel only sets cancel, so another thread may call it while Run works.
// Because the running job holds that pointer, Destroy must wait until Run has returned.
struct ZipExtContext {
    std::atomic<bool> busy{false};
    std::atomic<bool> cancel{false};
};

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
namespace {

// The scan bits an add job may ask for (REPORT_TOTAL is the progress record).
constexpr uint32_t kScanBits = KIVZIP_SCAN_LINKS_AS_LINKS | KIVZIP_SCAN_SKIP_UNREADABLE |
                               KIVZIP_SCAN_FOLLOW_FOLDER_LINKS | KIVZIP_SCAN_FOLDER_FILES;

// The record of a version 1 host: the fields up to split_size.
constexpr size_t kFirstJobSize = offsetof(ZipExtJob, split_size);

// Reads a table of texts; false when it holds a null.
bool ReadTexts(const char *const *table, uint32_t count, std::vector<std::string> &out) {
    // A null table is fine with a count of 0. On false, out may already hold the texts before the
    // null one, so callers must drop it.
    if (count > 0 && !table)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!table[i])
            return false;
        out.emplace_back(table[i]);
    }
    return true;
}

// A name as the scan takes it: relative to the base folder. An absolute
// name inside the base folder becomes relative, so it is stored by its path
// below that folder and not by its whole path.
std::string BelowBase(const std::string &name, const std::string &base) {
    if (base.empty() || name.empty() || name[0] != '/')
        return name;
    // The added slash makes the match end at a folder border: with base "/home/a",
    // "/home/a/docs/x" becomes "docs/x", but "/home/ab/x" stays whole. Base "/" already ends in
    // one, and a second would match nothing. The comparison is purely textual; links and ".." are
    // not resolved.
    const std::string prefix = base == "/" ? base : base + "/";
    if (name == base)
        return ".";
    if (name.compare(0, prefix.size(), prefix) == 0)
        return name.substr(prefix.size());
    return name;
}

// Turns one host record into a JobRequest, the archive path and the specs, and stops at the first
// problem after reporting it through msg_. It keeps references only, so the record, the request
// and the messages must outlive it. A failed Run leaves the request half filled, and it must not
// be passed to the job.
class Translation {
  public:
    Translation(const ZipExtJob &job, JobRequest &request, const JobMessages &msg)
        : job_(job), req_(request), msg_(msg) {}

    JobStatus Run(std::string &archive, std::vector<std::string> &specs) {
        ZipOptions &o = req_.options;
        o.quiet = 1;
        o.recurse = KIVZIP_RECURSE_NONE;
        if (job_.archive)
            archive = job_.archive;
        // Only the path sink needs an archive name; with a descriptor or a write callback the name
        // may stay empty.
        switch (job_.sink) {
            case KIVZIP_SINK_PATH:
                if (archive.empty())
                    return Bad("no archive name");
                break;
            case KIVZIP_SINK_FD:
                if (job_.fd < 0)
                    return Bad("no file descriptor to write to");
                req_.stream = true;
                req_.sink.fd = job_.fd;
                break;
            case KIVZIP_SINK_CALLBACK:
                if (!job_.write)
                    return Bad("no write callback");
                req_.stream = true;
                req_.sink.write = job_.write;
                req_.sink.context = job_.context;
                break;
            default:
                return Bad("unknown sink");
        }
        // The comment is handled before the kind is looked at, so an add, delete or rename can set
        // one too, and a bad comment fails before any name is read.
        if (JobStatus s = Comment(); !s.ok())
            return s;
        req_.splitSize = job_.split_size;  // checked by the job, as the basic one's
        switch (job_.kind) {
            case KIVZIP_JOB_ADD:
                req_.kind = JobKind::Add;
                return Add(specs);
            case KIVZIP_JOB_DELETE:
                req_.kind = JobKind::Delete;
                o.delete_entries = 1;
                // The patterns flag is shared by add and delete jobs, although its name speaks
                // only of adding.
                req_.literal = (job_.flags & KIVZIP_ADD_PATTERNS) == 0;
                if (!ReadTexts(job_.names, job_.name_count, specs))
                    return Bad("a name is missing");
                if (specs.empty())
                    return Bad("no entry to delete");
                return {};
            case KIVZIP_JOB_RENAME:
                req_.kind = JobKind::Rename;
                if (!job_.rename_from || !job_.rename_to)
                    return Bad("a rename needs an old and a new name");
                req_.renameFrom = job_.rename_from;
                req_.renameTo = job_.rename_to;
                return {};
            case KIVZIP_JOB_COMMENT:
                req_.kind = JobKind::Comment;
                if (!req_.comment)
                    req_.comment = Text(job_.comment, job_.comment_length);
                o.comment = 1;
                return {};
            default:
                return Bad("unknown job");
        }
    }

  private:
    JobStatus Bad(const std::string &why) const { return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, why); }
    static std::string Text(const char *text, uint32_t length) {
        return text ? std::string(text, length) : std::string();
    }

    // A comment is checked before anything is read: one the format cannot
    // hold, or one that holds the end record's signature (readers that look
    // for the end record from the back would take the comment for it), is
    // refused.
    JobStatus Comment() {
        if (!job_.set_comment && job_.kind != KIVZIP_JOB_COMMENT)
            return {};
        // Without this check, a null text with a length of, say, 5 would make the view below read
        // past the end of the empty literal.
        if (job_.comment_length > 0 && !job_.comment)
            return Bad("no comment text");
        const std::string_view comment(job_.comment ? job_.comment : "", job_.comment_length);
        if (const std::string problem = CommentProblem(comment); !problem.empty())
            return msg_.Fail(KIVZIP_ERR_COMMENT, problem);
        // A length of 0 still sets the comment, to an empty text, which differs from leaving it
        // unset. The length is given explicitly, so NUL bytes inside the text are kept.
        req_.comment = std::string(comment);
        req_.options.comment = 1;
        return {};
    }

    // Copies names, patterns and settings into the request. The cipher is handled last because a
    // job without one returns from inside that switch; a step added after it would be skipped for
    // plain jobs.
    JobStatus Add(std::vector<std::string> &specs) {
        ZipOptions &o = req_.options;
        std::vector<std::string> names;
        if (!ReadTexts(job_.names, job_.name_count, names))
            return Bad("a name is missing");
        if (!ReadTexts(job_.include, job_.include_count, req_.include) ||
            !ReadTexts(job_.exclude, job_.exclude_count, req_.exclude))
            return Bad("a pattern is missing");
        // Trailing slashes go so that BelowBase can add exactly one: "/data//" becomes "/data".
        // The size test keeps "/" from becoming empty, which would mean no base folder.
        std::string base = job_.base_dir ? job_.base_dir : "";
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        if (!base.empty() && base[0] != '/')
            return Bad(base + ": the base folder must be an absolute path");
        for (std::string &name : names) {
            if (name.empty())
                return Bad("an empty name");
            // Absolute names are accepted without a base folder; relative ones would otherwise
            // depend on the current folder of the process.
            if (name[0] != '/' && base.empty())
                return Bad(name + ": a relative name needs a base folder");
            specs.push_back(BelowBase(name, base));
        }
        req_.root = base;
        if (job_.entry_folder && *job_.entry_folder) {
            // A folder leading out ("../x") would be changed by every reader: refused.
            const std::string folder = job_.entry_folder;
            req_.entryFolder = EntryNameFor(folder);
            // Wrapping the folder in slashes lets one search find ".." at the start, middle or
            // end: "a/.." is tested as "/a/../" and refused, while "a..b" is tested as "/a..b/"
            // and passes.
            if (req_.entryFolder.empty() || ("/" + folder + "/").find("/../") != std::string::npos)
                return Bad(folder + ": not a folder inside the archive");
        }
        req_.literal = (job_.flags & KIVZIP_ADD_PATTERNS) == 0;
        // The sense is inverted against the basic option: hidden files are included unless the
        // host asks to skip them.
        o.system_hidden = (job_.flags & KIVZIP_ADD_SKIP_HIDDEN) ? 0 : 1;
        o.no_dir_entries = (job_.flags & KIVZIP_ADD_NO_DIR_ENTRIES) ? 1 : 0;
        o.junk_folders = (job_.flags & KIVZIP_ADD_JUNK_FOLDERS) ? 1 : 0;
        o.recurse = job_.recurse;
        // REPORT_TOTAL is accepted but not passed on: a scan value of 10 (2 + 8) is stored as 2,
        // while 32 is refused as unknown.
        if (job_.scan & ~(kScanBits | KIVZIP_SCAN_REPORT_TOTAL))
            return Bad("unknown scan bits");
        o.reserved40 = int32_t(job_.scan & kScanBits);
        req_.skipMissing = (job_.scan & KIVZIP_SCAN_SKIP_UNREADABLE) != 0;
        switch (job_.mode) {
            case KIVZIP_MODE_ADD:
                break;
            case KIVZIP_MODE_UPDATE:
                o.update = 1;
                break;
            case KIVZIP_MODE_FRESHEN:
                o.freshen = 1;
                break;
            default:
                return Bad("unknown mode");
        }
        if (job_.level < 0 || job_.level > 9)
            return Bad("invalid compression level");
        // Level 0 means the default here, not storing: 0 gives '6' and 9 gives '9'. Storing is
        // chosen by the method below, which overwrites the level with '0' whatever the host sent.
        o.level = char('0' + (job_.level == 0 ? 6 : job_.level));
        switch (job_.method) {
            case KIVZIP_METHOD_DEFAULT:
            case KIVZIP_METHOD_DEFLATE:
                req_.method = zf::kMethodDeflated;
                break;
            case KIVZIP_METHOD_STORE:
                o.level = '0';
                req_.method = zf::kMethodStored;
                break;
            case KIVZIP_METHOD_BZIP2:
                req_.method = zf::kMethodBzip2;
                break;
            case KIVZIP_METHOD_LZMA:
                req_.method = zf::kMethodLzma;
                break;
            case KIVZIP_METHOD_XZ:
                req_.method = zf::kMethodXz;
                break;
            case KIVZIP_METHOD_ZSTD:
                req_.method = zf::kMethodZstd;
                break;
            default:
                return Bad("a compression method this engine does not write");
        }
        req_.sync = (job_.flags & KIVZIP_ADD_SYNC) != 0;
        switch (job_.cipher) {
            case KIVZIP_CIPHER_NONE:
                return {};
            case KIVZIP_CIPHER_TRADITIONAL:
                req_.cipher = CipherId::Traditional;
                break;
            case KIVZIP_CIPHER_AES128:
                req_.cipher = CipherId::Aes128;
                break;
            case KIVZIP_CIPHER_AES192:
                req_.cipher = CipherId::Aes192;
                break;
            case KIVZIP_CIPHER_AES256:
                req_.cipher = CipherId::Aes256;
                break;
            default:
                return Bad("unknown cipher");
        }
        // A password is looked at only when a cipher was chosen; without one it is ignored.
        if (!job_.password || !*job_.password)
            return Bad("encryption needs a password");
        // This only switches encryption on, with 1 even for the AES ciphers; which cipher is
        // wanted stands in req_.cipher.
        o.encrypt = 1;
        req_.password = job_.password;
        return {};
    }

    const ZipExtJob &job_;
    JobRequest &req_;
    const JobMessages &msg_;
};

ZipExtContext *Create() {
    // Running out of memory gives null instead of an exception crossing the C interface.
    return new (std::nothrow) ZipExtContext;
}

void Destroy(ZipExtContext *context) {
    delete context;
}

void Cancel(ZipExtContext *context) {
    // The flag is cleared when a Run ends, not when it starts, so a cancel set between two jobs
    // stays and meets the next one.
    if (context)
        context->cancel.store(true);
}

int32_t Run(ZipExtContext *context, const ZipExtJob *given) {
    if (!context)
        return KIVZIP_ERR_BAD_OPTIONS;
    bool expected = false;
    // A second Run on a busy context leaves here without touching the flags, which belong to the
    // job that holds them.
    if (!context->busy.compare_exchange_strong(expected, true))
        return KIVZIP_ERR_INTERNAL;
    int32_t status = KIVZIP_ERR_INTERNAL;
    try {
        // A record of an older host is shorter: what it lacks counts as 0.
        ZipExtJob job{};
        // The smaller size wins both ways: a short record leaves the rest of job at 0, and a
        // longer one from a newer host is cut to the fields known here. Nothing but size is read
        // before its value is checked.
        if (given && given->size >= sizeof(uint32_t))
            std::memcpy(&job, given, std::min<size_t>(given->size, sizeof job));
        JobRequest request;
        request.structured = true;
        request.hooks.context = job.context;
        request.hooks.message = job.message;
        request.hooks.progress = job.progress;
        request.hooks.cancel = &context->cancel;
        // A record too short for version 1 is refused without a message.
        if (!given || given->size < kFirstJobSize) {
            status = KIVZIP_ERR_BAD_OPTIONS;
        } else {
            const JobMessages msg(request.hooks);
            std::string archive;
            std::vector<std::string> specs;
            Translation translation(job, request, msg);
            status = translation.Run(archive, specs).code;
            if (status == KIVZIP_OK)
                status = RunExtJob(request, archive, specs);
        }
    } catch (const std::bad_alloc &) {
        status = KIVZIP_ERR_MEMORY;
    } catch (...) {
        status = KIVZIP_ERR_INTERNAL;
    }
    // cancel must be cleared before busy. Once busy is false another thread may start a job on
    // this context, and clearing cancel after that could wipe out a cancel meant for the new job.
    context->cancel.store(false);
    context->busy.store(false);
    return status;
}

// A basic job with its own records: nothing of the process's is read or
// written, so it needs no lock and may run beside others.
int32_t BasicArchive(const ZipOptions *options, const ZipCallbackTable *callbacks, int32_t count,
                     char *archivePath, char **fileTable, const ZipExtBasicHooks *hooks) {
    // Null hooks are allowed, but a given record must reach to the end of planned, or reading that
    // field would go past it.
    if (!options || !callbacks ||
        (hooks && hooks->size < offsetof(ZipExtBasicHooks, planned) + sizeof hooks->planned))
        return KIVZIP_ERR_BAD_OPTIONS;
    try {
        JobSettings settings;
        settings.Assign(*options);
        // Stays empty when the host has no planned hook. The lambda keeps the host's pointer, not
        // a copy, so the hooks record must stay valid until the job returns.
        std::function<void(uint64_t)> planned;
        if (hooks && hooks->planned)
            planned = [hooks](uint64_t entries) { hooks->planned(hooks->context, entries); };
        return RunZipJob(settings, *callbacks, count, archivePath, fileTable, planned);
    } catch (const std::bad_alloc &) {
        return KIVZIP_ERR_MEMORY;
    } catch (...) {
        return KIVZIP_ERR_INTERNAL;
    }
}

// The initializers are positional and must keep the order of the fields in ZipExtInterface.
const ZipExtInterface kInterface = {
    sizeof(ZipExtInterface), KIVZIP_EXT_VERSION, Create, Destroy, Run, Cancel, BasicArchive};

}  // namespace
}  // namespace kiv::zipengine

// Each version from 1 up to the engine's own gets the same table; 0 or a newer version gets null,
// so a host must test the result before using it.
extern "C" KIVZIP_API const ZipExtInterface *ZpExtension(uint32_t version) {
    return version >= 1 && version <= KIVZIP_EXT_VERSION ? &kiv::zipengine::kInterface : nullptr;
}
