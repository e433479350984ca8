// kivzip-explorer: the desktop example host of the Kiv_Zip control.
//   kivzip-explorer [ARCHIVE]
//   kivzip-explorer --screenshot OUT.png [ARCHIVE]   (shows the window, saves a
//       picture of it and quits; exit 2 when no entry was listed)
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <memory>

#include "dialogs/dialog_factory.h"
#include "explorer_icons.h"
#include "explorer_window.h"
#include "translations.h"

namespace {

// The control's own questions stay its dialogs; a missing archive is told in
// the window, since a box would wait for a user who may not be there.
class WindowDialogs : public kiv::DefaultDialogFactory {
  public:
    explicit WindowDialogs(explorer::ExplorerWindow *window) : window_(window) {}
    void ShowNotFound(QWidget *, const QString &text) override {
        window_->reportProblem(QString(), text.simplified());
    }

  private:
    explorer::ExplorerWindow *window_;
};

// Options that only print: they must work without a display.
bool OnlyPrints(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

void SetUp(QCommandLineParser &parser, const QCommandLineOption &screenshot) {
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Lists, extracts and creates ZIP archives."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(screenshot);
    parser.addPositionalArgument(QCoreApplication::translate("main", "archive"),
                                 QCoreApplication::translate("main", "The archive to open."),
                                 QCoreApplication::translate("main", "[ARCHIVE]"));
}

void Name() {
    QCoreApplication::setOrganizationName(QStringLiteral("kivzip"));
    QCoreApplication::setApplicationName(QStringLiteral("kivzip-explorer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVZIP_VERSION));
}

}  // namespace

int main(int argc, char **argv) {
    if (OnlyPrints(argc, argv)) {
        QCoreApplication app(argc, argv);
        Name();
        explorer::InstallTranslations(app);
        QCommandLineParser parser;
        SetUp(parser,
              QCommandLineOption(QStringLiteral("screenshot"),
                                 QCoreApplication::translate(
                                     "main", "Save a picture of the window to FILE and quit."),
                                 QCoreApplication::translate("main", "FILE")));
        parser.process(app);  // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    Name();
    QApplication::setDesktopFileName(QStringLiteral("kivzip-explorer"));
    explorer::InstallTranslations(app);
    QApplication::setWindowIcon(explorer::AppIcon());

    QCommandLineParser parser;
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QCoreApplication::translate("main", "Save a picture of the window to FILE and quit."),
        QCoreApplication::translate("main", "FILE"));
    SetUp(parser, screenshot);
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1)
        parser.showHelp(1);

    explorer::ExplorerWindow window;
    kiv::DialogFactory::Install(std::make_unique<WindowDialogs>(&window));
    window.show();
    if (!args.isEmpty())
        window.openArchive(args.first());
    int status = 0;
    if (parser.isSet(screenshot)) {
        // Let the window lay itself out and paint once, then keep a picture.
        const QString out = parser.value(screenshot);
        QTimer::singleShot(300, &window, [&] {
            const bool saved = window.grab().save(out);
            // A picture of an empty list proves nothing about a listing.
            status = !saved ? 1 : window.entryCount() == 0 ? 2 : 0;
            app.quit();
        });
    }
    const int loop = app.exec();
    kiv::DialogFactory::Install(nullptr);  // before the window goes
    return parser.isSet(screenshot) ? status : loop;
}
