#pragma once
// The engines as the core reaches them: loaded once per process, the way
// the control loads them (the engines its file carries are written to the
// system folder first, then the engine there is loaded by full path), and
// bound through their extension interfaces.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>
#include <mutex>

#include "engines/common/fd.h"
#include "engines/unzip/kivunzip_ext.h"
#include "engines/zip/kivzip_ext.h"

class QIODevice;

namespace KivZip::detail {

// The engine's extension table, or null with the reason in `why`.
const KivUnzipExtension *unzipExtension(QString *why);
// The zip engine's, loaded the same way.
const ZipExtInterface *zipExtension(QString *why);

// One archive opened in the engine; shared by the Archive, its jobs and the
// devices of its entries, which may outlive it. The engine allows reads of
// entries and jobs on several threads at once on one archive.
class EngineArchive {
  public:
    EngineArchive(const KivUnzipExtension *ext, KivUnzipArchive *archive)
        : ext_(ext), archive_(archive) {}
    ~EngineArchive() { ext_->close(archive_); }
    EngineArchive(const EngineArchive &) = delete;
    EngineArchive &operator=(const EngineArchive &) = delete;
    const KivUnzipExtension *ext() const { return ext_; }
    KivUnzipArchive *get() const { return archive_; }

  private:
    const KivUnzipExtension *ext_;
    KivUnzipArchive *archive_;
};

// Where an archive's bytes come from, kept by open() for the engine's
// opens: a descriptor of the core's own (the file as open() found it, even
// when it is replaced meanwhile), or a seekable device read through seek
// and read.
struct EngineSource {
    kiv::engine::Fd fd;
    QPointer<QIODevice> device;  // with no fd
    uint64_t length = 0;         // the device's size
    QByteArray name;             // the archive's name in messages (UTF-8)
    int codePage = 0;
    // The source record of an engine open; valid while this lives.
    KivUnzipSource record() const;
};

// The archive opened in the engine with its table, once, when a job or an
// entry's device first needs it, on that one's thread: a listing keeps no
// table in the engine (the core's list is the only one), and jobs, which
// need it, open it off the caller's thread.
class LazyEngine {
  public:
    LazyEngine(const KivUnzipExtension *ext, std::shared_ptr<const EngineSource> source)
        : ext_(ext), source_(std::move(source)) {}
    // The archive, or null with the failure's status and text.
    std::shared_ptr<EngineArchive> get(int32_t &status, QString &why);

  private:
    const KivUnzipExtension *ext_;
    std::shared_ptr<const EngineSource> source_;
    std::mutex lock_;
    std::shared_ptr<EngineArchive> archive_;
};

}  // namespace KivZip::detail
