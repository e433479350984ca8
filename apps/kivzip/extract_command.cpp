#include <QFileInfo>
#include <QSet>

#include "commands.h"
#include "control/kiv_zip.h"
#include "platform/file_ops.h"
#include "terminal.h"
#include "terminal_prompts.h"

namespace kivcli {
namespace {

// The name a progress message is about: the text after its verb.
QString SubjectOf(const QString &message) {
    const qsizetype colon = message.indexOf(u':');
    return (colon < 0 ? message : message.mid(colon + 1)).trimmed();
}

}  // namespace

int RunExtract(Kiv_Zip &zip, const Options &options) {
    const QString archive = QFileInfo(options.archive).absoluteFilePath();
    if (!kiv::FileExists(archive)) {
        PrintError(QStringLiteral("kivzip: %1: no such archive").arg(options.archive));
        return Kiv_Zip::UnZipErrFileNotFound;
    }
    bool passwordFailed = false;
    const std::optional<QString> password = PasswordFromOptions(options, passwordFailed);
    if (passwordFailed)
        return kExitPromptFailed;

    // Reading the directory first gives the progress bar its total and lets
    // names be checked before anything is written; without either need the
    // extraction reads it itself.
    int entries = 0;
    QStringList names;
    const bool showProgress = !options.quiet && ProgressVisible();
    if (showProgress || !options.paths.isEmpty()) {
        auto listed =
            QObject::connect(&zip, &Kiv_Zip::ListingZipFile,
                             [&](const QString &FileName, bool, int, double, double &, int, short,
                                 const QString &, const QString &, int, const QPixmap &) {
                                 ++entries;
                                 names.append(FileName.trimmed().toUpper());
                             });
        std::optional<int> listStatus;
        auto listDone = QObject::connect(
            &zip, &Kiv_Zip::ListingComplete,
            [&](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) { listStatus = code; });
        zip.OpenZipFile(archive);
        QObject::disconnect(listed);
        QObject::disconnect(listDone);
        if (!listStatus) {
            PrintError(QStringLiteral("kivzip: the archive could not be read"));
            return kExitMethodFailed;
        }
    }

    int toDo = entries;
    if (!options.paths.isEmpty()) {
        zip.ClearFilesToUnzip();
        toDo = 0;
        for (const QString &name : options.paths) {
            const qsizetype matches = names.count(name.trimmed().toUpper());
            if (matches == 0) {
                PrintError(QStringLiteral("kivzip: no entry named %1").arg(name));
                return Kiv_Zip::UnZipErrNoMatchingFiles;
            }
            toDo += static_cast<int>(matches);
            zip.AddFileToUnzip(name);
        }
    }

    ProgressBar bar(!options.quiet);
    bar.setTotal(toDo);
    TerminalPrompts prompts(bar);
    QObject::connect(&zip, &Kiv_Zip::UnzipProgress,
                     [&](int FileCount, short, const QString &StatusMessage) {
                         bar.update(FileCount, SubjectOf(StatusMessage));
                     });
    std::optional<int> status;
    QString statusText;
    QObject::connect(&zip, &Kiv_Zip::UnZipComplete,
                     [&](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &text) {
                         status = code;
                         statusText = text;
                     });

    QString folder = options.folder.isEmpty() ? QStringLiteral(".") : options.folder;
    folder = QFileInfo(folder).absoluteFilePath();
    const bool ask = options.overwrite == OverwriteMode::Ask && CanAsk();
    const bool force = options.overwrite == OverwriteMode::Always;
    zip.UnzipFile(archive, folder, options.paths.isEmpty(), password.value_or(QString()), ask,
                  !options.junkPaths, force);
    bar.clear();
    if (!status) {
        PrintError(QStringLiteral("kivzip: the extraction could not be started"));
        return kExitMethodFailed;
    }
    return FinishWithStatus(*status, statusText, options.quiet);
}

}  // namespace kivcli
