#include "runtime/engine_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "runtime/control_globals.h"
#include "runtime/kiv_error.h"
#include "runtime/path_names.h"
#include "runtime/system_folders.h"

namespace kiv {
namespace {

// Only this user or root may be able to change code we are about to run: the
// file and the folder it sits in must belong to one of them and be closed to
// writing by others. Group write counts as closed for the user's own group
// (the usual private group), as the engine installation also accepts; a
// sticky folder such as /tmp keeps others from replacing our file.
bool ClosedToOthers(const struct stat &info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return false;
    if ((info.st_mode & S_IWOTH) != 0)
        return false;
    return (info.st_mode & S_IWGRP) == 0 || info.st_gid == ::getegid();
}

enum class Verdict { Safe, Missing, FileOpen, FolderOpen };

Verdict Judge(const QString &path) {
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return Verdict::Missing;
    if (!ClosedToOthers(file))
        return Verdict::FileOpen;
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0)
        return Verdict::Missing;
    if (!ClosedToOthers(folder) && (folder.st_mode & S_ISVTX) == 0)
        return Verdict::FolderOpen;
    return Verdict::Safe;
}

}  // namespace

QString EngineLibrary::DefaultPath(const QString &fileName) {
    QString folder = g_sSystemFolder;
    if (folder.isEmpty())
        folder = WithTrailingSeparator(SystemDirectory());
    // Never a bare name: the loader would search its own path list for it.
    if (folder.isEmpty())
        return {};
    return JoinPath(folder, fileName);
}

EngineLibrary::EngineLibrary(const QString &path, const QString &fileName) : m_path(path) {
    // A missing engine says why the installation did not write it.
    const auto notFound = [](const QString &what) {
        QString text = QStringLiteral("File not found: %1").arg(what);
        if (!g_sEngineProblem.isEmpty())
            text += QStringLiteral(" (%1)").arg(g_sEngineProblem);
        return KivError(errors::kFileNotFound, {}, text);
    };
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        throw notFound(fileName);
    // Judge (and load) the file a link leads to, in the folder it really sits in.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const Verdict verdict = resolved.isEmpty() ? Verdict::Missing : Judge(resolved);
    switch (verdict) {
        case Verdict::Missing:
            throw notFound(path);
        case Verdict::FileOpen:
            throw KivError(
                errors::kLibraryLoadFailed, {},
                QStringLiteral("Error in loading DLL %1: writable by other users").arg(path));
        case Verdict::FolderOpen:
            throw KivError(
                errors::kLibraryLoadFailed, {},
                QStringLiteral("Error in loading DLL %1: in a folder writable by other users")
                    .arg(path));
        case Verdict::Safe:
            break;
    }
    m_library.setFileName(resolved);
    if (!m_library.load())
        throw KivError(
            errors::kLibraryLoadFailed, {},
            QStringLiteral("Error in loading DLL %1: %2").arg(path, m_library.errorString()));
}

EngineLibrary::~EngineLibrary() {
    m_library.unload();
}

QFunctionPointer EngineLibrary::ResolveOrThrow(const char *name) {
    QFunctionPointer entry = m_library.resolve(name);
    if (entry == nullptr)
        throw KivError(errors::kEntryPointMissing, {},
                       QStringLiteral("Can't find DLL entry point %1 in %2")
                           .arg(QString::fromLatin1(name), m_path));
    return entry;
}

}  // namespace kiv
