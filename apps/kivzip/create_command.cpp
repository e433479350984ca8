#include <QDir>
#include <QFileInfo>

#include "commands.h"
#include "control/kiv_zip.h"
#include "terminal.h"

namespace kivcli {
namespace {

// The password for -e: asked twice on the terminal, or read from standard
// input; -P was warned about by the caller.
std::optional<QString> AskNewPassword(bool &failed) {
    if (!CanAsk()) {
        PrintError(QStringLiteral("kivzip: -e needs a terminal (or use --password-stdin)"));
        failed = true;
        return std::nullopt;
    }
    const std::optional<QString> first = AskSecret(QStringLiteral("Enter password: "));
    const std::optional<QString> second = AskSecret(QStringLiteral("Verify password: "));
    if (!first || !second || first->trimmed().isEmpty()) {
        PrintError(QStringLiteral("kivzip: no password given"));
        failed = true;
        return std::nullopt;
    }
    if (*first != *second) {
        PrintError(QStringLiteral("kivzip: the passwords do not match"));
        failed = true;
        return std::nullopt;
    }
    return first;
}

}  // namespace

int RunCreate(Kiv_Zip &zip, const Options &options) {
    bool failed = false;
    std::optional<QString> password = PasswordFromOptions(options, failed);
    if (failed)
        return kExitPromptFailed;
    if (options.password && !options.quiet)
        PrintError(QStringLiteral(
            "kivzip: warning: a password given with -P is visible to other users of this "
            "machine"));
    if (!password && options.encrypt) {
        password = AskNewPassword(failed);
        if (failed)
            return kExitPromptFailed;
    }

    // Archiving makes the job's folder the current folder, so the archive's
    // path must not depend on it.
    const QString archive = QFileInfo(options.archive).absoluteFilePath();
    const bool singleFolder = options.paths.size() == 1 && QFileInfo(options.paths.first()).isDir();
    if (!singleFolder) {
        for (const QString &path : options.paths) {
            const QFileInfo info(path);
            if (info.isDir()) {
                PrintError(
                    QStringLiteral("kivzip: %1 is a folder; archive one folder alone").arg(path));
                return kExitUsage;
            }
            if (!info.exists()) {
                PrintError(QStringLiteral("kivzip: %1: no such file").arg(path));
                return Kiv_Zip::zipErrFileMissing;
            }
        }
    }

    ProgressBar bar(!options.quiet);
    bar.setTotal(singleFolder ? 0 : static_cast<int>(options.paths.size()));
    int lines = 0;
    QObject::connect(&zip, &Kiv_Zip::ZipProgress, [&](int, short, const QString &StatusMessage) {
        // One line per file: "Adding: name" and the like.
        const qsizetype colon = StatusMessage.indexOf(u':');
        if (colon < 0)
            return;
        bar.update(++lines, StatusMessage.mid(colon + 1).trimmed());
    });
    std::optional<int> status;
    QString statusText;
    QObject::connect(&zip, &Kiv_Zip::ZipComplete,
                     [&](Kiv_Zip::kiv_ZipErrorCodes code, const QString &text) {
                         // The listing of the new archive follows; only the
                         // first completion is the job's.
                         if (!status) {
                             status = code;
                             statusText = text;
                         }
                     });

    const QString pass = password.value_or(QString());
    if (singleFolder) {
        QString folder = QFileInfo(options.paths.first()).absoluteFilePath();
        zip.AddZipFileWildCards(options.include);
        zip.ZipDirectory(archive, folder, options.recurse, pass, options.comment,
                         static_cast<short>(options.level), options.update);
    } else {
        zip.ClearFilesToZip();
        for (const QString &path : options.paths) zip.AddFileToZip(path);
        zip.ZipSingleFile(archive, pass, options.comment, !options.junkPaths,
                          static_cast<short>(options.level), options.update);
    }
    bar.clear();
    if (!status) {
        PrintError(QStringLiteral("kivzip: the archive could not be written"));
        return kExitMethodFailed;
    }
    return FinishWithStatus(*status, statusText, options.quiet);
}

}  // namespace kivcli
