// kivzip: the command-line tool. list, extract, test, the edits, repair and
// the streams run on the core library; create on the Kiv_Zip control, made
// without a display and driven through its methods and signals only.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "cli_options.h"
#include "commands.h"
#include "control/kiv_zip.h"
#include "engine_versions.h"
#include "report.h"
#include "terminal.h"

namespace kivcli {

QString ZipStatusMeaning(int status) {
    switch (status) {
        case Kiv_Zip::zipErrNone:
            return {};
        case Kiv_Zip::zipErrFileDamaged:
            return QCoreApplication::translate("kivzip", "the existing archive is damaged");
        case Kiv_Zip::zipErrInvalidStructure:
            return QCoreApplication::translate("kivzip", "the existing file is not a ZIP archive");
        case Kiv_Zip::zipErrNothingToDo:
            return QCoreApplication::translate("kivzip", "nothing to add");
        case Kiv_Zip::zipErrFileMissing:
            return QCoreApplication::translate("kivzip", "a file named does not exist");
        case Kiv_Zip::zipErrFileWriteFail:
            return QCoreApplication::translate("kivzip", "the archive could not be written");
        case Kiv_Zip::zipErrFileOpenFail:
            return QCoreApplication::translate("kivzip", "the archive could not be created");
        case Kiv_Zip::zipErrFileReadFail:
            return QCoreApplication::translate("kivzip", "some files could not be read");
        case Kiv_Zip::zipErrUserCancel:
            return QCoreApplication::translate("kivzip", "cancelled");
        default:
            return QCoreApplication::translate("kivzip", "failed");
    }
}

int FinishWithStatus(Reporter &report, int status, const QString &statusName,
                     const QString &meaning) {
    if (status != 0) {
        report.error(
            QCoreApplication::translate("kivzip", "finished with status %1%2: %3")
                .arg(status)
                .arg(statusName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(statusName),
                     meaning));
    }
    return status;
}

std::optional<QString> PasswordFromOptions(const Options &options, Reporter &report, bool &failed) {
    failed = false;
    if (options.password) {
        // Every user of the machine can read a process's arguments.
        report.warning(QCoreApplication::translate(
            "kivzip", "a password given with -P is visible to other users of this machine"));
        return options.password;
    }
    if (options.passwordFromStdin) {
        std::optional<QString> line = ReadStdinLine();
        if (!line) {
            report.error(QCoreApplication::translate("kivzip", "no password on standard input"));
            failed = true;
        }
        return line;
    }
    return std::nullopt;
}

}  // namespace kivcli

namespace {

// Qt's own warnings (a missing runtime folder and the like) are noise on a
// terminal; KIVZIP_DEBUG=1 shows them.
void QuietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)
        return;
    std::fprintf(stderr, "kivzip: %s\n", message.toUtf8().constData());
}

// The jobs have ended (a control closed, its options saved, its probes
// removed); all the process still holds is memory and mappings, which the
// kernel takes back at once, where freeing them piece by piece and tearing
// Qt down costs a short listing a few per cent of its time. Sanitizer builds
// return as usual, so that leaks are still found.
int Finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
#if !defined(__SANITIZE_ADDRESS__)
    std::_Exit(status);
#endif
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIntValue("KIVZIP_DEBUG") == 0)
        qInstallMessageHandler(QuietMessages);
    // The tool never opens a window: questions go to the terminal. The
    // minimal platform draws into memory like the offscreen one but brings
    // no font database, whose set-up the offscreen one runs even at exit
    // (a tenth of a short listing's time).
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "minimal", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivzip"));
    // The tool's own texts in the user's language (LANG); the control's
    // status names and the engines' messages stay as they are.
    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("kivzip"), QStringLiteral("_"),
                        QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);

    using namespace kivcli;
    const ParseResult parsed = ParseCommandLine(QCoreApplication::arguments());
    if (!parsed.error.isEmpty()) {
        PrintError(QCoreApplication::translate("kivzip", "kivzip: %1 (see kivzip --help)")
                       .arg(parsed.error));
        return kExitUsage;
    }
    Options options = parsed.options;
    if (options.namesFromStdin) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly)) {
            const QByteArray all = in.readAll();
            for (const QByteArray &name : all.split(options.nullSeparated ? '\0' : '\n')) {
                QByteArray n = name;
                if (!options.nullSeparated && n.endsWith('\r'))
                    n.chop(1);
                if (!n.isEmpty())
                    options.paths.append(QFile::decodeName(n));
            }
        }
        if (options.paths.isEmpty()) {
            PrintError(
                QCoreApplication::translate("kivzip", "kivzip: -@: no path on standard input"));
            return kExitUsage;
        }
    }
    switch (options.command) {
        case Command::Help:
            std::fputs(HelpText(options.helpFor).toUtf8().constData(), stdout);
            return 0;
        case Command::Version: {
            // A tool without its engines cannot do its work: scripts that
            // check the version learn so from the status.
            bool complete = false;
            std::fputs(VersionText(complete).toUtf8().constData(), stdout);
            return complete ? 0 : kExitMethodFailed;
        }
        case Command::Repair:
            return RunRepair(options);
        case Command::Delete:
            return RunDelete(options);
        case Command::Rename:
            return RunRename(options);
        case Command::Comment:
            return RunComment(options);
        case Command::Create:
            if (IsStreamArchive(options.archive) || NeedsCoreCreate(options))
                return Finish(RunCreateOnCore(options));
            break;
        case Command::Extract:
            if (options.toStdout)
                return RunExtractToStdout(options);
            [[fallthrough]];
        case Command::Test:
            return Finish(RunExtract(options));
        case Command::List:
            return Finish(RunList(options));
        default:
            break;
    }
    int status = kExitUsage;
    {
        Kiv_Zip zip;
        if (options.command == Command::Create)
            status = RunCreate(zip, options);
    }
    return Finish(status);
}
