#include "runtime/file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace kiv {

bool FileExists(const QString &path) {
    // A NUL would cut the name the system sees short: that is another file.
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return false;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (path.mid(slash + 1).startsWith(u'.'))
        return false;
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void RemoveFile(const QString &path) {
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return;
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
}

}  // namespace kiv
