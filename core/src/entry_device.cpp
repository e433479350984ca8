#include "entry_device.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engines/common/secure_wipe.h"
#include "kivzip/archive.h"

namespace KivZip::detail {
namespace {

// The most the engine decodes ahead of the reader.
constexpr qint64 kBufferLimit = 4 << 20;

}  // namespace

EntryDevice::Reader EntryDevice::entryAt(std::shared_ptr<LazyEngine> engine, uint64_t index) {
    return [engine = std::move(engine), index](const KivUnzipSink &sink,
                                               const KivUnzipCallbacks &callbacks, QString &why) {
        int32_t status = KIVUNZIP_OK;
        const std::shared_ptr<EngineArchive> archive = engine->get(status, why);
        if (!archive)
            return status;
        return archive->ext()->read_entry(archive->get(), index, &sink, &callbacks);
    };
}

EntryDevice::EntryDevice(Reader reader, QByteArray password)
    : reader_(std::move(reader)), password_(std::move(password)) {
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    thread_ = std::thread([this] { produce(); });
}

EntryDevice::~EntryDevice() {
    stop();
    kiv::engine::SecureWipe(password_.data(), size_t(password_.size()));
}

void EntryDevice::produce() {
    KivUnzipSink sink{};
    sink.size = sizeof sink;
    sink.fd = -1;
    sink.write = &EntryDevice::take;
    sink.write_context = this;
    KivUnzipCallbacks callbacks{};
    callbacks.size = sizeof callbacks;
    callbacks.context = this;
    callbacks.password = &EntryDevice::givePassword;
    callbacks.message = &EntryDevice::note;
    QString why;
    const int32_t status = reader_(sink, callbacks, why);
    if (!why.isEmpty()) {
        std::lock_guard<std::mutex> hold(lock_);
        if (failure_.isEmpty())
            failure_ = why;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        status_ = status;
        if (status && failure_.isEmpty())
            failure_ = errorText(Error::ReadFailed);
    }
    changed_.notify_all();
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT readChannelFinished(); }, Qt::QueuedConnection);
}

int32_t EntryDevice::take(void *context, const void *data, uint32_t size) {
    auto *self = static_cast<EntryDevice *>(context);
    std::unique_lock<std::mutex> hold(self->lock_);
    self->changed_.wait(hold, [self] { return self->stopping_ || self->buffered_ < kBufferLimit; });
    if (self->stopping_)
        return ECANCELED;
    const bool wasEmpty = self->buffered_ == 0;
    self->chunks_.emplace_back(static_cast<const char *>(data), qsizetype(size));
    self->buffered_ += size;
    hold.unlock();
    self->changed_.notify_all();
    if (wasEmpty)
        QMetaObject::invokeMethod(
            self, [self] { Q_EMIT self->readyRead(); }, Qt::QueuedConnection);
    return 0;
}

int32_t EntryDevice::givePassword(void *context, const char *, char *buffer, int32_t size) {
    auto *self = static_cast<EntryDevice *>(context);
    // The archive's password, once: no one is there to ask for another.
    if (self->password_.isEmpty() || self->passwordAsks_++ > 0 || size <= 0)
        return KIVUNZIP_PASSWORD_NONE;
    const qsizetype n = std::min<qsizetype>(self->password_.size(), size - 1);
    std::memcpy(buffer, self->password_.constData(), size_t(n));
    buffer[n] = '\0';
    return KIVUNZIP_PASSWORD_GIVEN;
}

void EntryDevice::note(void *context, const KivUnzipMessage *m) {
    auto *self = static_cast<EntryDevice *>(context);
    if (m->kind != KIVUNZIP_MSG_ERROR)
        return;
    std::lock_guard<std::mutex> hold(self->lock_);
    if (self->failure_.isEmpty())
        self->failure_ =
            QString::fromUtf8(m->entry) + QStringLiteral(": ") + QString::fromUtf8(m->reason);
}

qint64 EntryDevice::readData(char *data, qint64 maxSize) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return buffered_ > 0 || ended_; });
    qint64 copied = 0;
    while (copied < maxSize && !chunks_.empty()) {
        QByteArray &front = chunks_.front();
        const qint64 n = std::min<qint64>(maxSize - copied, front.size() - offset_);
        std::memcpy(data + copied, front.constData() + offset_, size_t(n));
        copied += n;
        offset_ += n;
        if (offset_ == front.size()) {
            chunks_.pop_front();
            offset_ = 0;
        }
    }
    buffered_ -= copied;
    if (copied > 0) {
        hold.unlock();
        changed_.notify_all();
        return copied;
    }
    if (status_ != KIVUNZIP_OK) {
        const QString why = failure_;
        hold.unlock();
        setErrorString(why);
        return -1;
    }
    return 0;
}

qint64 EntryDevice::bytesAvailable() const {
    std::lock_guard<std::mutex> hold(lock_);
    return buffered_ + QIODevice::bytesAvailable();
}

bool EntryDevice::atEnd() const {
    std::unique_lock<std::mutex> hold(lock_);
    if (!ended_ || buffered_ > 0)
        return false;
    if (status_ != KIVUNZIP_OK) {
        // Readers that stop at the end see the failure too; atEnd() is
        // called on the reader's thread, as setErrorString() must be.
        const QString why = failure_;
        hold.unlock();
        const_cast<EntryDevice *>(this)->setErrorString(why);
    }
    return true;
}

bool EntryDevice::waitForReadyRead(int msecs) {
    std::unique_lock<std::mutex> hold(lock_);
    auto ready = [this] { return buffered_ > 0 || ended_; };
    if (msecs < 0)
        changed_.wait(hold, ready);
    else
        changed_.wait_for(hold, std::chrono::milliseconds(msecs), ready);
    return buffered_ > 0;
}

void EntryDevice::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void EntryDevice::close() {
    stop();
    QIODevice::close();
}

}  // namespace KivZip::detail
