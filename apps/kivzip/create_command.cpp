#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "commands.h"
#include "control/kiv_zip.h"
#include "core_job.h"
#include "move_sources.h"
#include "platform/blank_text.h"
#include "report.h"
#include "terminal.h"

namespace kivcli {
namespace {

// The texts of this command.
namespace text {
// The texts of this file, in the translations' context "kivzip".
class Texts {
    Q_DECLARE_TR_FUNCTIONS(kivzip)
};
QString NeedsTerminal() {
    return Texts::tr("-e needs a terminal (or use --password-stdin)");
}
QString EnterPassword() {
    return Texts::tr("Enter password: ");
}
QString VerifyPassword() {
    return Texts::tr("Verify password: ");
}
QString NoPassword() {
    return Texts::tr("no password given");
}
QString PasswordsDiffer() {
    return Texts::tr("the passwords do not match");
}
QString NoSuchFile(const QString &path) {
    return Texts::tr("%1: no such file or folder").arg(path);
}
QString NotWritten(const QString &archive) {
    return Texts::tr("%1: the archive could not be written").arg(archive);
}
QString Added(int count) {
    return count == 1 ? Texts::tr("1 entry added") : Texts::tr("%1 entries added").arg(count);
}
QString Updated(int count) {
    return Texts::tr("%1 updated").arg(count);
}
QString EntryAdded(const QString &entry) {
    return Texts::tr("added: %1").arg(entry);
}
QString EntryUpdated(const QString &entry) {
    return Texts::tr("updated: %1").arg(entry);
}
QString NothingMoved() {
    return Texts::tr("-m: nothing was removed, as not everything went well");
}
QString SubfoldersLeftOut(const QString &folder, int count) {
    return count == 1
               ? Texts::tr("%1: 1 subfolder left out (-r takes it in)").arg(folder)
               : Texts::tr("%1: %2 subfolders left out (-r takes them in)").arg(folder).arg(count);
}
QString NothingToAdd() {
    return Texts::tr("nothing to add: the archive is never added to itself");
}
QString CannotCreate(const QString &archive, const QString &reason) {
    return Texts::tr("%1: cannot create the archive: %2").arg(archive, reason);
}
}  // namespace text

// A path the engine takes as it is: wildcard characters in its name (the
// engine reads the last part of each path it is given as a pattern) stand for
// themselves. The tool names only paths that exist.
QString LiteralSpec(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    QString out = path.left(slash + 1);
    for (const QChar c : path.mid(slash + 1)) {
        if (c == u'*' || c == u'?' || c == u'[')
            out += u'[' + QString(c) + u']';
        else
            out += c;
    }
    return out;
}

// A path whose name is not UTF-8 on disk reaches the tool with its bad bytes
// replaced (U+FFFD) and names no file as it stands. With a star in place of
// each run of them it is a pattern, taken when it finds that one file only;
// the engine reads the folder's names as bytes and stores the real name.
std::optional<QString> UndecodedNameSpec(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (!name.contains(QChar::ReplacementCharacter) ||
        path.left(slash + 1).contains(QChar::ReplacementCharacter))
        return std::nullopt;
    QString spec = path.left(slash + 1), pattern = spec;
    for (const QChar c : name) {
        if (c == QChar::ReplacementCharacter) {
            if (!spec.endsWith(u'*')) {
                spec += u'*';
                pattern += u'*';
            }
        } else if (c == u'*' || c == u'?' || c == u'[' || c == u'\\') {
            spec += c == u'\\' ? QString(c) : u'[' + QString(c) + u']';
            pattern += u'\\' + QString(c);
        } else {
            spec += c;
            pattern += c;
        }
    }
    glob_t found{};
    const bool one = glob(QFile::encodeName(pattern).constData(), GLOB_NOSORT | GLOB_PERIOD,
                          nullptr, &found) == 0 &&
                     found.gl_pathc == 1;
    globfree(&found);
    return one ? std::optional<QString>(spec) : std::nullopt;
}

// The end of a job that could not open or create the archive.
int OpenFailed(Reporter &report) {
    const int status = Kiv_Zip::zipErrFileOpenFail;
    return FinishWithStatus(report, status, Kiv_Zip::ZipStatusText(status),
                            ZipStatusMeaning(status));
}

// The password for -e: asked twice on the terminal.
std::optional<QString> AskNewPassword(Reporter &report, bool &failed) {
    failed = true;
    if (!CanAsk()) {
        report.error(text::NeedsTerminal());
        return std::nullopt;
    }
    const std::optional<QString> first = AskSecret(text::EnterPassword());
    const std::optional<QString> second = AskSecret(text::VerifyPassword());
    if (!first || !second || kiv::TrimBlanks(*first).isEmpty()) {
        report.error(text::NoPassword());
        return std::nullopt;
    }
    if (*first != *second) {
        report.error(text::PasswordsDiffer());
        return std::nullopt;
    }
    failed = false;
    return first;
}

}  // namespace

int RunCreate(Kiv_Zip &zip, const Options &options) {
    Reporter report(options.quiet);
    bool failed = false;
    std::optional<QString> password = PasswordFromOptions(options, report, failed);
    if (failed)
        return kExitPromptFailed;
    if (!password && options.encrypt) {
        password = AskNewPassword(report, failed);
        if (failed)
            return kExitPromptFailed;
    }

    // Every path is stored under the name it was given (a folder with its
    // own name in front, as the other archivers do).
    bool anyFolder = false;
    int missing = 0;
    QStringList specs;
    // The archive is never added to itself (the engine leaves its own target
    // out too; here it is not even named, so "nothing to add" can be said).
    const QString archiveFile = QFileInfo(options.archive).canonicalFilePath();
    auto isArchive = [&](const QFileInfo &info) {
        return !archiveFile.isEmpty() && !info.isSymLink() &&
               info.canonicalFilePath() == archiveFile;
    };
    for (const QString &path : options.paths) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            if (const std::optional<QString> spec = UndecodedNameSpec(path)) {
                specs.append(*spec);
                continue;
            }
            // As the other archivers: named, and the rest is written.
            report.warning(text::NoSuchFile(Printable(path)));
            ++missing;
            continue;
        }
        if (isArchive(info))
            continue;
        if (!info.isDir() || (options.storeLinks && info.isSymLink())) {
            specs.append(LiteralSpec(path));
            continue;
        }
        anyFolder = true;
        QString folder = path;
        while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
        if (options.recurse) {
            specs.append(LiteralSpec(folder));
            continue;
        }
        // Without -r: the folder's own entry and the files directly in it
        // (NamedFolderFiles below); its subfolders are left out, and said so.
        specs.append(LiteralSpec(folder));
        QDir::Filters filter = QDir::Dirs | QDir::NoDotAndDotDot;
        if (!options.excludeHidden)
            filter |= QDir::Hidden;
        if (options.storeLinks)  // stored as links, not left out
            filter |= QDir::NoSymLinks;
        const qsizetype subfolders = QDir(folder).entryList(filter).size();
        if (subfolders > 0)
            report.info(text::SubfoldersLeftOut(Printable(folder), int(subfolders)));
    }

    if (specs.isEmpty() && missing > 0) {  // none of the paths exists
        const int status = Kiv_Zip::zipErrFileMissing;
        return FinishWithStatus(report, status, Kiv_Zip::ZipStatusText(status),
                                ZipStatusMeaning(status));
    }
    if (specs.isEmpty()) {  // only the archive itself was named
        report.error(text::NothingToAdd());
        const int status = Kiv_Zip::zipErrNothingToDo;
        return FinishWithStatus(report, status, Kiv_Zip::ZipStatusText(status),
                                ZipStatusMeaning(status));
    }

    Kiv_Zip::ZipScanOptions scan;
    scan.IncludeHiddenFiles = !options.excludeHidden;
    scan.StoreFolderEntries = !options.junkPaths;
    scan.StoreLinksAsLinks = options.storeLinks;
    scan.FollowFolderLinks = !options.storeLinks;
    scan.SkipUnreadableFiles = true;
    scan.RecurseNamedFolders = options.recurse;
    scan.NamedFolderFiles = !options.recurse;
    scan.IncludePatterns = options.includes.join(u'|');
    scan.ExcludePatterns = options.excludes.join(u'|');
    scan.ReportEntryTotal = true;
    // One job for any number of paths: the archive is locked and replaced once.
    scan.AnyNumberOfFiles = true;
    zip.SetZipScanOptions(scan);
    zip.SetUseAesEncryption(options.aes);
    zip.SetSplitSize(options.splitSize);
    // The listing that follows a job is not shown: on an archive of millions
    // of entries it would cost more than the job.
    zip.SetListAfterZip(false);

    // The engine says how many entries it will write once it has found the
    // files; until then (or from an engine that does not say) the total is
    // that of the files named, and not guessed for folders.
    report.setTotal(anyFolder ? 0 : static_cast<int>(specs.size()));
    QObject::connect(&zip, &Kiv_Zip::ZipEntryTotal, [&](int entries) { report.setTotal(entries); });
    bool jobRunning = false;
    QObject::connect(&zip, &Kiv_Zip::JobMessage, [&](const QString &line) {
        if (!jobRunning)
            return;
        const JobMessage m = ClassifyZipMessage(line);
        report.handle(m);
        if (options.verbose && m.kind == MessageKind::Progress)
            report.info(m.replaced ? text::EntryUpdated(Printable(m.name))
                                   : text::EntryAdded(Printable(m.name)));
    });
    std::optional<int> status;
    QObject::connect(&zip, &Kiv_Zip::ZipComplete,
                     [&](Kiv_Zip::kiv_ZipErrorCodes code, const QString &) {
                         // Only the completion of a job run below counts.
                         if (jobRunning) {
                             status = code;
                             jobRunning = false;
                         }
                     });
    // Archiving makes the job's folder the current folder, so the archive's
    // path must not depend on it.
    const QString archive = QFileInfo(options.archive).absoluteFilePath();
    const QString startFolder = QDir::currentPath();
    // A folder that cannot take the archive is named as such (the engine
    // would speak of its lock file).
    const QByteArray folder = QFile::encodeName(QFileInfo(archive).absolutePath());
    struct stat folderStat {};
    int error = 0;
    if (stat(folder.constData(), &folderStat) != 0)
        error = errno;
    else if (!S_ISDIR(folderStat.st_mode))
        error = ENOTDIR;
    else if (access(folder.constData(), W_OK | X_OK) != 0)
        error = errno;
    if (error != 0) {
        report.error(text::CannotCreate(Printable(options.archive),
                                        QString::fromLocal8Bit(strerror(error))));
        return OpenFailed(report);
    }
    zip.ClearFilesToZip();
    for (const QString &spec : specs) zip.AddFileToZip(spec);
    // Ctrl-C or SIGTERM leaves no temporary or lock file behind.
    InterruptGuard interrupt;
    interrupt.exitCleanlyOnSignal(archive);
    jobRunning = true;
    zip.ZipSingleFile(archive, password.value_or(QString()), options.comment, !options.junkPaths,
                      static_cast<short>(options.level), options.update);
    jobRunning = false;
    report.bar().clear();
    if (!status) {
        report.error(text::NotWritten(Printable(options.archive)));
        return kExitMethodFailed;
    }
    QString done = text::Added(report.done() - report.replaced());
    if (report.replaced() > 0)
        done += QStringLiteral(", ") + text::Updated(report.replaced());
    report.summary(done);
    if (*status == Kiv_Zip::zipErrNone && missing > 0)
        status = Kiv_Zip::zipErrFileReadFail;  // some files skipped
    if (options.move && *status == Kiv_Zip::zipErrNone && report.skipped() == 0 &&
        report.failed() == 0) {
        MoveRequest move;
        move.archive = archive;
        move.paths = options.paths;
        move.baseDir = startFolder;
        move.password = password;
        move.recurse = options.recurse;
        move.junkPaths = options.junkPaths;
        move.storeLinks = options.storeLinks;
        const int moved = MoveSources(move, report, interrupt);
        if (moved != 0)
            return FinishWithStatus(report, moved, QString(), CoreStatusMeaning(moved));
    } else if (options.move) {
        report.error(text::NothingMoved());
    }
    return FinishWithStatus(report, *status, Kiv_Zip::ZipStatusText(*status),
                            ZipStatusMeaning(*status));
}

}  // namespace kivcli
