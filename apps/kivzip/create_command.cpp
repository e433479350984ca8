#include <QCoreApplication>
#include <QFileInfo>

#include "commands.h"
#include "control/kiv_zip.h"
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
QString VisiblePassword() {
    return Texts::tr("a password given with -P is visible to other users of this machine");
}
QString NoSuchFile(const QString &path) {
    return Texts::tr("%1: no such file or folder").arg(path);
}
QString NotWritten(const QString &archive) {
    return Texts::tr("%1: the archive could not be written").arg(archive);
}
QString Added() {
    return Texts::tr("entries added");
}
}  // namespace text

// The password for -e: asked twice on the terminal.
std::optional<QString> AskNewPassword(Reporter &report, bool &failed) {
    failed = true;
    if (!CanAsk()) {
        report.error(text::NeedsTerminal());
        return std::nullopt;
    }
    const std::optional<QString> first = AskSecret(text::EnterPassword());
    const std::optional<QString> second = AskSecret(text::VerifyPassword());
    if (!first || !second || first->trimmed().isEmpty()) {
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
    if (options.password)
        report.warning(text::VisiblePassword());
    if (!password && options.encrypt) {
        password = AskNewPassword(report, failed);
        if (failed)
            return kExitPromptFailed;
    }

    // Every path is stored under the name it was given (a folder with its
    // own name in front, as the other archivers do); a folder without -r
    // brings the files directly in it.
    bool anyFolder = false;
    zip.ClearFilesToZip();
    for (const QString &path : options.paths) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            report.error(text::NoSuchFile(Printable(path)));
            return Kiv_Zip::zipErrFileMissing;
        }
        if (info.isDir() && !(options.storeLinks && info.isSymLink())) {
            anyFolder = true;
            QString spec = path;
            while (spec.size() > 1 && spec.endsWith(u'/')) spec.chop(1);
            zip.AddFileToZip(options.recurse ? spec : spec + QStringLiteral("/*"));
        } else {
            zip.AddFileToZip(path);
        }
    }

    Kiv_Zip::ZipScanOptions scan;
    scan.IncludeHiddenFiles = !options.excludeHidden;
    scan.StoreFolderEntries = !options.junkPaths;
    scan.StoreLinksAsLinks = options.storeLinks;
    scan.FollowFolderLinks = !options.storeLinks;
    scan.SkipUnreadableFiles = true;
    scan.RecurseNamedFolders = options.recurse;
    scan.IncludePatterns = options.includes.join(u'|');
    scan.ExcludePatterns = options.excludes.join(u'|');
    scan.ReportEntryTotal = true;
    zip.SetZipScanOptions(scan);
    zip.SetUseAesEncryption(options.aes);
    // The listing that follows the job is not shown.
    zip.SetListingIcons(false);

    // The engine says how many entries it will write once it has found the
    // files; until then (or from an engine that does not say) the total is
    // that of the files named, and not guessed for folders.
    report.setTotal(anyFolder ? 0 : static_cast<int>(options.paths.size()));
    QObject::connect(&zip, &Kiv_Zip::ZipEntryTotal, [&](int entries) { report.setTotal(entries); });
    bool jobRunning = true;
    QObject::connect(&zip, &Kiv_Zip::JobMessage, [&](const QString &line) {
        if (jobRunning)
            report.handle(ClassifyZipMessage(line));
    });
    std::optional<int> status;
    QObject::connect(&zip, &Kiv_Zip::ZipComplete,
                     [&](Kiv_Zip::kiv_ZipErrorCodes code, const QString &) {
                         // The listing of the new archive follows; only the
                         // first completion is the job's.
                         if (!status) {
                             status = code;
                             jobRunning = false;
                         }
                     });

    // Archiving makes the job's folder the current folder, so the archive's
    // path must not depend on it.
    const QString archive = QFileInfo(options.archive).absoluteFilePath();
    zip.ZipSingleFile(archive, password.value_or(QString()), options.comment, !options.junkPaths,
                      static_cast<short>(options.level), options.update);
    report.bar().clear();
    if (!status) {
        report.error(text::NotWritten(Printable(options.archive)));
        return kExitMethodFailed;
    }
    report.summary(text::Added());
    return FinishWithStatus(report, *status, Kiv_Zip::ZipStatusText(*status),
                            ZipStatusMeaning(*status));
}

}  // namespace kivcli
