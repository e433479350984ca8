// Streams: entries to standard output (extract -p), an archive written to
// standard output or to a device or FIFO named (create -), on the core
// library, which writes a device in order with data descriptors and reads a
// device that cannot seek as a stream, once, in order.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

#include "commands.h"
#include "core_job.h"
#include "entry_selection.h"
#include "kivzip/archive.h"
#include "move_sources.h"
#include "report.h"

namespace kivcli {
namespace {

// The texts of this file, in the translations' context "kivzip".
class Texts {
    Q_DECLARE_TR_FUNCTIONS(kivzip)
};

}  // namespace

bool IsStreamArchive(const QString &path) {
    if (path == u"-")
        return true;
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISDIR(st.st_mode);
}

int RunExtractToStdout(const Options &options) {
    Reporter report(true);  // standard output carries the data alone
    InterruptGuard guard;
    QFile in;
    // Entries chosen by pattern are listed before they are read: an archive
    // on standard input (a stream, read once) is kept in a temporary file
    // first, gone with the process.
    QTemporaryFile kept(QDir::tempPath() + QStringLiteral("/kivzip-stdin-XXXXXX.zip"));
    std::unique_ptr<KivZip::Archive> archive;
    if (options.archive == u"-") {
        if (!in.open(stdin, QIODevice::ReadOnly) || !kept.open()) {
            report.error(Texts::tr("standard input cannot be read"));
            return kStatusReadFailed;
        }
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty())
            if (kept.write(chunk) != chunk.size()) {
                report.error(Texts::tr("standard input cannot be kept in a temporary file: %1")
                                 .arg(kept.errorString()));
                return kStatusReadFailed;
            }
        kept.flush();
        archive = std::make_unique<KivZip::Archive>(kept.fileName());
    } else {
        archive = std::make_unique<KivZip::Archive>(options.archive);
    }
    bool failed = false;
    const std::optional<QString> password = PasswordFromOptions(options, report, failed);
    if (failed)
        return kExitPromptFailed;
    if (password)
        archive->setPassword(*password);
    if (options.codePage != 0)
        archive->setNameCodePage(options.codePage);
    if (!archive->open())
        return FinishCoreJob(report, archive->error(), archive->errorString(), guard);
    const QList<KivZip::Entry> entries = archive->entries();
    QList<ListedEntry> listed;
    for (const KivZip::Entry &e : entries) listed.append({int(e.index), e.path});
    const Selection selection = SelectEntries(listed, options.paths, options.excludes);
    for (const QString &name : selection.unmatched)
        report.warning(Texts::tr("%1: no entry matches").arg(Printable(name)));
    if (selection.numbers.isEmpty())
        return FinishWithStatus(report, kStatusNoMatch, QString(),
                                CoreStatusMeaning(kStatusNoMatch));
    int status = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (const int number : selection.numbers) {
        const KivZip::Entry &entry = entries.at(number);
        if (entry.isDir)
            continue;
        std::unique_ptr<QIODevice> data = archive->openEntry(entry.path);
        if (!data) {
            report.error(archive->errorString());
            status = std::max(status, ExitStatusOfError(archive->error()));
            continue;
        }
        for (;;) {
            if (guard.signal() != 0)
                return guard.exitStatus();
            const qint64 n = data->read(buffer.data(), buffer.size());
            if (n < 0) {
                report.error(
                    QStringLiteral("%1: %2").arg(Printable(entry.path), data->errorString()));
                status = std::max(status, int(kStatusSomeFailed));
                break;
            }
            if (n == 0 && data->atEnd())
                break;
            if (n > 0 && std::fwrite(buffer.constData(), 1, size_t(n), stdout) != size_t(n)) {
                report.error(Texts::tr("standard output cannot be written"));
                return kStatusWriteFailed;
            }
            if (n == 0)
                data->waitForReadyRead(100);
        }
    }
    if (std::fflush(stdout) != 0) {
        report.error(Texts::tr("standard output cannot be written"));
        return kStatusWriteFailed;
    }
    if (status == 0 && !selection.unmatched.isEmpty())
        status = kStatusSomeUnmatched;
    return status == 0 ? 0 : FinishWithStatus(report, status, QString(), CoreStatusMeaning(status));
}

int RunCreateOnCore(const Options &options) {
    Reporter report(options.quiet);
    const bool stream = IsStreamArchive(options.archive);
    if (stream && options.splitSize > 0) {
        report.error(Texts::tr("-s writes the parts of a split archive as files, not to a stream"));
        return kExitUsage;
    }
    if (stream && (!options.comment.isEmpty() || options.update || options.freshen ||
                   options.sync || options.junkPaths || options.move)) {
        // A stream is written once, in order: nothing in it is read back.
        report.error(Texts::tr("-c, -u, -f, --sync, -j and -m need an archive file, not a stream"));
        return kExitUsage;
    }
    InterruptGuard guard;
    QFile out;
    std::unique_ptr<KivZip::Archive> archive;
    const QString archivePath = QFileInfo(options.archive).absoluteFilePath();
    if (stream) {
        const bool ok = options.archive == u"-"
                            ? out.open(stdout, QIODevice::WriteOnly)
                            : (out.setFileName(options.archive),
                               out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        if (!ok) {
            report.error(Texts::tr("%1: cannot be written: %2")
                             .arg(options.archive == u"-" ? Texts::tr("standard output")
                                                          : Printable(options.archive),
                                  out.errorString()));
            return kStatusWriteFailed;
        }
        archive = std::make_unique<KivZip::Archive>(&out);
    } else {
        archive = std::make_unique<KivZip::Archive>(archivePath);
    }
    bool failed = false;
    std::optional<QString> password = PasswordFromOptions(options, report, failed);
    if (failed)
        return kExitPromptFailed;
    if (options.encrypt && !password) {
        report.error(Texts::tr("-e asks on the terminal; with a stream use --password-stdin"));
        return kExitPromptFailed;
    }
    KivZip::AddOptions add;
    add.baseDir = QDir::currentPath();
    add.level = options.level == 0 ? 6 : options.level;
    add.methodId = options.methodId >= 0 ? options.methodId : options.level == 0 ? 0 : 8;
    add.recursive = options.recurse;
    add.includeHidden = !options.excludeHidden;
    add.storeLinks = options.storeLinks;
    add.skipUnreadable = true;
    for (const QString &pattern : options.includes) add.include += pattern.split(u'|');
    for (const QString &pattern : options.excludes) add.exclude += pattern.split(u'|');
    add.splitSize = stream ? 0 : options.splitSize;
    add.mode = options.freshen  ? KivZip::AddMode::Freshen
               : options.update ? KivZip::AddMode::Update
                                : KivZip::AddMode::Add;
    add.sync = options.sync;
    if (password) {
        add.password = *password;
        add.encryption = !options.aes             ? KivZip::Encryption::Traditional
                         : options.aesBits == 128 ? KivZip::Encryption::Aes128
                         : options.aesBits == 192 ? KivZip::Encryption::Aes192
                                                  : KivZip::Encryption::Aes256;
    }
    // Without -r a folder comes with the files directly in it, as for a file.
    QStringList paths;
    for (const QString &path : options.paths) {
        paths.append(path);
        const QFileInfo info(path);
        if (options.recurse || !info.isDir() || (options.storeLinks && info.isSymLink()))
            continue;
        QDir::Filters filter = QDir::Files | QDir::NoDotAndDotDot;
        if (!options.excludeHidden)
            filter |= QDir::Hidden;
        QString folder = path;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        for (const QString &name : QDir(path).entryList(filter, QDir::Name))
            paths.append(folder + name);
    }
    KivZip::Job *job = archive->add(paths, add);
    if (options.verbose)
        QObject::connect(job, &KivZip::Job::entryDone, job, [&report](const QString &entry) {
            report.info(Texts::tr("added: %1").arg(Printable(entry)));
        });
    QObject::connect(job, &KivZip::Job::progress, job,
                     [&report](qint64 done, qint64 total, const QString &entry) {
                         report.bar().updateBytes(done, total, Printable(entry));
                     });
    KivZip::Error error = RunJob(job, report, guard);
    report.bar().clear();
    if (error != KivZip::Error::None) {
        if (options.move)
            report.error(Texts::tr("-m: nothing was removed, as not everything went well"));
        return FinishCoreJob(report, *job, guard);
    }
    if (!stream && !options.comment.isEmpty()) {
        KivZip::Job *comment = archive->setComment(options.comment);
        if (RunJob(comment, report, guard) != KivZip::Error::None)
            return FinishCoreJob(report, *comment, guard);
    }
    if (options.move) {
        MoveRequest move;
        move.archive = archivePath;
        move.paths = options.paths;
        move.baseDir = add.baseDir;
        move.password = password;
        move.recurse = options.recurse;
        move.storeLinks = options.storeLinks;
        const int moved = MoveSources(move, report, guard);
        if (moved != 0)
            return FinishWithStatus(report, moved, QString(), CoreStatusMeaning(moved));
    }
    return 0;
}

}  // namespace kivcli
