#pragma once
// An archive on a device that cannot seek (a pipe, standard input, a
// process): the unzip engine's stream context (kivunzip_ext.h, a source
// that reads forward), which walks the local headers in order, once. One
// call on it at a time, from whichever thread (a job's worker, an entry
// device's, the archive's for a listing); the entries it has met are kept
// here as they come, for Archive::entries() on the archive's thread.
//
// The device is read from the calling thread. A read waits for data in
// steps of 100 ms and ends at once when the call is cancelled, so a job on
// a pipe that delivers nothing still cancels within a second.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

#include "convert.h"
#include "engine.h"
#include "kivzip/archive.h"

class QIODevice;

namespace KivZip::detail {

class StreamArchive {
  public:
    StreamArchive(const KivUnzipExtension *ext, QIODevice *device, QByteArray name, int codePage);
    ~StreamArchive();
    StreamArchive(const StreamArchive &) = delete;
    StreamArchive &operator=(const StreamArchive &) = delete;

    // Opens the stream: reads its first local header. A status of
    // kivunzip.h; the first error's reason and errno with it.
    int32_t open(QString &why, int &systemError);

    using Call = std::function<int32_t(const KivUnzipExtension *, KivUnzipArchive *)>;
    // Runs `call` on the stream unless another call holds it (then false);
    // reads end when `cancelled` says so. The entries met are kept after.
    // `toEnd` says the call walks the rest of the stream.
    bool use(const Call &call, const std::function<bool()> &cancelled, bool toEnd, int32_t &status);

    // The entries met so far, in stream order.
    QList<Entry> entries() const;
    // Walks the rest of the stream (unless it was read to its end) so that
    // entries() holds every entry; false when another call holds it.
    bool list(int32_t &status);
    // The stream was read to its end: nothing more can be read from it.
    bool atEnd() const { return atEnd_.load(); }

  private:
    static int64_t read(void *context, void *buffer, uint32_t size);
    void keepNewEntries();

    const KivUnzipExtension *ext_;
    QPointer<QIODevice> device_;
    QByteArray name_;
    int codePage_;
    KivUnzipArchive *archive_ = nullptr;
    std::mutex busy_;  // one call at a time
    std::function<bool()> cancelled_;
    std::atomic<bool> atEnd_{false};
    mutable std::mutex entriesLock_;
    QList<Entry> entries_;
    EntryCache cache_;
};

}  // namespace KivZip::detail
