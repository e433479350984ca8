/*
 * Turns requests to add, remove, rename or comment into jobs for the zip engine. The functions at
 * the end fill a ZipWork and check the arguments; a failed check is only stored in the work, and
 * run() reports it once the job starts. Otherwise run() copies the fields into one job record,
 * picks the file, descriptor or callback as the sink, and calls the engine. While that call runs,
 * the engine comes back through note(), advance() and write(), which reach the job's control and
 * device through the context pointer. The final status is then turned into an Error.
 */
#include "write_jobs.h"

#include <QFile>
#include <QFileDevice>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine.h"
#include "engines/common/secure_wipe.h"

namespace KivZip::detail {
namespace {

// The cause of a status of kivzip.h; `systemError` tells a full disk.
Error errorOfZipStatus(int32_t status, int systemError) {
    switch (status) {
        case KIVZIP_OK:
            return Error::None;
        case KIVZIP_ERR_CANCELLED:
            return Error::Cancelled;
        case KIVZIP_ERR_DAMAGED:
        case KIVZIP_ERR_STRUCTURE:
            return Error::NotAnArchive;
        case KIVZIP_ERR_MEMORY:
            return Error::OutOfMemory;
        case KIVZIP_ERR_NOTHING_TO_DO:
            return Error::EntryNotFound;
        case KIVZIP_ERR_OPEN:
        case KIVZIP_ERR_FILE_MISSING:
            return Error::FileNotFound;
        case KIVZIP_ERR_READ:
        case KIVZIP_ERR_SEEK:
            return Error::ReadFailed;
        case KIVZIP_ERR_COMMENT:
        case KIVZIP_ERR_BAD_OPTIONS:
        case KIVZIP_ERR_SPLIT:
            return Error::InvalidArgument;
        default:
            // Statuses without a case of their own count as write failures. ENOSPC alone singles
            // out the full disk, so a caller that passes 0 gets WriteFailed.
            return systemError == ENOSPC ? Error::DiskFull : Error::WriteFailed;
    }
}

// The texts of a job record, kept alive for the engine's call.
struct Texts {
    // pointers refers into the buffers of bytes, so bytes must not change while the engine uses
    // data(). set() rebuilds both lists together for that reason.
    std::vector<QByteArray> bytes;
    std::vector<const char *> pointers;
    void set(const QStringList &list) {
        bytes.clear();
        for (const QString &text : list) bytes.push_back(QFile::encodeName(text));
        pointers.clear();
        for (const QByteArray &b : bytes) pointers.push_back(b.constData());
    }
    // An empty list gives a null pointer with a count of 0.
    const char *const *data() const { return pointers.empty() ? nullptr : pointers.data(); }
    uint32_t count() const { return uint32_t(pointers.size()); }
};

// One object serves one run: sawError_ and skipped_ are not reset by run(). The fields must be
// filled in before run() starts, since it reads them without a lock.
class ZipWork final : public Job::Work {
  public:
    ZipWork(const WriteTarget &target, int32_t kind) : target_(target), kind_(kind) {}
    // Overwrites the UTF-8 password bytes before the member releases their memory.
    ~ZipWork() override { kiv::engine::SecureWipe(password_.data(), size_t(password_.size())); }

    // Filled in by the functions below before the job starts.
    QStringList names, include, exclude;
    QByteArray baseDir, entryFolder, renameFrom, renameTo, comment;
    bool setComment = false;
    uint32_t flags = 0, scan = 0;
    int32_t recurse = KIVZIP_RECURSE_NAMED, method = KIVZIP_METHOD_DEFAULT, level = 0;
    int32_t mode = KIVZIP_MODE_ADD;
    int32_t cipher = KIVZIP_CIPHER_NONE;
    uint64_t splitSize = 0;
    void setPassword(const QString &password) { password_ = password.toUtf8(); }
    // A check made before the job runs failed: the job fails with this.
    Error refused = Error::None;
    // Reported together with refused; run() looks at it only when refused is not Error::None.
    QString refusal;

    void run(JobControl &control) override {
        // The callbacks use control_ without a null test, so it has to be set before the engine is
        // called.
        control_ = &control;
        if (refused != Error::None) {
            control.fail(refused, refusal);
            return;
        }
        QString why;
        const ZipExtInterface *zip = zipExtension(&why);
        if (!zip) {
            control.fail(Error::EngineUnavailable, why);
            return;
        }
        // The engine's own destroy function is the deleter, so the context is released on each way
        // out of run() below.
        std::unique_ptr<ZipExtContext, void (*)(ZipExtContext *)> context(zip->create(),
                                                                          zip->destroy);
        if (!context) {
            control.fail(Error::OutOfMemory, errorText(Error::OutOfMemory));
            return;
        }
        // These locals own the texts the job record points to, so they have to live until
        // zip->run() has returned. The same holds for archive below.
        Texts nameTexts, includeTexts, excludeTexts;
        nameTexts.set(names);
        includeTexts.set(include);
        excludeTexts.set(exclude);
        const QByteArray archive = QFile::encodeName(target_.path);
        // Zeroed first, so fields that are not set below, such as sink for a target with a path,
        // stay zero or null.
        ZipExtJob job{};
        job.size = sizeof job;
        job.kind = kind_;
        job.archive = archive.isEmpty() ? nullptr : archive.constData();
        if (target_.path.isEmpty()) {
            // The QPointer gives null if the device was destroyed before the job started, and that
            // is reported like a device not open for writing.
            QIODevice *device = target_.device.data();
            if (!device || !device->isWritable()) {
                control.fail(Error::InvalidArgument,
                             QStringLiteral("%1: not open for writing").arg(target_.name));
                return;
            }
            // A file is written through its descriptor, past what its buffer holds.
            auto *file = qobject_cast<QFileDevice *>(device);
            // The flush puts bytes written earlier through the device ahead of the archive's.
            // Without a descriptor, or if the flush fails, the archive goes through write()
            // instead.
            if (file && file->handle() >= 0 && file->flush()) {
                job.sink = KIVZIP_SINK_FD;
                job.fd = file->handle();
            } else {
                device_ = device;
                job.sink = KIVZIP_SINK_CALLBACK;
                job.write = &ZipWork::write;
            }
        }
        job.names = nameTexts.data();
        job.name_count = nameTexts.count();
        job.flags = flags;
        // Here and for the other optional texts, an empty value is passed as null.
        job.base_dir = baseDir.isEmpty() ? nullptr : baseDir.constData();
        job.entry_folder = entryFolder.isEmpty() ? nullptr : entryFolder.constData();
        job.include = includeTexts.data();
        job.include_count = includeTexts.count();
        job.exclude = excludeTexts.data();
        job.exclude_count = excludeTexts.count();
        job.recurse = recurse;
        job.scan = scan;
        job.method = method;
        job.mode = mode;
        job.level = level;
        job.cipher = cipher;
        job.password = password_.isEmpty() ? nullptr : password_.constData();
        job.rename_from = renameFrom.isEmpty() ? nullptr : renameFrom.constData();
        job.rename_to = renameTo.isEmpty() ? nullptr : renameTo.constData();
        job.set_comment = setComment ? 1 : 0;
        // The length is in bytes of UTF-8, not characters: a comment of one é has length 2.
        job.comment_length = uint32_t(comment.size());
        job.comment = comment.constData();
        // Comes back as the first argument of note(), advance() and write(), which cast it to
        // ZipWork.
        job.context = this;
        job.message = &ZipWork::note;
        job.progress = &ZipWork::advance;
        job.split_size = splitSize;
        const int32_t status = zip->run(context.get(), &job);
        // A failure that arrives while a cancel is pending counts as the cancel, whatever status
        // the engine gave. A job that ended with KIVZIP_OK before it noticed the cancel stays a
        // success.
        if (status == KIVZIP_ERR_CANCELLED || (status != KIVZIP_OK && control.cancelled())) {
            control.fail(Error::Cancelled, errorText(Error::Cancelled));
        } else if (status == KIVZIP_ERR_READ && !sawError_) {
            // Written, with the files the warnings name left out.
            control.fail(Error::ReadFailed,
                         QStringLiteral("%1: %2 file(s) could not be read and were left out")
                             .arg(target_.name)
                             .arg(skipped_));
        } else if (status != KIVZIP_OK && !sawError_) {
            // Reached only when note() has reported no error, so a failure is not told twice. No
            // errno comes with the final status, hence the 0: a status without a case of its own
            // becomes WriteFailed here, even on a full disk.
            const Error e = errorOf(status, 0);
            control.fail(e, QStringLiteral("%1: %2").arg(target_.name, errorText(e)));
        }
    }

  private:
    // What is missing for a removal or a rename is an entry, not the archive.
    Error errorOf(int32_t status, int systemError) const {
        // For example, KIVZIP_ERR_FILE_MISSING becomes EntryNotFound for a removal but
        // FileNotFound for an add.
        if (status == KIVZIP_ERR_FILE_MISSING &&
            (kind_ == KIVZIP_JOB_DELETE || kind_ == KIVZIP_JOB_RENAME))
            return Error::EntryNotFound;
        return errorOfZipStatus(status, systemError);
    }
    static void note(void *context, const ZipExtMessage *m) {
        auto *self = static_cast<ZipWork *>(context);
        if (m->kind != KIVZIP_MSG_ERROR && m->kind != KIVZIP_MSG_WARNING)
            return;  // entries done and notes are no problems
        Problem p;
        p.kind = m->kind == KIVZIP_MSG_ERROR ? Problem::Kind::Error : Problem::Kind::Warning;
        // A warning may carry status 0, which would map to Error::None. It is treated as
        // KIVZIP_ERR_NOTHING_TO_DO instead and so becomes EntryNotFound. An error keeps its status
        // as it is.
        const int32_t status =
            m->kind == KIVZIP_MSG_ERROR || m->status ? m->status : KIVZIP_ERR_NOTHING_TO_DO;
        p.error = self->errorOf(status, m->error);
        // The entry name is preferred and the path stands in when it is empty. Both pointers must
        // be non-null, since the first character is read without a test.
        p.entry = QString::fromUtf8(*m->entry ? m->entry : m->path);
        p.reason = QString::fromUtf8(m->reason);
        // The system's text is added only if the reason does not hold it yet, so it does not
        // appear twice in one message.
        if (m->error != 0 && !p.reason.contains(qt_error_string(m->error)))
            p.reason += QStringLiteral(": ") + qt_error_string(m->error);
        p.systemError = m->error;
        // An error silences the closing message in run(). Warnings with KIVZIP_ERR_READ are
        // counted for the message about files left out.
        if (p.kind == Problem::Kind::Error)
            self->sawError_ = true;
        else if (m->status == KIVZIP_ERR_READ)
            ++self->skipped_;
        self->control_->problem(p);
    }
    static int32_t advance(void *context, const ZipExtProgress *p) {
        auto *self = static_cast<ZipWork *>(context);
        self->control_->progress(qint64(p->done), qint64(p->total), QString::fromUtf8(p->entry));
        // The return value is how a cancel reaches the engine, so it takes effect at the next
        // progress call, not at once.
        return self->control_->cancelled() ? KIVZIP_SERVICE_CANCEL : KIVZIP_SERVICE_CONTINUE;
    }
    // Returns 0 when the whole block is written, or EIO. The device may take less than it is
    // offered: of 10 bytes it may accept 6, and the loop then offers the remaining 4.
    static int32_t write(void *context, const void *data, size_t size) {
        auto *self = static_cast<ZipWork *>(context);
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            const qint64 n = self->device_->write(p, qint64(size));
            // A result of 0 is a failure as well; going on would repeat the same write without
            // end.
            if (n <= 0)
                return EIO;
            p += n;
            size -= size_t(n);
        }
        return 0;
    }

    WriteTarget target_;
    int32_t kind_;
    QByteArray password_;
    JobControl *control_ = nullptr;
    // Set by run() only for the callback sink; with a path or a descriptor it stays null and
    // write() is not used.
    QIODevice *device_ = nullptr;
    bool sawError_ = false;
    int skipped_ = 0;
};

// A job that needs the archive's file fails on a device.
std::unique_ptr<ZipWork> fileWork(const WriteTarget &target, int32_t kind) {
    // Always returns a work, even for a device target. Callers that add checks test refused first,
    // so that this refusal is not overwritten by a later one.
    auto work = std::make_unique<ZipWork>(target, kind);
    if (target.path.isEmpty()) {
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("%1: changing an archive needs its file").arg(target.name);
    }
    return work;
}

// The extension interface's value of a method number; -1 for one the
// writer does not have.
int32_t extMethodOf(int methodId) {
    switch (methodId) {
        case 0:
            return KIVZIP_METHOD_STORE;
        case 8:
            return KIVZIP_METHOD_DEFLATE;
        case 12:
            return KIVZIP_METHOD_BZIP2;
        case 14:
            return KIVZIP_METHOD_LZMA;
        case 93:
            return KIVZIP_METHOD_ZSTD;
        case 95:
            return KIVZIP_METHOD_XZ;
        default:
            // addWork() tests for this negative value and refuses the job with the method number
            // in the message.
            return -1;
    }
}

int32_t cipherOf(Encryption encryption, bool password) {
    switch (encryption) {
        // A password without a chosen encryption means AES-256, so giving a password is enough to
        // encrypt. The reverse case, a cipher without a password, passes here and is refused in
        // addWork().
        case Encryption::None:
            return password ? KIVZIP_CIPHER_AES256 : KIVZIP_CIPHER_NONE;
        case Encryption::Traditional:
            return KIVZIP_CIPHER_TRADITIONAL;
        case Encryption::Aes128:
            return KIVZIP_CIPHER_AES128;
        case Encryption::Aes192:
            return KIVZIP_CIPHER_AES192;
        case Encryption::Aes256:
            return KIVZIP_CIPHER_AES256;
        case Encryption::Unsupported:
        case Encryption::Strong:
            break;
    }
    // Encryption kinds that cannot be written end here; addWork() refuses the negative value.
    return -1;
}

}  // namespace

// Deflate and Store are listed even when the engine cannot be loaded; the other four need version
// 3 or later of the interface. Each number listed needs a case in extMethodOf(), or addWork()
// would refuse a method offered here.
QList<WritableMethod> writableMethods() {
    QList<WritableMethod> methods = {{8, QStringLiteral("Deflate")}, {0, QStringLiteral("Store")}};
    const ZipExtInterface *zip = zipExtension(nullptr);
    if (zip && zip->version >= 3)
        methods += {{12, QStringLiteral("BZip2")},
                    {14, QStringLiteral("LZMA")},
                    {95, QStringLiteral("XZ")},
                    {93, QStringLiteral("Zstandard")}};
    return methods;
}

// Fills in the work first and checks the options afterwards. The checks form one chain, so only
// the first failure is kept, and the work is returned in either case for run() to report it.
std::unique_ptr<Job::Work> addWork(const WriteTarget &target, const QStringList &paths,
                                   const AddOptions &options) {
    auto work = std::make_unique<ZipWork>(target, KIVZIP_JOB_ADD);
    work->names = paths;
    // The base folder is a path on disk and takes the file system's encoding; the folder inside
    // the archive is UTF-8.
    work->baseDir = QFile::encodeName(options.baseDir);
    work->entryFolder = options.folder.toUtf8();
    work->include = options.include;
    work->exclude = options.exclude;
    work->recurse = options.recursive ? KIVZIP_RECURSE_NAMED : KIVZIP_RECURSE_NONE;
    // The flag has the opposite sense of the option: it is set when hidden files are not wanted.
    work->flags = options.includeHidden ? 0 : KIVZIP_ADD_SKIP_HIDDEN;
    work->scan = (options.storeLinks ? KIVZIP_SCAN_LINKS_AS_LINKS : 0) |
                 (options.skipUnreadable ? KIVZIP_SCAN_SKIP_UNREADABLE : 0);
    work->level = options.level;
    work->cipher = cipherOf(options.encryption, !options.password.isEmpty());
    work->setPassword(options.password);
    // Cast directly, -1 would become 18446744073709551615. It is clamped to 0 here, and the check
    // below still refuses it because that one looks at the option itself.
    work->splitSize = uint64_t(std::max<qint64>(options.splitSize, 0));
    work->method = extMethodOf(options.methodId);
    switch (options.mode) {
        case AddMode::Add:
            work->mode = KIVZIP_MODE_ADD;
            break;
        case AddMode::Update:
            work->mode = KIVZIP_MODE_UPDATE;
            break;
        case AddMode::Freshen:
            work->mode = KIVZIP_MODE_FRESHEN;
            break;
    }
    // Added with |= because flags may already hold KIVZIP_ADD_SKIP_HIDDEN.
    if (options.sync)
        work->flags |= KIVZIP_ADD_SYNC;
    // What the engine would refuse is refused here with the option's name.
    if (paths.isEmpty()) {
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("nothing to add");
    } else if (work->method < 0) {
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral(
                            "method %1 is not written (0 stores, 8 deflates, 12 bzip2, 14 LZMA, "
                            "93 Zstandard, 95 xz)")
                            .arg(options.methodId);
    } else if (work->cipher < 0 ||
               (work->cipher != KIVZIP_CIPHER_NONE && options.password.isEmpty())) {
        // Two cases meet here: Encryption::Strong gives a cipher of -1, and Encryption::Aes256
        // with an empty password gives a cipher with nothing to key it. Encryption::None without a
        // password passes.
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("encryption needs a password and a cipher the writer has");
    } else if (options.level < 1 || options.level > 9) {
        // The range applies to every method, so storing needs a level from 1 to 9 too.
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("level %1: levels are 1 to 9").arg(options.level);
    } else if (options.splitSize < 0 ||
               (options.splitSize > 0 && (options.splitSize < KIVZIP_MIN_SPLIT_SIZE ||
                                          options.splitSize > qint64(0xFFFFFFFF)))) {
        // A size of 0 means no split and passes. The upper limit is inclusive: 4294967295 is
        // accepted, 4294967296 is not.
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("split size %1: parts hold from 64 KiB to 4 GiB - 1 bytes")
                            .arg(options.splitSize);
    } else if (options.splitSize > 0 && target.path.isEmpty()) {
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("%1: a split archive is written to files, not to a device")
                            .arg(target.name);
    } else if (options.splitSize > 0 &&
               !target.path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        // The path is tested, not the display name, and case does not matter: backup.ZIP passes.
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("%1: a split archive's name ends in .zip").arg(target.name);
    }
    return work;
}

std::unique_ptr<Job::Work> removeWork(const WriteTarget &target, const QStringList &paths) {
    auto work = fileWork(target, KIVZIP_JOB_DELETE);
    work->names = paths;
    // An empty list is refused only if fileWork() found nothing wrong, so a device target keeps
    // its own message.
    if (paths.isEmpty() && work->refused == Error::None) {
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("nothing to remove");
    }
    return work;
}

std::unique_ptr<Job::Work> renameWork(const WriteTarget &target, const QString &from,
                                      const QString &to) {
    auto work = fileWork(target, KIVZIP_JOB_RENAME);
    work->renameFrom = from.toUtf8();
    work->renameTo = to.toUtf8();
    // A name every reader would have to change on extraction (absolute, or
    // leading out of the target folder) is refused rather than stored.
    const QStringList parts = to.split(u'/');
    // Whole parts between slashes are compared, so a/../b and ./a are refused while a..b/c passes.
    // Only the new name is checked; the old one goes to the engine as given.
    if (work->refused == Error::None &&
        (to.isEmpty() || to.startsWith(u'/') || parts.contains(QStringLiteral("..")) ||
         parts.contains(QStringLiteral(".")))) {
        work->refused = Error::InvalidArgument;
        work->refusal = QStringLiteral("%1: not a relative path inside the archive").arg(to);
    }
    return work;
}

// The only check is the one in fileWork(); an empty comment is accepted and gives a length of 0.
std::unique_ptr<Job::Work> commentWork(const WriteTarget &target, const QString &comment) {
    auto work = fileWork(target, KIVZIP_JOB_COMMENT);
    work->comment = comment.toUtf8();
    return work;
}

}  // namespace KivZip::detail
