#include "zip/zip_engine_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/control_globals.h"
#include "platform/kiv_error.h"
#include "platform/path_names.h"
#include "platform/system_folders.h"
#include "zip/m_zip.h"

namespace mZip {
namespace {

constexpr char kEngineFile[] = "kivzip.dll";

bool TrustedOwner(const struct stat &info) {
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// Code we are about to run must be out of other users' reach: the file and
// its folder belong to this user or root and are closed to writing by others
// (a sticky folder such as /tmp is closed enough: others cannot replace a file
// they do not own there). The same rule guards the unzip engine.
QString UnsafeReason(const QString &path) {
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return QStringLiteral("not found");
    if (!TrustedOwner(file) || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("writable by other users");
    struct stat folder {};
    const QString parent = QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
    if (::stat(QFile::encodeName(parent).constData(), &folder) != 0)
        return QStringLiteral("not found");
    if (!TrustedOwner(folder) ||
        ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0))
        return QStringLiteral("in a folder writable by other users");
    return {};
}

kiv::KivError Error(int32_t number, const QString &description) {
    return kiv::KivError(number, ErrorSource(), description);
}

}  // namespace

QString ZipEngineLibrary::DefaultPath() {
    QString folder = kiv::g_sSystemFolder;
    if (folder.isEmpty())
        folder = kiv::WithTrailingSeparator(kiv::SystemDirectory());
    // Never a bare name: the loader would search its own path list for it.
    if (folder.isEmpty())
        return {};
    return kiv::JoinPath(folder, QString::fromLatin1(kEngineFile));
}

ZipEngineLibrary::ZipEngineLibrary() {
    const QString path = DefaultPath();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        throw Error(kiv::errors::kFileNotFound,
                    QStringLiteral("File not found: %1").arg(QString::fromLatin1(kEngineFile)));
    const QString unsafe = UnsafeReason(path);
    if (unsafe == QStringLiteral("not found"))
        throw Error(kiv::errors::kFileNotFound, QStringLiteral("File not found: %1").arg(path));
    if (!unsafe.isEmpty())
        throw Error(kiv::errors::kLibraryLoadFailed,
                    QStringLiteral("Error in loading DLL %1: %2").arg(path, unsafe));
    m_library.setFileName(path);
    if (!m_library.load())
        throw Error(
            kiv::errors::kLibraryLoadFailed,
            QStringLiteral("Error in loading DLL %1: %2").arg(path, m_library.errorString()));
    m_fnInit = reinterpret_cast<ZpInitFn>(m_library.resolve("ZpInit"));
    m_fnSetOptions = reinterpret_cast<ZpSetOptionsFn>(m_library.resolve("ZpSetOptions"));
    m_fnArchive = reinterpret_cast<ZpArchiveFn>(m_library.resolve("ZpArchive"));
    if (!m_fnInit || !m_fnSetOptions || !m_fnArchive) {
        const char *missing = !m_fnInit ? "ZpInit" : !m_fnSetOptions ? "ZpSetOptions" : "ZpArchive";
        m_library.unload();
        throw Error(kiv::errors::kEntryPointMissing,
                    QStringLiteral("Can't find DLL entry point %1 in %2")
                        .arg(QString::fromLatin1(missing), path));
    }
}

ZipEngineLibrary::~ZipEngineLibrary() {
    m_library.unload();
}

}  // namespace mZip
