#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "control/kiv_zip.h"
#include "core_job.h"
#include "entry_selection.h"
#include "report.h"
#include "runtime/file_ops.h"
#include "runtime/path_names.h"
#include "terminal.h"
#include "terminal_prompts.h"

namespace kivcli {
namespace {

// The texts of this command (extract and test).
namespace text {
// The texts of this file, in the translations' context "kivzip".
class Texts {
    Q_DECLARE_TR_FUNCTIONS(kivzip)
};
QString NoSuchArchive(const QString &archive) {
    return Texts::tr("%1: no such archive").arg(archive);
}
QString NotRead(const QString &archive) {
    return Texts::tr("%1: the archive could not be read").arg(archive);
}
QString NoEntryMatches(const QString &name) {
    return Texts::tr("no entry matches %1").arg(name);
}
QString NothingSelected() {
    return Texts::tr("no entry left to do");
}
QString CannotCreateFolder(const QString &folder, const QString &reason) {
    return Texts::tr("cannot create folder %1: %2").arg(folder, reason);
}
QString FolderNotMade() {
    return Texts::tr("nothing extracted");
}
QString NotStarted() {
    return Texts::tr("the job could not be started");
}
QString HowToGivePassword() {
    return Texts::tr(
        "an entry is encrypted: give the password with -P PASSWORD or --password-stdin");
}
QString Extracted(int count) {
    return count == 1 ? Texts::tr("1 entry extracted")
                      : Texts::tr("%1 entries extracted").arg(count);
}
QString Tested(int count) {
    return count == 1 ? Texts::tr("1 entry tested OK")
                      : Texts::tr("%1 entries tested OK").arg(count);
}
}  // namespace text

// The folder to extract into, created when missing (as unzip does), so that
// a folder that cannot be made is reported with its reason.
bool PrepareFolder(const QString &folder, Reporter &report) {
    std::error_code ec;
    const std::filesystem::path path(folder.toStdString());
    if (std::filesystem::is_directory(path, ec))
        return true;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        report.error(
            text::CannotCreateFolder(Printable(folder), QString::fromStdString(ec.message())));
        return false;
    }
    return true;
}

}  // namespace

int RunExtract(Kiv_Zip &zip, const Options &options) {
    const bool testing = options.command == Command::Test;
    Reporter report(options.quiet);
    zip.SetNameCodePage(options.codePage);
    const QString archive = QFileInfo(options.archive).absoluteFilePath();
    if (!kiv::FileExists(archive)) {
        report.error(text::NoSuchArchive(Printable(options.archive)));
        return Kiv_Zip::UnZipErrFileNotFound;
    }
    bool passwordFailed = false;
    const std::optional<QString> password = PasswordFromOptions(options, report, passwordFailed);
    if (passwordFailed)
        return kExitPromptFailed;

    QString folder = options.folder.isEmpty() ? QStringLiteral(".") : options.folder;
    folder = QFileInfo(folder).absoluteFilePath();
    // Written nothing, as an entry that cannot be written fails.
    if (!testing && !PrepareFolder(folder, report))
        return FinishWithStatus(report, Kiv_Zip::UnZipErrMinor,
                                Kiv_Zip::UnzipStatusText(Kiv_Zip::UnZipErrMinor),
                                text::FolderNotMade());

    TerminalPrompts prompts(report.bar());
    // Files kept as -n asks are no problems: not printed with -q, and not
    // a warning status.
    int keptAsAsked = 0;
    // Each engine line: progress or a problem, with the entry's name as it is.
    QObject::connect(&zip, &Kiv_Zip::JobMessage, [&](const QString &line) {
        const JobMessage m = ClassifyUnzipMessage(line);
        if (m.kind == MessageKind::Progress || m.kind == MessageKind::Skipped)
            TerminalPrompts::EntryFinished();
        if (m.kind == MessageKind::Skipped && options.overwrite == OverwriteMode::Never &&
            line.endsWith(QLatin1StringView(" (exists)"))) {
            ++keptAsAsked;
            if (options.quiet)
                return;
        }
        report.handle(m);
    });
    QStringList unmatched;

    // The directory first: it gives the progress bar its total and lets
    // names be matched before anything is written.
    const bool selecting = !options.paths.isEmpty() || !options.excludes.isEmpty();
    const bool showProgress = !options.quiet && ProgressVisible();
    int toDo = 0;
    if (showProgress || selecting) {
        QList<ListedEntry> entries;
        zip.SetListingIcons(false);
        auto listed = QObject::connect(
            &zip, &Kiv_Zip::ListingZipFile,
            [&](const QString &FileName, bool, int, double, double &, int, short,
                const QString &FileDirectory, const QString &, int FileNumberInZip,
                const QPixmap &) {
                entries.append({FileNumberInZip, kiv::JoinPath(FileDirectory, FileName)});
            });
        std::optional<int> listStatus;
        auto listDone = QObject::connect(
            &zip, &Kiv_Zip::ListingComplete,
            [&](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) { listStatus = code; });
        zip.OpenZipFile(archive);
        QObject::disconnect(listed);
        QObject::disconnect(listDone);
        if (!listStatus) {
            report.error(text::NotRead(Printable(options.archive)));
            return kExitMethodFailed;
        }
        if (*listStatus != 0 && entries.isEmpty())
            return FinishWithStatus(report, *listStatus, Kiv_Zip::UnzipStatusText(*listStatus),
                                    QStringLiteral("%1: %2").arg(Printable(options.archive),
                                                                 UnzipStatusMeaning(*listStatus)));
        toDo = static_cast<int>(entries.size());
        if (selecting) {
            const Selection chosen = SelectEntries(entries, options.paths, options.excludes);
            unmatched = chosen.unmatched;
            for (const QString &name : chosen.unmatched)
                report.error(text::NoEntryMatches(Printable(name)));
            if (chosen.numbers.isEmpty()) {
                if (chosen.unmatched.isEmpty())
                    report.error(text::NothingSelected());
                return Kiv_Zip::UnZipErrNoMatchingFiles;
            }
            zip.ClearFilesToUnzip();
            for (const int number : chosen.numbers) zip.AddFileToUnzip(QString(), number);
            toDo = static_cast<int>(chosen.numbers.size());
        }
    }

    report.setTotal(toDo);
    std::optional<int> status;
    QObject::connect(&zip, &Kiv_Zip::UnZipComplete,
                     [&](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) { status = code; });

    const QString pass = password.value_or(QString());
    if (testing) {
        zip.TestZipFile(archive, !selecting, pass);
    } else {
        const bool ask = options.overwrite == OverwriteMode::Ask && CanAsk();
        const bool force = options.overwrite == OverwriteMode::Always;
        zip.UnzipFile(archive, folder, !selecting, pass, ask, !options.junkPaths, force);
    }
    report.bar().clear();
    if (!status) {
        report.error(text::NotStarted());
        return kExitMethodFailed;
    }
    if (*status == Kiv_Zip::UnZipErrBadPassword && !password && !CanAsk())
        report.error(text::HowToGivePassword());
    report.summary(testing ? text::Tested(report.done()) : text::Extracted(report.done()));
    int code = *status;
    if (code == Kiv_Zip::UnZipErrWarning && keptAsAsked > 0 && report.warnings() == 0 &&
        report.failed() == 0 && report.skipped() == (options.quiet ? 0 : keptAsAsked))
        code = Kiv_Zip::UnZipErrNone;
    // A name that matched nothing beside others that did, as unzip's 11.
    if (code == Kiv_Zip::UnZipErrNone && !unmatched.isEmpty())
        return FinishWithStatus(report, kStatusSomeUnmatched, QString(),
                                CoreStatusMeaning(kStatusSomeUnmatched));
    if (code != *status)
        return 0;
    return FinishWithStatus(report, *status, Kiv_Zip::UnzipStatusText(*status),
                            UnzipStatusMeaning(*status));
}

}  // namespace kivcli
