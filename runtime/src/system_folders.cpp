#include "runtime/system_folders.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "runtime/path_names.h"

namespace kiv {
namespace {

QString EnvPath(const char *name) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QString() : QString::fromLocal8Bit(value);
}

// A folder whose entries only this user (or root) can rename or replace: owned
// by one of them, and writable by others only when sticky.
bool TrustedParent(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// A real folder (not a link) of this user that nobody else could write into;
// one others could only read is closed (chmod 0700) first.
bool PrivateFolder(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return (info.st_mode & 0077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

// A folder that only this user can reach: made 0700 when missing, refused when
// it is a link or belongs to someone else. One that others could ever write
// into is not tightened but refused: what they may have put in it stays there.
bool EnsurePrivateFolder(const QString &path) {
    if (!TrustedParent(QFileInfo(path).absolutePath()))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return PrivateFolder(path);
}

// A private folder of this process below the system's temporary folder, for
// when the usual one is taken by someone else; made again when a cleaner of
// the temporary folder removed it, and removed when the process ends.
class FallbackFolder {
  public:
    FallbackFolder() = default;
    ~FallbackFolder() {
        if (!path_.isEmpty())
            QDir(path_).removeRecursively();
    }
    FallbackFolder(const FallbackFolder &) = delete;
    FallbackFolder &operator=(const FallbackFolder &) = delete;

    QString get() {
        const QMutexLocker lock(&mutex_);
        if (!path_.isEmpty() && PrivateFolder(path_))
            return path_;
        path_.clear();
        const QString base = QDir::tempPath();
        if (!TrustedParent(base))
            return {};
        QByteArray pattern =
            QFile::encodeName(JoinPath(base, QStringLiteral("kivzip-%1-XXXXXX").arg(::geteuid())));
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = QFile::decodeName(pattern);
        return path_;
    }

  private:
    QMutex mutex_;
    QString path_;
};

}  // namespace

QString SystemDirectory() {
    QString folder = EnvPath("KIVZIP_SYSTEM_DIR");
    if (folder.isEmpty() || !MakeFolders(folder).isEmpty())
        return {};
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return folder;
}

QString UserEngineDirectory() {
    QString data = EnvPath("XDG_DATA_HOME");
    if (data.isEmpty()) {
        const QString home = EnvPath("HOME");
        if (home.isEmpty())
            return {};
        data = JoinPath(home, QStringLiteral(".local/share"));
    }
    return QDir::cleanPath(
        QFileInfo(JoinPath(data, QStringLiteral("kivzip/engines"))).absoluteFilePath());
}

QString MakeFolders(const QString &path) {
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat info {};
    if (::stat(native.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? QString() : qt_error_string(ENOTDIR);
    // Each missing component in turn, from the top; one made meanwhile by
    // another process is as good as our own.
    for (qsizetype at = native.indexOf('/', 1);; at = native.indexOf('/', at + 1)) {
        const QByteArray part = at < 0 ? native : native.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return qt_error_string(errno);
        if (at < 0)
            break;
    }
    if (::stat(native.constData(), &info) != 0)
        return qt_error_string(errno);
    return S_ISDIR(info.st_mode) ? QString() : qt_error_string(ENOTDIR);
}

QString TempPath() {
    QString folder;
    const QString runtime = EnvPath("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        folder = JoinPath(runtime, QStringLiteral("kivzip"));
    } else {
        folder = JoinPath(QDir::tempPath(), QStringLiteral("kivzip-%1").arg(::geteuid()));
    }
    if (EnsurePrivateFolder(folder))
        return WithTrailingSeparator(folder);
    // Squatted, opened to others or below a folder others control (a
    // XDG_RUNTIME_DIR kept across su): a fresh folder of this process instead.
    static FallbackFolder fallback;
    const QString own = fallback.get();
    return own.isEmpty() ? QString() : WithTrailingSeparator(own);
}

QString ControlModuleFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&ControlModuleFile), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    // dladdr reports the name as it was given to the loader, maybe relative.
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr)
        return {};
    return QString::fromLocal8Bit(resolved);
}

}  // namespace kiv
