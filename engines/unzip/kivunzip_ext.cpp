// The extension interface's entry point and its table of functions. Nothing
// else leaves the shared object, and no exception crosses into the caller.
#include "engines/unzip/kivunzip_ext.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "engines/unzip/ext_archive.h"
#include "engines/unzip/job_hooks.h"
#include "engines/unzip/stream_reader.h"
#include "engines/unzip/unzip_job.h"

namespace {

using kiv::unzip::HostCallbacks;

// Validates the caller's records by their size fields, then chooses one of three sources in a
// fixed order: a descriptor wins over read_at, and read_at over the forward-only read. The new
// archive stays in a unique_ptr until its directory or stream has opened with OK or WARNING, so an
// early return or an exception frees it and leaves *archive null.
int32_t Open(const KivUnzipSource *source, const KivUnzipOpenOptions *options,
             const KivUnzipCallbacks *callbacks, KivUnzipArchive **archive) {
    // Checked before everything else because the next step writes through it; from then on each
    // failing path leaves the caller a null archive.
    if (archive == nullptr)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    *archive = nullptr;
    // The smallest record accepted ends just after name. With 8-byte pointers that is 32 + 8 = 40
    // bytes.
    if (source == nullptr || source->size < offsetof(KivUnzipSource, name) + sizeof(char *))
        return KIVUNZIP_ERR_BAD_OPTIONS;
    // read lies past the end of a version 1 record, so it is touched only when the size covers it.
    // With 8-byte pointers a 40-byte record gives null here and a 48-byte one gives its callback.
    const KivUnzipReadFn read =
        source->size >= offsetof(KivUnzipSource, read) + sizeof(KivUnzipReadFn) ? source->read
                                                                                : nullptr;
    if (source->fd < 0 && source->read_at == nullptr && read == nullptr)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    // Version 1 hosts pass the record up to the code page.
    const auto has = [options](size_t end) { return options && options->size >= end; };
    // Also serves null options, for which has() is false: the code page is then 0.
    const int32_t codePage = has(offsetof(KivUnzipOpenOptions, name_code_page) + sizeof(int32_t))
                                 ? options->name_code_page
                                 : 0;
    try {
        const HostCallbacks host(callbacks);
        auto a = std::make_unique<KivUnzipArchive>(codePage);
        a->name = source->name && *source->name ? source->name : "archive";
        // Testing the end of records_context, the last of the three fields, covers record and
        // expect too. With 8-byte pointers that end is 32, so a version 1 record of 8 bytes passes
        // the code page test but not this one.
        if (has(offsetof(KivUnzipOpenOptions, records_context) + sizeof(void *)) &&
            options->record) {
            // Must be set before the directory is read below, since ReadDirectory gets nothing but
            // the host callbacks and finds the hooks in the archive.
            a->records = {options->record, options->expect, options->records_context};
        }
        if (source->fd >= 0) {
            struct stat st {};
            // errno only speaks for a failed fstat: after a good one it is
            // whatever an earlier call left there.
            const bool statFailed = fstat(source->fd, &st) != 0;
            // A pipe or a folder passes fstat but not S_ISREG; it is reported with ESPIPE, as no
            // system call has failed that could supply an errno.
            if (statFailed || !S_ISREG(st.st_mode)) {
                const int err = statFailed ? errno : ESPIPE;
                host.Message({kiv::unzip::MessageKind::Error,
                              "error: " + a->name + ": not a regular file (cannot seek)",
                              {},
                              "not a regular file (cannot seek)",
                              err,
                              KIVUNZIP_ERR_NOT_FOUND});
                return KIVUNZIP_ERR_NOT_FOUND;
            }
            // The archive gets a descriptor of its own, so the caller may close theirs after open.
            // CLOEXEC keeps the copy from leaking into programs the host starts.
            a->sourceFd = kiv::engine::Fd(fcntl(source->fd, F_DUPFD_CLOEXEC, 0));
            if (!a->sourceFd.valid())
                return KIVUNZIP_ERR_NOT_FOUND;
            a->length = uint64_t(st.st_size);
            if (source->name)
                a->FindParts(source->name, st);
        } else if (!source->read_at) {
            // The stream state keeps company with the archive's own names, passed by address. The
            // archive is on the heap and release() does not move it, so that address holds after
            // open returns.
            a->stream =
                std::make_unique<kiv::unzip::StreamState>(read, source->read_context, &a->names);
            const int32_t status = kiv::unzip::OpenStream(*a, host);
            // A warning still hands over a usable archive; with other codes the unique_ptr
            // destroys it.
            if (status != KIVUNZIP_OK && status != KIVUNZIP_WARNING)
                return status;
            *archive = a.release();
            return status;
        } else {
            a->readAt = source->read_at;
            a->readContext = source->read_context;
            a->length = source->length;
        }
        const int32_t status = a->ReadDirectory(host);
        if (status != KIVUNZIP_OK && status != KIVUNZIP_WARNING)
            return status;
        *archive = a.release();
        return status;
    } catch (const std::bad_alloc &) {
        return KIVUNZIP_ERR_MEM_INIT;
    } catch (...) {
        return KIVUNZIP_ERR_MAJOR;
    }
}

void Close(KivUnzipArchive *archive) {
    delete archive;
}

uint64_t EntryCount(const KivUnzipArchive *archive) {
    return archive ? archive->entries.size() : 0;
}

int32_t Entry(KivUnzipArchive *archive, uint64_t index, KivUnzipEntry *out) {
    // The 8 bytes are size and flags, the least a record can hold. The index is checked against
    // entries only, so extras must have an element for each entry.
    if (!archive || !out || index >= archive->entries.size() || out->size < 8)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    try {
        // Filled in a local record of full size first, so the fill never writes past the end of a
        // caller's smaller one.
        KivUnzipEntry r{};
        archive->FillRecord(archive->entries[index], archive->extras[index], index,
                            archive->LinkTarget(size_t(index)), r);
        // Saved first because the copy below overwrites out->size.
        const uint32_t size = out->size;
        // With 8-byte pointers the full record is 104 bytes. A version 1 caller passing 96 gets
        // everything before dos_time and size 96; one passing 120 gets 104 bytes and size 104, its
        // tail untouched.
        std::memcpy(out, &r, std::min<size_t>(size, sizeof r));
        out->size = std::min<uint32_t>(size, sizeof r);
        return KIVUNZIP_OK;
    } catch (...) {
        return KIVUNZIP_ERR_MEM_INIT;
    }
}

const char *Comment(const KivUnzipArchive *archive) {
    return archive ? archive->comment.c_str() : "";
}

int32_t ReadEntry(KivUnzipArchive *archive, uint64_t index, const KivUnzipSink *sink,
                  const KivUnzipCallbacks *callbacks) {
    // Refuses streams, whose entries are read in order through ReadNext, and listing opens, which
    // keep no table to index.
    if (!archive || !sink || sink->size < sizeof(KivUnzipSink) ||
        index >= archive->entries.size() || (sink->fd < 0 && !sink->write) ||
        archive->records.record || archive->stream)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    try {
        return kiv::unzip::ReadEntryToSink(*archive, size_t(index), *sink,
                                           HostCallbacks(callbacks));
    } catch (const std::bad_alloc &) {
        return KIVUNZIP_ERR_MEM_MEM;
    } catch (...) {
        return KIVUNZIP_ERR_MAJOR;
    }
}

int32_t Run(KivUnzipArchive *archive, const KivUnzipJob *job, const KivUnzipCallbacks *callbacks) {
    // A host of version 1 passes the record without strip_components; the
    // fields it lacks read as zero.
    constexpr size_t kFirstRecord = offsetof(KivUnzipJob, strip_components);
    if (!archive || !job || job->size < kFirstRecord || archive->records.record)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    KivUnzipJob whole{};
    // The size is capped at both ends: with 8-byte pointers a 40-byte version 1 record leaves
    // strip_components and paths zero, and a record longer than 56 bytes is cut to the fields
    // known here.
    std::memcpy(&whole, job, std::min<size_t>(job->size, sizeof whole));
    try {
        // Comes before the list check because a stream's table fills only by walking it, so a list
        // job has real work there.
        if (archive->stream)
            return kiv::unzip::RunStreamJob(*archive, whole, HostCallbacks(callbacks));
        if (whole.kind == KIVUNZIP_JOB_LIST)
            return KIVUNZIP_OK;  // the table is whole already
        return kiv::unzip::RunExtJob(*archive, whole, HostCallbacks(callbacks));
    } catch (const std::bad_alloc &) {
        return KIVUNZIP_ERR_MEM_INIT;
    } catch (...) {
        return KIVUNZIP_ERR_MAJOR;
    }
}

// The specified job with records: the listing's entries and the messages go
// to the hooks (job_hooks.h) instead of the message and print callbacks.
int32_t BasicJob(int32_t includeCount, char **includeNames, int32_t excludeCount,
                 char **excludeNames, const UnzipOptions *options, UnzipCallbackTable *callbacks,
                 const KivUnzipBasicHooks *hooks) {
    // Null hooks are allowed, but a record that is given must reach through message, its last
    // field: 32 bytes with 8-byte pointers.
    if (options == nullptr ||
        (hooks && hooks->size < offsetof(KivUnzipBasicHooks, message) + sizeof(void *)))
        return KIVUNZIP_ERR_BAD_OPTIONS;
    try {
        kiv::unzip::JobHooks jobHooks;
        KivUnzipCallbacks messageTable{};
        messageTable.size = sizeof messageTable;
        // Declared outside the block because the messages lambda refers to it, and it is built on
        // messageTable; both must live until RunJob returns.
        std::unique_ptr<HostCallbacks> host;
        if (hooks && hooks->message) {
            messageTable.context = hooks->context;
            messageTable.message = hooks->message;
            host = std::make_unique<HostCallbacks>(&messageTable);
            jobHooks.messages = [&host](const kiv::unzip::Message &m) { host->Message(m); };
        }
        if (hooks && hooks->entry) {
            // The converter is held inside the lambda and used for each listed entry in turn,
            // which is why the lambda is mutable.
            jobHooks.listed = [hooks, times = kiv::engine::DosTimeConverter()](
                                  const kiv::unzip::ArchiveEntry &e, size_t index) mutable {
                // The time the specified listing shows: the extended
                // timestamp's, else the DOS fields' (e.modified stays -1).
                // The name must end in a NUL for the record: the entry's
                // view may not.
                const std::string path(e.name);
                // The entry arrives const, so a copy takes the terminated name. That name refers
                // to path, which lives until the hook has returned.
                kiv::unzip::ArchiveEntry named = e;
                named.name = path;
                static const std::string noLink;  // a listing reads no link targets
                kiv::unzip::EntryExtras x;
                // A modified of -1 leaves the UTC mark off, telling the host that the time came
                // from the DOS fields.
                x.utcTime = e.modified >= 0;
                KivUnzipEntry r{};
                kiv::unzip::FillEntryRecord(named, x, index, noLink, times, r);
                hooks->entry(hooks->context, &r);
            };
        }
        // Without hooks a null pointer is passed on, not an empty JobHooks. With hooks, a callback
        // the host left null leaves its std::function empty.
        return kiv::unzip::RunJob(includeCount, includeNames, excludeCount, excludeNames, *options,
                                  callbacks, hooks ? &jobHooks : nullptr);
    } catch (const std::bad_alloc &) {
        return KIVUNZIP_ERR_MEM_INIT;
    } catch (...) {
        return KIVUNZIP_ERR_MAJOR;
    }
}

int32_t ReadNext(KivUnzipArchive *archive, const char *path, const KivUnzipSink *sink,
                 const KivUnzipCallbacks *callbacks) {
    // The reverse of ReadEntry's condition: only a stream is accepted, and the entry is named by
    // path because positions ahead are not known yet.
    if (!archive || !archive->stream || !path || !sink || sink->size < sizeof(KivUnzipSink) ||
        (sink->fd < 0 && !sink->write))
        return KIVUNZIP_ERR_BAD_OPTIONS;
    try {
        return kiv::unzip::ReadNextStreamEntry(*archive, path, *sink, HostCallbacks(callbacks));
    } catch (const std::bad_alloc &) {
        return KIVUNZIP_ERR_MEM_MEM;
    } catch (...) {
        return KIVUNZIP_ERR_MAJOR;
    }
}

// Version 2 only appends to version 1's records: the same functions serve both.
const KivUnzipExtension kVersion1 = {sizeof(KivUnzipExtension),
                                     1,
                                     Open,
                                     Close,
                                     EntryCount,
                                     Entry,
                                     Comment,
                                     ReadEntry,
                                     Run,
                                     BasicJob,
                                     ReadNext};
// The initialisers are positional, so their order must follow the fields of KivUnzipExtension.
// This table differs from kVersion1 in the version number alone.
const KivUnzipExtension kVersion2 = {sizeof(KivUnzipExtension),
                                     2,
                                     Open,
                                     Close,
                                     EntryCount,
                                     Entry,
                                     Comment,
                                     ReadEntry,
                                     Run,
                                     BasicJob,
                                     ReadNext};

}  // namespace

extern "C" KIVUNZIP_API const KivUnzipExtension *KivUnzipGetExtension(uint32_t version) {
    // Versions other than 1 and 2, such as 0 or 3, get null. The tables are static, so the pointer
    // needs no release.
    return version == 1 ? &kVersion1 : version == 2 ? &kVersion2 : nullptr;
}
