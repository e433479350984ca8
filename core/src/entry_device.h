#pragma once
// The device Archive::openEntry() returns: the engine decodes the entry on
// a worker thread into a bounded buffer that reads take from, so a
// gigabyte entry costs a few MiB of memory. The engine checks the CRC (or
// the AES code) after the last byte: a bad one makes the read after the
// content fail.
#include <QIODevice>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine.h"

namespace KivZip::detail {

class EntryDevice final : public QIODevice {
    Q_OBJECT
  public:
    // Decodes the entry into the sink (on the device's thread): a status of
    // kivunzip.h, with a reason when it fails before the engine could say.
    using Reader = std::function<int32_t(const KivUnzipSink &sink,
                                         const KivUnzipCallbacks &callbacks, QString &why)>;
    // The entry at `index` of the engine's archive.
    static Reader entryAt(std::shared_ptr<LazyEngine> engine, uint64_t index);

    EntryDevice(Reader reader, QByteArray password);
    ~EntryDevice() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    bool waitForReadyRead(int msecs) override;
    void close() override;

  protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    static int32_t take(void *context, const void *data, uint32_t size);
    static int32_t givePassword(void *context, const char *entry, char *buffer, int32_t size);
    static void note(void *context, const KivUnzipMessage *message);
    void produce();
    void stop();

    Reader reader_;
    QByteArray password_;
    int passwordAsks_ = 0;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<QByteArray> chunks_;
    qint64 buffered_ = 0;
    qsizetype offset_ = 0;  // read from the first chunk
    bool ended_ = false;    // the engine returned
    bool stopping_ = false;
    int32_t status_ = 0;
    QString failure_;
    std::thread thread_;
};

}  // namespace KivZip::detail
