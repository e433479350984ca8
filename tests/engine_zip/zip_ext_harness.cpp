/*
 * Runs a job through the extension interface of the loaded zip engine and turns what comes back
 * into values a test can check. RunExt fills a ZipExtJob from an ExtJob and passes a Running as
 * its context, through which the callbacks find the ExtRecord to fill and the job's own handlers.
 * The ZipExtJob borrows strings and arrays from the ExtJob and from locals of RunExt, so these
 * have to outlive the run call. RunExtToPipe puts a reader thread around RunExt, and ZipExt loads
 * the engine on first use.
 */
#include "zip_ext_harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "zip_harness.h"

namespace kivtest {
namespace {

struct Running {
    const ExtJob *job;
    ExtRecord *record;
};

void OnMessage(void *context, const ZipExtMessage *m) {
    auto *run = static_cast<Running *>(context);
    ExtMessage copy;
    copy.kind = m->kind;
    copy.status = m->status;
    copy.error = m->error;
    copy.action = m->action;
    copy.method = m->method;
    copy.entry = m->entry;
    copy.path = m->path;
    copy.reason = m->reason;
    copy.size = m->entry_size;
    copy.packed = m->packed;
    run->record->messages.push_back(std::move(copy));
}

int32_t OnProgress(void *context, const ZipExtProgress *p) {
    auto *run = static_cast<Running *>(context);
    run->record->progress.push_back(*p);
    // The struct was copied with its pointer, which is cleared so that nobody follows it after the
    // callback; the name is kept in progressEntries at the same index.
    run->record->progress.back().entry = nullptr;
    run->record->progressEntries.emplace_back(p->entry);
    // The test's handler gets the original record, with `entry` still set. A job without a handler
    // continues.
    return run->job->onProgress && run->job->onProgress(*p) ? KIVZIP_SERVICE_CANCEL
                                                            : KIVZIP_SERVICE_CONTINUE;
}

// Needs no check for an empty onWrite, because RunExt installs this callback only when the job has
// one.
int32_t OnWrite(void *context, const void *data, size_t size) {
    return static_cast<Running *>(context)->job->onWrite(data, size);
}

// The pointers lead into `texts`, so that vector must stay alive and unchanged while they are
// used.
std::vector<const char *> Pointers(const std::vector<std::string> &texts) {
    std::vector<const char *> out;
    for (const std::string &t : texts) out.push_back(t.c_str());
    return out;
}

}  // namespace

std::string ExtRecord::Text() const {
    std::ostringstream out;
    out << "status " << status << "\n";
    for (const ExtMessage &m : messages)
        out << "kind " << m.kind << " status " << m.status << " errno " << m.error << " action "
            << m.action << " entry '" << m.entry << "' path '" << m.path << "' reason '" << m.reason
            << "'\n";
    return out.str();
}

// Returns the first match in the order of arrival; an empty `entry` matches any entry. The pointer
// leads into `messages` and is good only as long as the record is.
const ExtMessage *ExtRecord::Find(int32_t kind, const std::string &entry) const {
    for (const ExtMessage &m : messages)
        if (m.kind == kind && (entry.empty() || m.entry == entry))
            return &m;
    return nullptr;
}

const ZipExtInterface &ZipExt() {
    // The static runs the lambda once, even with several threads calling; if it throws, the next
    // call tries again. The library is not closed, so the table stays valid.
    static const ZipExtInterface *table = [] {
        void *lib = dlopen(ZipEngineFile().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            throw std::runtime_error(std::string("cannot load the zip engine: ") + dlerror());
        auto fn = reinterpret_cast<ZpExtensionFn>(dlsym(lib, "ZpExtension"));
        if (!fn || !fn(KIVZIP_EXT_VERSION))
            throw std::runtime_error("the zip engine has no extension interface");
        return fn(KIVZIP_EXT_VERSION);
    }();
    return *table;
}

ExtRecord RunExt(const ExtJob &job, ZipExtContext *context) {
    const ZipExtInterface &zip = ZipExt();
    // Destroys only a context created here; one passed in by the caller stays the caller's.
    std::unique_ptr<ZipExtContext, void (*)(ZipExtContext *)> own(nullptr, zip.destroy);
    if (!context) {
        own.reset(zip.create());
        context = own.get();
    }
    ExtRecord record;
    Running running{&job, &record};
    const std::vector<const char *> names = Pointers(job.names), include = Pointers(job.include),
                                    exclude = Pointers(job.exclude);
    ZipExtJob r{};
    // A smaller recordSize plays a caller with a shorter record: the fields are still filled
    // below, but the engine is told of fewer bytes.
    r.size = job.recordSize ? job.recordSize : uint32_t(sizeof r);
    r.kind = job.kind;
    // An empty string becomes null here and in the other optional texts, so an ExtJob cannot pass
    // an empty text that is not null.
    r.archive = job.archive.empty() ? nullptr : job.archive.c_str();
    r.sink = job.sink;
    r.fd = job.fd;
    r.write = job.onWrite ? OnWrite : nullptr;
    r.names = names.data();
    r.name_count = uint32_t(names.size());
    r.flags = job.flags;
    r.base_dir = job.baseDir.empty() ? nullptr : job.baseDir.c_str();
    r.include = include.data();
    r.include_count = uint32_t(include.size());
    r.exclude = exclude.data();
    r.exclude_count = uint32_t(exclude.size());
    r.recurse = job.recurse;
    r.scan = job.scan;
    r.mode = job.mode;
    r.method = job.method;
    r.level = job.level;
    r.cipher = job.cipher;
    r.password = job.password.empty() ? nullptr : job.password.c_str();
    r.rename_from = job.renameFrom.empty() ? nullptr : job.renameFrom.c_str();
    r.rename_to = job.renameTo.empty() ? nullptr : job.renameTo.c_str();
    // The comment goes as a pointer with a length, so it may hold any byte; this flag tells an
    // empty comment from none at all.
    r.set_comment = job.setComment ? 1 : 0;
    r.comment_length = uint32_t(job.comment.size());
    r.comment = job.comment.data();
    r.entry_folder = job.entryFolder.empty() ? nullptr : job.entryFolder.c_str();
    r.context = &running;
    r.message = OnMessage;
    r.progress = OnProgress;
    r.split_size = job.splitSize;
    record.status = zip.run(context, &r);
    return record;
}

std::string RunExtToPipe(ExtJob job, ExtRecord &record) {
    int fds[2];
    // Close-on-exec keeps a process started meanwhile from holding the write end open, which would
    // delay the reader's end of file.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    std::string bytes;
    // Has to run before the job starts: a pipe holds little, and a job writing into a full one
    // would block with nobody reading.
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(n));
    });
    job.sink = KIVZIP_SINK_FD;
    job.fd = fds[1];
    record = RunExt(job);
    // The reader's loop ends only when the write end is closed, so this must come before the join.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return bytes;
}

}  // namespace kivtest
