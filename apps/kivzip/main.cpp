// kivzip: the command-line host of the Kiv_Zip control. It creates one control
// without a display and drives it through its methods and signals only.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "cli_options.h"
#include "commands.h"
#include "control/kiv_zip.h"
#include "engine_versions.h"
#include "terminal.h"

namespace kivcli {

int FinishWithStatus(int status, const QString &statusText, bool quiet) {
    if (status != 0 && !quiet) {
        PrintError(
            QStringLiteral("kivzip: finished with status %1 %2")
                .arg(status)
                .arg(statusText.isEmpty() ? QString() : QStringLiteral("(%1)").arg(statusText)));
    }
    return status;
}

std::optional<QString> PasswordFromOptions(const Options &options, bool &failed) {
    failed = false;
    if (options.password)
        return options.password;
    if (options.passwordFromStdin) {
        std::optional<QString> line = ReadStdinLine();
        if (!line) {
            PrintError(QStringLiteral("kivzip: no password on standard input"));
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

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIntValue("KIVZIP_DEBUG") == 0)
        qInstallMessageHandler(QuietMessages);
    // The tool never opens a window: questions go to the terminal.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivzip"));

    using namespace kivcli;
    const ParseResult parsed = ParseCommandLine(QCoreApplication::arguments());
    if (!parsed.error.isEmpty()) {
        PrintError(QStringLiteral("kivzip: %1 (see kivzip --help)").arg(parsed.error));
        return kExitUsage;
    }
    const Options &options = parsed.options;
    switch (options.command) {
        case Command::Help:
            std::fputs(HelpText().toUtf8().constData(), stdout);
            return 0;
        case Command::Version:
            std::fputs(VersionText().toUtf8().constData(), stdout);
            return 0;
        default:
            break;
    }
    Kiv_Zip zip;
    switch (options.command) {
        case Command::List:
            return RunList(zip, options);
        case Command::Extract:
            return RunExtract(zip, options);
        case Command::Create:
            return RunCreate(zip, options);
        default:
            return kExitUsage;
    }
}
