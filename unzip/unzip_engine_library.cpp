#include "unzip/unzip_engine_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/control_globals.h"
#include "platform/kiv_error.h"
#include "platform/path_names.h"
#include "platform/system_folders.h"

namespace mUnzip {
namespace {

constexpr char kEngineFile[] = "kivunzip.dll";

// Only this user or root may be able to change code we are about to run:
// the file and the folder it sits in must belong to one of them and be closed
// to writing by others. Group write counts as closed for the user's own group
// (the usual private group), as the engine installation also accepts; a
// sticky folder such as /tmp keeps others from replacing our file.
bool ClosedToOthers(const struct stat &info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return false;
    if ((info.st_mode & S_IWOTH) != 0)
        return false;
    return (info.st_mode & S_IWGRP) == 0 || info.st_gid == ::getegid();
}

QString UnsafeReason(const QString &path) {
    struct stat file {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return QStringLiteral("not found");
    if (!ClosedToOthers(file))
        return QStringLiteral("writable by other users");
    struct stat folder {};
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(parent.constData(), &folder) != 0)
        return QStringLiteral("not found");
    if (!ClosedToOthers(folder) && (folder.st_mode & S_ISVTX) == 0)
        return QStringLiteral("in a folder writable by other users");
    return {};
}

}  // namespace

QString UnzipEngineLibrary::DefaultPath() {
    QString folder = kiv::g_sSystemFolder;
    if (folder.isEmpty())
        folder = kiv::WithTrailingSeparator(kiv::SystemDirectory());
    // Never a bare name: the loader would search its own path list for it.
    if (folder.isEmpty())
        return {};
    return kiv::JoinPath(folder, QString::fromLatin1(kEngineFile));
}

UnzipEngineLibrary::UnzipEngineLibrary() : UnzipEngineLibrary(DefaultPath()) {}

UnzipEngineLibrary::UnzipEngineLibrary(const QString &path) {
    using kiv::KivError;
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        throw KivError(kiv::errors::kFileNotFound, {},
                       QStringLiteral("File not found: %1").arg(QString::fromLatin1(kEngineFile)));
    // Judge (and load) the file a link leads to, in the folder it really sits in.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString unsafe =
        resolved.isEmpty() ? QStringLiteral("not found") : UnsafeReason(resolved);
    if (unsafe == QStringLiteral("not found"))
        throw KivError(kiv::errors::kFileNotFound, {},
                       QStringLiteral("File not found: %1").arg(path));
    if (!unsafe.isEmpty())
        throw KivError(kiv::errors::kLibraryLoadFailed, {},
                       QStringLiteral("Error in loading DLL %1: %2").arg(path, unsafe));
    m_library.setFileName(resolved);
    if (!m_library.load())
        throw KivError(
            kiv::errors::kLibraryLoadFailed, {},
            QStringLiteral("Error in loading DLL %1: %2").arg(path, m_library.errorString()));
    m_fnSingleEntryUnzip =
        reinterpret_cast<Wiz_SingleEntryUnzipFn>(m_library.resolve("Wiz_SingleEntryUnzip"));
    m_fnVersion = reinterpret_cast<UzpVersion2Fn>(m_library.resolve("UzpVersion2"));
    if (!m_fnSingleEntryUnzip || !m_fnVersion) {
        m_library.unload();
        throw KivError(kiv::errors::kEntryPointMissing, {},
                       QStringLiteral("Can't find DLL entry point %1 in %2")
                           .arg(QString::fromLatin1(m_fnSingleEntryUnzip ? "UzpVersion2"
                                                                         : "Wiz_SingleEntryUnzip"),
                                path));
    }
}

UnzipEngineLibrary::~UnzipEngineLibrary() {
    m_library.unload();
}

}  // namespace mUnzip
