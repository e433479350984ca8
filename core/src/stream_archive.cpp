/*
 * Feeds the unzip engine from a forward-only device and keeps the entries it has met. open() gives
 * the engine read() as its source, with this object as context. Later calls go through use(),
 * which holds busy_ throughout, lends the caller's cancel test to read() and then collects new
 * entries. entries_ has its own lock, so entries() does not wait for a running call.
 */
#include "stream_archive.h"

#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileDevice>
#include <QIODevice>
#include <QProcess>
#include <cerrno>

namespace KivZip::detail {

namespace {

constexpr int kWaitStepMs = 100;

// Keeps the first error message of a call.
struct FirstError {
    QString reason;
    int systemError = 0;
    // Reason and errno come from the same message. An error with an empty reason leaves the place
    // free, so the next error message overwrites both fields.
    static void note(void *context, const KivUnzipMessage *m) {
        auto *self = static_cast<FirstError *>(context);
        if (m->kind == KIVUNZIP_MSG_ERROR && self->reason.isEmpty()) {
            self->reason = QString::fromUtf8(m->reason);
            self->systemError = m->error_number;
        }
    }
};

}  // namespace

StreamArchive::StreamArchive(const KivUnzipExtension *ext, QIODevice *device, QByteArray name,
                             int codePage)
    : ext_(ext), device_(device), name_(std::move(name)), codePage_(codePage) {}

StreamArchive::~StreamArchive() {
    ext_->close(archive_);
}

// The engine's forward read. A pipe or a file descriptor is waited on with
// poll, a process or another device with waitForReadyRead, in steps, so
// that a cancel is seen while nothing arrives.
int64_t StreamArchive::read(void *context, void *buffer, uint32_t size) {
    auto *self = static_cast<StreamArchive *>(context);
    QIODevice *device = self->device_.data();
    if (!device)
        return -EIO;
    auto *file = qobject_cast<QFileDevice *>(device);
    for (;;) {
        if (self->cancelled_ && self->cancelled_())
            return -ECANCELED;
        // A closed device is read too: its read fails and gives -EIO instead of an endless wait.
        if (device->bytesAvailable() > 0 || !device->isOpen()) {
            const qint64 got = device->read(static_cast<char *>(buffer), size);
            return got < 0 ? -EIO : got;
        }
        if (file && file->handle() >= 0) {
            pollfd p{file->handle(), POLLIN, 0};
            const int ready = ::poll(&p, 1, kWaitStepMs);
            if (ready < 0 && errno != EINTR)
                return -errno;
            // Here 0 is a timeout and a negative value is EINTR; both go round again so that the
            // cancel test runs.
            if (ready <= 0)
                continue;
            // Nothing is buffered in the device: its descriptor is read as is.
            const ssize_t got = ::read(file->handle(), buffer, size);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return got < 0 ? -errno : got;
        }
        const qint64 got = device->read(static_cast<char *>(buffer), size);
        if (got != 0)
            return got < 0 ? -EIO : got;
        if (auto *process = qobject_cast<QProcess *>(device);
            process && process->state() == QProcess::NotRunning && process->bytesAvailable() == 0)
            return 0;
        // A device that has nothing more says so at once; one that waits
        // for more takes the whole step.
        QElapsedTimer waited;
        waited.start();
        // False after 2 ms with nothing buffered is taken as the end; false after the full 100 ms
        // goes round again. A process is left out because its state, tested above, tells its end.
        if (!device->waitForReadyRead(kWaitStepMs) && device->bytesAvailable() == 0 &&
            waited.elapsed() < kWaitStepMs / 2 && !qobject_cast<QProcess *>(device))
            return 0;
    }
}

int32_t StreamArchive::open(QString &why, int &systemError) {
    KivUnzipSource source{};
    source.size = sizeof source;
    source.fd = -1;
    source.read = &StreamArchive::read;
    source.read_context = this;
    source.name = name_.constData();
    KivUnzipOpenOptions options{};
    options.size = sizeof options;
    options.name_code_page = codePage_;
    FirstError first;
    KivUnzipCallbacks callbacks{};
    callbacks.size = sizeof callbacks;
    callbacks.context = &first;
    callbacks.message = &FirstError::note;
    const int32_t status = ext_->open(&source, &options, &callbacks, &archive_);
    why = first.reason;
    systemError = first.systemError;
    return status;
}

bool StreamArchive::use(const Call &call, const std::function<bool()> &cancelled, bool toEnd,
                        int32_t &status) {
    // A second caller gets false at once instead of waiting, with status left untouched.
    std::unique_lock<std::mutex> hold(busy_, std::try_to_lock);
    if (!hold.owns_lock())
        return false;
    cancelled_ = cancelled;
    status = call(ext_, archive_);
    cancelled_ = nullptr;
    keepNewEntries();
    // Other errors count as the end too, since the stream cannot be walked twice. After a cancel
    // or refused options atEnd_ is left alone, so list() can try again.
    if (toEnd && status != KIVUNZIP_ERR_CANCELLED && status != KIVUNZIP_ERR_BAD_OPTIONS)
        atEnd_ = true;
    return true;
}

void StreamArchive::keepNewEntries() {
    const uint64_t count = ext_->entry_count(archive_);
    std::lock_guard<std::mutex> hold(entriesLock_);
    // Positions match the engine's indexes: with 3 entries kept and a count of 5, records 3 and 4
    // are fetched. Stopping at a failed record keeps that match, and the next call retries it.
    for (uint64_t i = uint64_t(entries_.size()); i < count; ++i) {
        KivUnzipEntry record{};
        record.size = sizeof record;
        if (ext_->entry(archive_, i, &record) != KIVUNZIP_OK)
            break;
        entries_.append(toEntry(record, cache_));
    }
}

QList<Entry> StreamArchive::entries() const {
    std::lock_guard<std::mutex> hold(entriesLock_);
    return entries_;
}

// status is also KIVUNZIP_OK when use() finds the stream held, so the return value must be tested
// first.
bool StreamArchive::list(int32_t &status) {
    status = KIVUNZIP_OK;
    if (atEnd_)
        return true;
    return use(
        [](const KivUnzipExtension *ext, KivUnzipArchive *archive) {
            KivUnzipJob job{};
            job.size = sizeof job;
            job.kind = KIVUNZIP_JOB_LIST;
            return ext->run(archive, &job, nullptr);
        },
        nullptr, true, status);
}

}  // namespace KivZip::detail
