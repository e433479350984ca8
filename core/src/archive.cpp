#include "kivzip/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QPointer>
#include <cerrno>
#include <thread>
#include <vector>

#include "convert.h"
#include "engine.h"
#include "engines/common/fd.h"
#include "engines/common/secure_wipe.h"
#include "entry_device.h"
#include "error_table.h"
#include "job_p.h"
#include "runtime/kiv_log.h"
#include "stream_archive.h"
#include "write_jobs.h"

namespace KivZip {

QString errorText(Error error) {
    switch (error) {
#define KIVZIP_CORE_ERROR_TEXT(name, text) \
    case Error::name:                      \
        return QStringLiteral(text);
        KIVZIP_CORE_ERRORS(KIVZIP_CORE_ERROR_TEXT)
#undef KIVZIP_CORE_ERROR_TEXT
    }
    return QString();
}

namespace {

using detail::EngineArchive;

// The types crossing threads in queued signals, registered once.
void registerTypes() {
    static const bool done = [] {
        qRegisterMetaType<KivZip::Entry>();
        qRegisterMetaType<KivZip::Problem>();
        qRegisterMetaType<KivZip::Error>();
        qRegisterMetaType<KivZip::FileExistsAnswer>();
        return true;
    }();
    Q_UNUSED(done);
}

// Collects the messages of an open: the reason of a failure, the problems
// of an archive read all the same (a cut one, read by its local headers).
struct OpenMessages {
    QString first;
    int systemError = 0;
    QList<Problem> problems;
    static void note(void *context, const KivUnzipMessage *m) {
        auto *self = static_cast<OpenMessages *>(context);
        if (m->kind == KIVUNZIP_MSG_ERROR && self->first.isEmpty()) {
            self->first = QString::fromUtf8(m->reason);
            self->systemError = m->error_number;
        }
        Problem p;
        if (detail::toProblem(*m, p))
            self->problems.append(p);
    }
};

// The first of "name (2).ext", "name (3).ext", ... that is free beside the
// existing file (the engine asks again should it be taken by then).
QString freeName(const QFileInfo &existing) {
    const QString base = existing.completeBaseName();
    const QString suffix = existing.suffix().isEmpty() ? QString() : u'.' + existing.suffix();
    const QDir folder = existing.dir();
    for (int n = 2;; ++n) {
        const QString name = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!QFileInfo::exists(folder.filePath(name)) || n > 9999)
            return name;
    }
}

// The work of extract() and test(): one job of the engine's extension.
class EngineJobWork final : public Job::Work {
  public:
    EngineJobWork(std::shared_ptr<detail::LazyEngine> engine, int32_t kind,
                  std::vector<uint64_t> entries, QByteArray folder, uint32_t flags,
                  QString password, uint32_t strip = 0)
        : engine_(std::move(engine)),
          kind_(kind),
          entries_(std::move(entries)),
          folder_(std::move(folder)),
          flags_(flags),
          strip_(strip),
          password_(std::move(password)) {}

    // A job on a stream: entries chosen by path, met as the stream passes.
    EngineJobWork(std::shared_ptr<detail::StreamArchive> stream, QString name, int32_t kind,
                  const QStringList &paths, QByteArray folder, uint32_t flags, QString password,
                  uint32_t strip = 0)
        : stream_(std::move(stream)),
          name_(std::move(name)),
          kind_(kind),
          folder_(std::move(folder)),
          flags_(flags),
          strip_(strip),
          password_(std::move(password)) {
        for (const QString &p : paths) paths_.push_back(p.toUtf8());
    }

    void run(JobControl &control) override {
        control_ = &control;
        KivUnzipJob job{};
        job.size = sizeof job;
        job.kind = kind_;
        job.flags = flags_;
        job.count = entries_.size();
        job.entries = entries_.empty() ? nullptr : entries_.data();
        job.folder = folder_.isEmpty() ? nullptr : folder_.constData();
        job.strip_components = strip_;
        std::vector<const char *> paths;
        for (const QByteArray &p : paths_) paths.push_back(p.constData());
        if (stream_) {
            job.count = paths.size();
            job.paths = paths.empty() ? nullptr : paths.data();
        }
        KivUnzipCallbacks callbacks{};
        callbacks.size = sizeof callbacks;
        callbacks.context = this;
        callbacks.message = &EngineJobWork::note;
        callbacks.progress = &EngineJobWork::advance;
        callbacks.password = &EngineJobWork::askPassword;
        callbacks.replace_as = &EngineJobWork::askReplace;
        int32_t status = KIVUNZIP_OK;
        if (stream_) {
            const auto call = [&](const KivUnzipExtension *ext, KivUnzipArchive *archive) {
                return ext->run(archive, &job, &callbacks);
            };
            if (!stream_->use(
                    call, [&control] { return control.cancelled(); }, true, status)) {
                control.fail(Error::NotSeekable,
                             QStringLiteral("%1: the stream is being read by another job or "
                                            "device; a stream is read once, in order")
                                 .arg(name_));
                return;
            }
        } else {
            int32_t opened = KIVUNZIP_OK;
            QString why;
            const std::shared_ptr<EngineArchive> archive = engine_->get(opened, why);
            if (!archive) {
                control.fail(detail::errorOfStatus(opened), why);
                return;
            }
            status = archive->ext()->run(archive->get(), &job, &callbacks);
        }
        if (status == KIVUNZIP_ERR_CANCELLED) {
            control.fail(Error::Cancelled, errorText(Error::Cancelled));
        } else if (status != KIVUNZIP_OK && status != KIVUNZIP_WARNING && !sawError_) {
            // A failure of the whole job without a message of its own.
            const Error e = detail::errorOfStatus(status);
            control.fail(e, errorText(e));
        }
    }

  private:
    static void note(void *context, const KivUnzipMessage *m) {
        auto *self = static_cast<EngineJobWork *>(context);
        // An entry done carries no reason; one skipped says why.
        if (m->kind == KIVUNZIP_MSG_INFO && m->reason && *m->reason == '\0' && *m->entry)
            self->control_->entryDone(QString::fromUtf8(m->entry));
        Problem p;
        if (!detail::toProblem(*m, p))
            return;
        if (p.kind == Problem::Kind::Error)
            self->sawError_ = true;
        self->control_->problem(p);
    }
    static int32_t advance(void *context, uint64_t done, uint64_t total, const char *entry) {
        auto *self = static_cast<EngineJobWork *>(context);
        self->control_->progress(qint64(done), qint64(total), QString::fromUtf8(entry));
        return self->control_->cancelled() ? KIVUNZIP_SERVICE_CANCEL : KIVUNZIP_SERVICE_CONTINUE;
    }
    static int32_t askPassword(void *context, const char *entry, char *buffer, int32_t size) {
        auto *self = static_cast<EngineJobWork *>(context);
        const QString path = QString::fromUtf8(entry);
        std::optional<QString> password;
        // The archive's password first, once for each entry; then the host.
        if (!self->password_.isEmpty() && path != self->triedArchivePassword_) {
            self->triedArchivePassword_ = path;
            password = self->password_;
        } else {
            password = self->control_->askPassword(path);
        }
        if (!password || size <= 0)
            return KIVUNZIP_PASSWORD_NONE;
        QByteArray utf8 = password->toUtf8();
        const qsizetype n = std::min<qsizetype>(utf8.size(), size - 1);
        std::memcpy(buffer, utf8.constData(), size_t(n));
        buffer[n] = '\0';
        kiv::engine::SecureWipe(utf8.data(), size_t(utf8.size()));
        return KIVUNZIP_PASSWORD_GIVEN;
    }
    static int32_t askReplace(void *context, const char *path, char *name, int32_t size) {
        auto *self = static_cast<EngineJobWork *>(context);
        const QString existing = QString::fromUtf8(path);
        QString newName;
        switch (self->control_->askFileExists(existing, newName)) {
            case FileExistsAnswer::Overwrite:
                return KIVUNZIP_REPLACE_YES;
            case FileExistsAnswer::OverwriteAll:
                return KIVUNZIP_REPLACE_ALL;
            case FileExistsAnswer::SkipAll:
                return KIVUNZIP_REPLACE_NONE;
            case FileExistsAnswer::Rename:
                return self->rename(existing, newName, name, size);
            case FileExistsAnswer::Skip:
                break;
        }
        return KIVUNZIP_REPLACE_NO;
    }
    // The engine's answer for a new name: the one given, or the first free
    // "name (N).ext"; one that is no file name keeps the file, with a Problem.
    int32_t rename(const QString &existing, QString newName, char *name, int32_t size) {
        const QFileInfo info(existing);
        if (newName.isEmpty())
            newName = freeName(info);
        const QByteArray utf8 = newName.toUtf8();
        if (newName == u"." || newName == u".." || newName.contains(u'/') ||
            newName.contains(QChar(0)) || utf8.isEmpty() || utf8.size() >= size) {
            Problem p;
            p.kind = Problem::Kind::Error;
            p.error = Error::InvalidArgument;
            p.entry = info.fileName();
            p.reason = QStringLiteral("the new name \"%1\" is no file name").arg(newName);
            sawError_ = true;
            control_->problem(p);
            return KIVUNZIP_REPLACE_NO;
        }
        std::memcpy(name, utf8.constData(), size_t(utf8.size()));
        name[utf8.size()] = '\0';
        return KIVUNZIP_REPLACE_RENAME;
    }

    std::shared_ptr<detail::LazyEngine> engine_;
    std::shared_ptr<detail::StreamArchive> stream_;
    QString name_;  // the archive's, for messages
    std::vector<QByteArray> paths_;
    int32_t kind_;
    std::vector<uint64_t> entries_;
    QByteArray folder_;
    uint32_t flags_;
    uint32_t strip_;
    QString password_;
    QString triedArchivePassword_;
    JobControl *control_ = nullptr;
    bool sawError_ = false;
};

// A job that fails at once (a path not in the archive, the archive not open).
class FailedWork final : public Job::Work {
  public:
    FailedWork(Error error, QString text) : error_(error), text_(std::move(text)) {}
    void run(JobControl &control) override { control.fail(error_, text_); }

  private:
    Error error_;
    QString text_;
};

}  // namespace

// What an open finds, made on any thread and then installed in the archive.
struct OpenOutcome {
    bool opened = false;
    Error error = Error::None;
    QString errorString;
    std::shared_ptr<detail::LazyEngine> engine;
    std::shared_ptr<detail::StreamArchive> stream;
    QList<Entry> entries;
    QString comment;
    QList<Problem> problems;
    OpenOutcome &fail(Error e, const QString &text) {
        error = e;
        errorString = text;
        return *this;
    }
};

// Opens the archive at `path`, or on `device`, reading its directory (or,
// on a stream, up to its first entry).
OpenOutcome openArchive(const QString &path, QIODevice *device, int codePage, const QString &name) {
    OpenOutcome o;
    QString why;
    const KivUnzipExtension *ext = detail::unzipExtension(&why);
    if (!ext)
        return o.fail(Error::EngineUnavailable,
                      QStringLiteral("%1: %2").arg(errorText(Error::EngineUnavailable), why));

    auto source = std::make_shared<detail::EngineSource>();
    source->name = name.toUtf8();
    source->codePage = codePage;
    if (!path.isEmpty()) {
        source->fd =
            kiv::engine::Fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        if (!source->fd.valid())
            return o.fail(Error::FileNotFound,
                          QStringLiteral("%1: %2").arg(path, qt_error_string(errno)));
    } else if (!device || !device->isOpen() || !device->isReadable()) {
        return o.fail(Error::InvalidArgument, QStringLiteral("%1: not open for reading").arg(name));
    } else if (device->isSequential()) {
        // Walked in order, once, as its data arrives (stream_archive.h).
        auto stream = std::make_shared<detail::StreamArchive>(ext, device, source->name, codePage);
        int systemError = 0;
        const int32_t status = stream->open(why, systemError);
        if (status != KIVUNZIP_OK && status != KIVUNZIP_WARNING) {
            Error e = detail::errorOfStatus(status, systemError);
            if (e == Error::FileNotFound)
                e = Error::ReadFailed;
            return o.fail(e,
                          QStringLiteral("%1: %2").arg(name, why.isEmpty() ? errorText(e) : why));
        }
        o.stream = std::move(stream);
        o.opened = true;
        return o;
    } else if (auto *file = qobject_cast<QFileDevice *>(device); file && file->handle() >= 0) {
        // The engine reads a copy with pread, never moving the device.
        source->fd = kiv::engine::Fd(::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0));
        if (!source->fd.valid())
            return o.fail(Error::ReadFailed,
                          QStringLiteral("%1: %2").arg(name, qt_error_string(errno)));
    } else {
        source->device = QPointer<QIODevice>(device);
        source->length = uint64_t(device->size());
    }

    // A listing open: the engine hands over each record as it reads the
    // directory and keeps no table, so the entries are held once, here.
    struct Listing {
        QList<Entry> *entries;
        detail::EntryCache cache;
        static void expect(void *context, uint64_t count) {
            auto *self = static_cast<Listing *>(context);
            self->entries->clear();
            self->entries->reserve(qsizetype(std::min<uint64_t>(count, 1u << 26)));
        }
        static void record(void *context, const KivUnzipEntry *r) {
            auto *self = static_cast<Listing *>(context);
            self->entries->append(detail::toEntry(*r, self->cache));
        }
    } listing{&o.entries, {}};
    const KivUnzipSource record = source->record();
    KivUnzipOpenOptions options{};
    options.size = sizeof options;
    options.name_code_page = codePage;
    options.record = &Listing::record;
    options.expect = &Listing::expect;
    options.records_context = &listing;
    OpenMessages messages;
    KivUnzipCallbacks callbacks{};
    callbacks.size = sizeof callbacks;
    callbacks.context = &messages;
    callbacks.message = &OpenMessages::note;
    KivUnzipArchive *opened = nullptr;
    const int32_t status = ext->open(&record, &options, &callbacks, &opened);
    if (!opened) {
        o.entries = QList<Entry>();
        Error e = detail::errorOfStatus(status, messages.systemError);
        if (e == Error::FileNotFound && path.isEmpty())
            e = Error::ReadFailed;
        const QString reason = messages.first.isEmpty() ? errorText(e) : messages.first;
        return o.fail(e, QStringLiteral("%1: %2").arg(name, reason));
    }
    o.comment = QString::fromUtf8(ext->comment(opened));
    ext->close(opened);
    o.problems = messages.problems;
    o.engine = std::make_shared<detail::LazyEngine>(ext, std::move(source));
    o.opened = true;
    return o;
}

class Archive::Private {
  public:
    QString path;
    QPointer<QIODevice> device;
    int codePage = 0;
    QString password;
    bool opened = false;
    // The engine's archive with its table, opened when a job or a device
    // needs it (the listing keeps none in the engine).
    std::shared_ptr<detail::LazyEngine> engine;
    // A device that cannot seek: the engine's walk of its local headers.
    std::shared_ptr<detail::StreamArchive> stream;
    QString comment;
    QList<Entry> entries;
    mutable QHash<QString, qint64> byPath;  // made when a path is first looked up
    mutable bool havePaths = false;
    Error error = Error::None;
    QString errorString;
    QList<Problem> problems;  // of the last open()

    std::thread opening;  // openAsync()'s worker

    bool setError(Error e, const QString &text) {
        error = e;
        errorString = text;
        return e == Error::None;
    }

    void joinOpening() {
        if (opening.joinable())
            opening.join();
    }

    // Closed, before an open.
    void reset() {
        opened = false;
        engine.reset();
        stream.reset();
        problems.clear();
        entries = QList<Entry>();
        byPath = QHash<QString, qint64>();
        havePaths = false;
        comment.clear();
    }

    bool install(OpenOutcome &&o) {
        opened = o.opened;
        engine = std::move(o.engine);
        stream = std::move(o.stream);
        entries = std::move(o.entries);
        comment = std::move(o.comment);
        problems = std::move(o.problems);
        for (const Problem &p : std::as_const(problems))
            qCWarning(kiv::lcKivZip, "%s: %s%s%s", qPrintable(name()), qPrintable(p.entry),
                      p.entry.isEmpty() ? "" : ": ", qPrintable(p.reason));
        return setError(o.error, o.errorString);
    }

    QString name() const {
        if (!path.isEmpty())
            return path;
        if (auto *file = qobject_cast<QFileDevice *>(device.data()))
            return file->fileName();
        return QStringLiteral("the device");
    }

    // A stream's entries: every one once it has been walked to its end
    // (the listing walks it, once).
    void listStream() {
        int32_t status = KIVUNZIP_OK;
        if (!stream || stream->atEnd() || !stream->list(status))
            return;  // a job or a device holds it: the entries met so far
        entries = stream->entries();
        if (status != KIVUNZIP_OK && status != KIVUNZIP_WARNING) {
            const Error e = detail::errorOfStatus(status);
            setError(e, QStringLiteral("%1: %2").arg(name(), errorText(e)));
        }
    }

    void indexPaths() const {
        if (havePaths)
            return;
        byPath.reserve(entries.size());
        // Of two entries with one path the first is found, as peers do.
        for (qsizetype i = entries.size() - 1; i >= 0; --i)
            byPath.insert(entries[i].path, entries[i].index);
        havePaths = true;
    }

    // Where a write job writes: the archive file, or the device.
    detail::WriteTarget writeTarget() const { return {path, device, name()}; }

    // The positions of the paths; the first missing one in `missing`.
    bool resolve(const QStringList &paths, std::vector<uint64_t> &out, QString &missing) const {
        if (!paths.isEmpty())
            indexPaths();
        out.reserve(size_t(paths.size()));
        for (const QString &p : paths) {
            const auto it = byPath.constFind(p);
            if (it == byPath.constEnd()) {
                missing = p;
                return false;
            }
            out.push_back(uint64_t(*it));
        }
        return true;
    }
};

Archive::Archive(const QString &path, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    registerTypes();
    d->path = path;
}

Archive::Archive(QIODevice *device, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    registerTypes();
    d->device = device;
}

Archive::~Archive() {
    d->joinOpening();  // its outcome, posted to this archive, goes with it
    // The jobs go first: each cancels and waits for its worker.
    const QList<Job *> jobs = findChildren<Job *>(Qt::FindDirectChildrenOnly);
    for (Job *job : jobs) job->cancel();
    qDeleteAll(jobs);
    kiv::engine::SecureWipe(reinterpret_cast<char *>(d->password.data()),
                            size_t(d->password.size()) * sizeof(QChar));
}

void Archive::setPassword(const QString &password) {
    d->password = password;
}

void Archive::setNameCodePage(int codePage) {
    d->codePage = codePage;
}

bool Archive::open() {
    d->reset();
    return d->install(openArchive(d->path, d->device.data(), d->codePage, d->name()));
}

void Archive::openAsync() {
    d->reset();
    d->joinOpening();
    auto done = std::make_shared<OpenOutcome>();
    d->opening = std::thread([this, done, path = d->path, device = d->device.data(),
                              codePage = d->codePage, name = d->name()] {
        *done = openArchive(path, device, codePage, name);
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                d->joinOpening();
                const bool ok = d->install(std::move(*done));
                Q_EMIT opened(ok);
            },
            Qt::QueuedConnection);
    });
}

bool Archive::isOpening() const {
    return d->opening.joinable();
}

bool Archive::isOpen() const {
    return d->opened;
}

bool Archive::isStream() const {
    return d->stream != nullptr;
}

QList<Entry> Archive::entries() const {
    if (d->stream) {
        d->listStream();
        return d->stream->entries();
    }
    return d->entries;
}

Entry Archive::entry(const QString &path) const {
    if (d->stream) {
        d->listStream();
        const QList<Entry> met = d->stream->entries();
        for (const Entry &e : met)
            if (e.path == path)
                return e;
        return Entry();
    }
    d->indexPaths();
    const auto it = d->byPath.constFind(path);
    return it == d->byPath.constEnd() ? Entry() : d->entries.at(*it);
}

QList<Problem> Archive::problems() const {
    return d->problems;
}

QString Archive::comment() const {
    return d->comment;
}

Error Archive::error() const {
    return d->error;
}

QString Archive::errorString() const {
    return d->errorString;
}

std::unique_ptr<QIODevice> Archive::openEntry(const QString &path) {
    if (!d->opened) {
        d->setError(Error::NotOpen,
                    QStringLiteral("%1: %2").arg(d->name(), errorText(Error::NotOpen)));
        return nullptr;
    }
    if (d->stream) {
        if (d->stream->atEnd()) {
            d->setError(Error::NotSeekable,
                        QStringLiteral("%1: the stream was read to its end: a stream is read "
                                       "once, in order")
                            .arg(d->name()));
            return nullptr;
        }
        d->setError(Error::None, {});
        // The next entry of that path in the stream, when the device first
        // reads; the entries before it are passed by.
        auto reader = [stream = d->stream, path = path.toUtf8(), name = d->name()](
                          const KivUnzipSink &sink, const KivUnzipCallbacks &callbacks,
                          QString &why) {
            int32_t status = KIVUNZIP_OK;
            const auto call = [&](const KivUnzipExtension *ext, KivUnzipArchive *archive) {
                return ext->read_next(archive, path.constData(), &sink, &callbacks);
            };
            if (!stream->use(call, nullptr, false, status)) {
                why = QStringLiteral("%1: the stream is being read by another job or device")
                          .arg(name);
                return int32_t(KIVUNZIP_ERR_BAD_OPTIONS);
            }
            return status;
        };
        return std::make_unique<detail::EntryDevice>(std::move(reader), d->password.toUtf8());
    }
    std::vector<uint64_t> at;
    QString missing;
    if (!d->resolve({path}, at, missing)) {
        d->setError(Error::EntryNotFound,
                    QStringLiteral("%1: no entry %2").arg(d->name(), missing));
        return nullptr;
    }
    d->setError(Error::None, {});
    return std::make_unique<detail::EntryDevice>(
        detail::EntryDevice::entryAt(d->engine, at.front()), d->password.toUtf8());
}

Job *Archive::extract(const QStringList &paths, const QString &dir, const ExtractOptions &options) {
    std::unique_ptr<Job::Work> work;
    std::vector<uint64_t> at;
    QString missing;
    if (!d->opened) {
        work = std::make_unique<FailedWork>(
            Error::NotOpen, QStringLiteral("%1: %2").arg(d->name(), errorText(Error::NotOpen)));
    } else if (dir.isEmpty()) {
        work = std::make_unique<FailedWork>(Error::InvalidArgument,
                                            QStringLiteral("no folder to extract to"));
    } else if (!d->stream && !d->resolve(paths, at, missing)) {
        work = std::make_unique<FailedWork>(
            Error::EntryNotFound, QStringLiteral("%1: no entry %2").arg(d->name(), missing));
    } else {
        // Folders come back as stored, times included, as the peers do it.
        uint32_t flags = KIVUNZIP_JOB_FOLDER_TIMES | (options.flat ? KIVUNZIP_JOB_FLAT : 0);
        switch (options.overwrite) {
            case Overwrite::Ask:
                flags |= KIVUNZIP_JOB_ASK;
                break;
            case Overwrite::Always:
                flags |= KIVUNZIP_JOB_OVERWRITE;
                break;
            case Overwrite::Never:
                break;
            case Overwrite::Newer:
                flags |= KIVUNZIP_JOB_OVERWRITE | KIVUNZIP_JOB_ONLY_NEWER;
                break;
        }
        if (d->stream)
            work = std::make_unique<EngineJobWork>(
                d->stream, d->name(), KIVUNZIP_JOB_EXTRACT, paths, QFile::encodeName(dir), flags,
                d->password, uint32_t(std::max(0, options.stripComponents)));
        else
            work = std::make_unique<EngineJobWork>(d->engine, KIVUNZIP_JOB_EXTRACT, std::move(at),
                                                   QFile::encodeName(dir), flags, d->password,
                                                   uint32_t(std::max(0, options.stripComponents)));
    }
    auto *job = new Job(std::move(work), this);
    job->start();
    return job;
}

Job *Archive::test(const QStringList &paths) {
    std::unique_ptr<Job::Work> work;
    std::vector<uint64_t> at;
    QString missing;
    if (!d->opened) {
        work = std::make_unique<FailedWork>(
            Error::NotOpen, QStringLiteral("%1: %2").arg(d->name(), errorText(Error::NotOpen)));
    } else if (d->stream) {
        work = std::make_unique<EngineJobWork>(d->stream, d->name(), KIVUNZIP_JOB_TEST, paths,
                                               QByteArray(), 0, d->password);
    } else if (!d->resolve(paths, at, missing)) {
        work = std::make_unique<FailedWork>(
            Error::EntryNotFound, QStringLiteral("%1: no entry %2").arg(d->name(), missing));
    } else {
        work = std::make_unique<EngineJobWork>(d->engine, KIVUNZIP_JOB_TEST, std::move(at),
                                               QByteArray(), 0, d->password);
    }
    auto *job = new Job(std::move(work), this);
    job->start();
    return job;
}

QList<WritableMethod> Archive::writableMethods() {
    return detail::writableMethods();
}

Job *Archive::add(const QStringList &paths, const AddOptions &options) {
    return startWrite(detail::addWork(d->writeTarget(), paths, options));
}

Job *Archive::remove(const QStringList &paths) {
    return startWrite(detail::removeWork(d->writeTarget(), paths));
}

Job *Archive::rename(const QString &from, const QString &to) {
    return startWrite(detail::renameWork(d->writeTarget(), from, to));
}

Job *Archive::setComment(const QString &comment) {
    return startWrite(detail::commentWork(d->writeTarget(), comment));
}

Job *Archive::startWrite(std::unique_ptr<Job::Work> work) {
    auto *job = new Job(std::move(work), this);
    // An open archive shows what the job wrote.
    connect(job, &Job::finished, this, [this, job] {
        if (d->opened && job->error() == Error::None)
            open();
    });
    job->start();
    return job;
}

}  // namespace KivZip
