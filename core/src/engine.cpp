#include "engine.h"

#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <cerrno>
#include <cstring>

#include "engines/unzip/kivunzip.h"
#include "engines/zip/kivzip.h"
#include "kivzip/archive.h"
#include "runtime/control_globals.h"
#include "runtime/engine_library.h"
#include "runtime/extract_dll.h"
#include "runtime/kiv_error.h"
#include "runtime/kiv_log.h"
#include "runtime/path_names.h"
#include "runtime/system_folders.h"

namespace KivZip::detail {
namespace {

template <typename Table>
struct LoadedEngine {
    std::mutex lock;
    std::unique_ptr<kiv::EngineLibrary> library;  // kept for the process's life
    const Table *ext = nullptr;
};

// The control's module-wide values are per thread: set for the load on this
// thread and put back after, so a control on the same thread keeps its own.
class ThreadGlobals {
  public:
    ThreadGlobals() : control_(kiv::g_sControlFolder), system_(kiv::g_sSystemFolder) {}
    ~ThreadGlobals() {
        kiv::g_sControlFolder = control_;
        kiv::g_sSystemFolder = system_;
    }
    ThreadGlobals(const ThreadGlobals &) = delete;
    ThreadGlobals &operator=(const ThreadGlobals &) = delete;

  private:
    QString control_, system_;
};

// Loads an engine of the control's file by name, as the control does; null
// with the reason in `why` when it cannot be loaded.
std::unique_ptr<kiv::EngineLibrary> loadEngine(const QString &name, QString *why) {
    ThreadGlobals keep;
    // The core's file sits beside the control's, which carries the engines:
    // the control's installation step writes them to the system folder
    // when they are missing there or differ.
    const QString ownFile = kiv::ControlModuleFile();
    kiv::g_sControlFolder = ownFile.isEmpty()
                                ? QString()
                                : kiv::WithTrailingSeparator(QFileInfo(ownFile).absolutePath());
    kiv::InstallEngines();
    try {
        return std::make_unique<kiv::EngineLibrary>(kiv::EngineLibrary::DefaultPath(name), name);
    } catch (const kiv::KivError &error) {
        if (why)
            *why = error.Description();
        qCWarning(kiv::lcKivZip, "%s: %s", qPrintable(name), qPrintable(error.Description()));
        return nullptr;
    }
}

// An engine's extension table of `version`, resolved through `symbol`.
template <typename Table, typename GetFn>
const Table *loadExtension(LoadedEngine<Table> &e, const char *engineName, const char *symbol,
                           uint32_t version, QString *why) {
    std::lock_guard<std::mutex> hold(e.lock);
    if (e.ext)
        return e.ext;
    const QString name = QString::fromLatin1(engineName);
    auto library = loadEngine(name, why);
    if (!library)
        return nullptr;
    auto get = library->ResolveOptional<GetFn>(symbol);
    const Table *ext = get ? get(version) : nullptr;
    if (!ext || ext->size < sizeof(Table)) {
        const QString text = QStringLiteral("%1 lacks the extension interface version %2")
                                 .arg(kiv::EngineLibrary::DefaultPath(name))
                                 .arg(version);
        if (why)
            *why = text;
        qCWarning(kiv::lcKivZip, "%s", qPrintable(text));
        return nullptr;
    }
    e.library = std::move(library);
    e.ext = ext;
    return ext;
}

// A seekable device as the engine's read callback: seek, then read. The
// engine calls it from one thread at a time.
int32_t readDevice(void *context, uint64_t offset, void *buffer, uint32_t size) {
    auto *device = static_cast<QIODevice *>(context);
    if (!device->seek(qint64(offset)))
        return EIO;
    auto *p = static_cast<char *>(buffer);
    while (size > 0) {
        const qint64 got = device->read(p, size);
        if (got <= 0)
            return EIO;
        p += got;
        size -= uint32_t(got);
    }
    return 0;
}

// Keeps the first error message of an open.
void firstError(void *context, const KivUnzipMessage *m) {
    auto *why = static_cast<QString *>(context);
    if (m->kind == KIVUNZIP_MSG_ERROR && why->isEmpty())
        *why = QString::fromUtf8(m->reason);
}

}  // namespace

KivUnzipSource EngineSource::record() const {
    KivUnzipSource source{};
    source.size = sizeof source;
    source.fd = fd.valid() ? fd.get() : -1;
    if (!fd.valid()) {
        source.read_at = &readDevice;
        source.read_context = device.data();
        source.length = length;
    }
    source.name = name.constData();
    return source;
}

std::shared_ptr<EngineArchive> LazyEngine::get(int32_t &status, QString &why) {
    std::lock_guard<std::mutex> hold(lock_);
    if (archive_)
        return archive_;
    if (!source_->fd.valid() && !source_->device) {
        status = KIVUNZIP_ERR_NOT_FOUND;
        why = QStringLiteral("the device is gone");
        return nullptr;
    }
    const KivUnzipSource source = source_->record();
    KivUnzipOpenOptions options{};
    options.size = sizeof options;
    options.name_code_page = source_->codePage;
    KivUnzipCallbacks callbacks{};
    callbacks.size = sizeof callbacks;
    callbacks.context = &why;
    callbacks.message = &firstError;
    KivUnzipArchive *opened = nullptr;
    status = ext_->open(&source, &options, &callbacks, &opened);
    if (!opened) {
        if (why.isEmpty())
            why = QStringLiteral("cannot be read again");
        return nullptr;
    }
    archive_ = std::make_shared<EngineArchive>(ext_, opened);
    return archive_;
}

namespace {

LoadedEngine<KivUnzipExtension> &unzipLoaded() {
    static LoadedEngine<KivUnzipExtension> loaded;
    return loaded;
}

LoadedEngine<ZipExtInterface> &zipLoaded() {
    static LoadedEngine<ZipExtInterface> loaded;
    return loaded;
}

// The fields both engines' version records share.
template <typename Record>
void fillVersion(EngineInfo &info, const Record &record, const uint8_t *version) {
    info.major = version[0];
    info.minor = version[1];
    info.patch = version[2];
    info.beta =
        QString::fromLatin1(record.beta, qsizetype(strnlen(record.beta, sizeof record.beta)));
    // The records' dates read "22 Dec 2026", in English.
    info.released = QLocale::c().toDate(
        QString::fromLatin1(record.date, qsizetype(strnlen(record.date, sizeof record.date))),
        QStringLiteral("d MMM yyyy"));
}

}  // namespace

const KivUnzipExtension *unzipExtension(QString *why) {
    return loadExtension<KivUnzipExtension, KivUnzipGetExtensionFn>(
        unzipLoaded(), kiv::kUnzipEngineName, "KivUnzipGetExtension", KIVUNZIP_EXT_VERSION, why);
}

const ZipExtInterface *zipExtension(QString *why) {
    return loadExtension<ZipExtInterface, ZpExtensionFn>(zipLoaded(), kiv::kZipEngineName,
                                                         "ZpExtension", KIVZIP_EXT_VERSION, why);
}

}  // namespace KivZip::detail

namespace KivZip {

QList<EngineInfo> engines() {
    using namespace detail;
    EngineInfo unzip;
    unzip.name = QString::fromLatin1(kiv::kUnzipEngineName);
    unzip.path = kiv::EngineLibrary::DefaultPath(unzip.name);
    if (unzipExtension(&unzip.error)) {
        LoadedEngine<KivUnzipExtension> &e = unzipLoaded();
        std::lock_guard<std::mutex> hold(e.lock);
        unzip.loaded = true;
        unzip.error.clear();
        if (auto version = e.library->ResolveOptional<UzpVersion2Fn>("UzpVersion2")) {
            UnzipVersionInfo record{};
            record.length = sizeof record;
            version(&record);
            // [3] is the engine's own version; the others are the format's.
            fillVersion(unzip, record, record.version[3]);
            unzip.versionKnown = true;
        }
    }
    EngineInfo zip;
    zip.name = QString::fromLatin1(kiv::kZipEngineName);
    zip.path = kiv::EngineLibrary::DefaultPath(zip.name);
    if (zipExtension(&zip.error)) {
        LoadedEngine<ZipExtInterface> &e = zipLoaded();
        std::lock_guard<std::mutex> hold(e.lock);
        zip.loaded = true;
        zip.error.clear();
        if (auto version = e.library->ResolveOptional<ZpVersionFn>("ZpVersion")) {
            ZipVersionInfo record{};
            record.length = sizeof record;
            version(&record);
            fillVersion(zip, record, record.version);
            zip.versionKnown = true;
        }
    }
    return {unzip, zip};
}

}  // namespace KivZip
