#include "move_sources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>

#include "core_job.h"
#include "kivzip/archive.h"
#include "report.h"

namespace kivcli {
namespace {

// The texts of this file, in the translations' context "kivzip".
class Texts {
    Q_DECLARE_TR_FUNCTIONS(kivzip)
};

// The name an entry of this path carries, as the writer stores the paths
// it is given: '/'-separated, without "./" or a leading '/'.
QString StoredName(const QString &path, bool junkPaths) {
    QString clean = QDir::cleanPath(path);
    while (clean.startsWith(u'/')) clean.remove(0, 1);
    if (clean == u".")
        clean.clear();
    return junkPaths ? clean.section(u'/', -1) : clean;
}

struct Walk {
    QStringList files;        // files and links, with their stored names below
    QStringList names;        // stored names of `files`
    QStringList folders;      // folders walked
    QStringList folderNames;  // their stored names
};

// `path` on disk, `stored` the path the writer was given for it.
void Visit(const QString &path, const QString &stored, const MoveRequest &r, bool named, Walk &w) {
    const QFileInfo info(path);
    const bool folder = info.isDir() && !(r.storeLinks && info.isSymLink());
    if (!folder) {
        w.files.append(path);
        w.names.append(StoredName(stored, r.junkPaths));
        return;
    }
    // A link to a folder that was followed: its files went in, the link and
    // what it points to stay.
    if (info.isSymLink() && !named)
        return;
    if (!info.isSymLink()) {
        w.folders.append(path);
        w.folderNames.append(StoredName(stored, false));
    }
    QDir::Filters filter = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (r.recurse)
        filter |= QDir::Dirs;
    for (const QFileInfo &child : QDir(path).entryInfoList(filter, QDir::Name))
        Visit(child.filePath(), stored + u'/' + child.fileName(), r, false, w);
}

QString ReasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

int MoveSources(const MoveRequest &request, Reporter &report, InterruptGuard &guard) {
    // Read back first: a source goes only once its copy is known whole.
    KivZip::Archive archive(request.archive);
    if (request.password)
        archive.setPassword(*request.password);
    KivZip::Error error = KivZip::Error::None;
    QString why;
    if (!archive.open()) {
        error = archive.error();
        why = archive.errorString();
    } else {
        KivZip::Job *job = archive.test();
        error = WaitForJob(job, guard);
        why = job->errorString();
    }
    if (error != KivZip::Error::None) {
        if (error == KivZip::Error::Cancelled && guard.signal() != 0) {
            report.error(Texts::tr("interrupted: the archive is written, no source was removed"));
            return guard.exitStatus();
        }
        report.error(Texts::tr("%1: the archive did not read back whole (%2): no source was "
                               "removed")
                         .arg(Printable(request.archive), Printable(why)));
        const int status = ExitStatusOfError(error);
        return status == 0 ? int(kStatusWriteFailed) : status;
    }
    QHash<QString, KivZip::Entry> byName;
    for (const KivZip::Entry &e : archive.entries())
        byName.insert(e.isDir && e.path.endsWith(u'/') ? e.path.chopped(1) : e.path, e);

    const QString archiveFile = QFileInfo(request.archive).canonicalFilePath();
    Walk walk;
    const QDir base(request.baseDir);
    for (const QString &path : request.paths) {
        const QString onDisk = base.filePath(path);
        if (QFileInfo::exists(onDisk) || QFileInfo(onDisk).isSymLink())
            Visit(onDisk, path, request, true, walk);
    }
    int kept = 0;
    for (qsizetype i = 0; i < walk.files.size(); ++i) {
        const QString &file = walk.files.at(i);
        const QFileInfo info(file);
        if (!info.isSymLink() && info.canonicalFilePath() == archiveFile)
            continue;
        const auto it = byName.constFind(walk.names.at(i));
        struct stat st {};
        const QByteArray native = QFile::encodeName(file);
        const bool asLink = request.storeLinks && info.isSymLink();
        if (it == byName.constEnd() ||
            (asLink ? lstat(native.constData(), &st) : stat(native.constData(), &st)) != 0)
            continue;  // not in the archive (left out, or gone meanwhile)
        const KivZip::Entry &e = *it;
        // The entry must be this file as it is now: a file changed since it
        // was read, or an older entry of its name, keeps the file.
        const bool same = asLink ? e.isSymLink
                                 : !e.isDir && !e.isSymLink && e.size == qint64(st.st_size) &&
                                       std::llabs(e.modified.toSecsSinceEpoch() - st.st_mtime) <= 2;
        if (!same) {
            ++kept;
            report.warning(Texts::tr("%1: changed since it was added; kept").arg(Printable(file)));
            continue;
        }
        if (unlink(native.constData()) != 0)
            report.warning(
                Texts::tr("%1: cannot remove: %2").arg(Printable(file), ReasonOf(errno)));
    }
    // Deepest first (the walk put parents first); a folder with anything
    // left in it stays, and so does one the archive has no entry for.
    for (qsizetype i = walk.folders.size() - 1; i >= 0; --i)
        if (request.junkPaths || byName.contains(walk.folderNames.at(i)))
            (void)rmdir(QFile::encodeName(walk.folders.at(i)).constData());
    return kept > 0 ? int(kStatusReadFailed) : 0;
}

}  // namespace kivcli
