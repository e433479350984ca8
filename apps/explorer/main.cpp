// kivzip-explorer: the desktop example host of the Kiv_Zip control.
//   kivzip-explorer [ARCHIVE]
//   kivzip-explorer --screenshot OUT.png [ARCHIVE]   (shows the window, saves a
//       picture of it and quits; exit 2 when no entry was listed)
//   kivzip-explorer --extract-into DIR ARCHIVE   (extracts in the window, quits)
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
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

// The options; made once the translations are in.
void SetUp(QCommandLineParser &parser) {
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Lists, extracts and creates ZIP archives."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("screenshot"),
        QCoreApplication::translate("main", "Save a picture of the window to FILE and quit."),
        QCoreApplication::translate("main", "FILE")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("extract-into"),
        QCoreApplication::translate("main",
                                    "Extract the archive into DIR in the window, asking about "
                                    "existing files, then quit (exit status 1 when something "
                                    "could not be extracted)."),
        QCoreApplication::translate("main", "DIR")));
    parser.addPositionalArgument(QCoreApplication::translate("main", "archive"),
                                 QCoreApplication::translate("main", "The archive to open."),
                                 QCoreApplication::translate("main", "[ARCHIVE]"));
}

// With KIVZIP_EXPLORER_STALLS set, the longest time the window's events
// stood still (a timer of this thread late by that much) is printed on
// standard error at the end: how a benchmark sees the window stay live.
class StallWatch : public QObject {
  public:
    StallWatch() {
        clock_.start();
        timer_.callOnTimeout(this, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_ - kTick);
            last_ = now;
        });
        timer_.start(kTick);
    }
    ~StallWatch() override {
        std::fprintf(stderr, "longest stall: %lld ms\n", static_cast<long long>(longest_));
    }

  private:
    static constexpr qint64 kTick = 5;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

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
        SetUp(parser);
        parser.process(app);  // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    Name();
    QApplication::setDesktopFileName(QStringLiteral("kivzip-explorer"));
    explorer::InstallTranslations(app);
    QApplication::setWindowIcon(explorer::AppIcon());

    QCommandLineParser parser;
    SetUp(parser);
    parser.process(app);
    const QString screenshot = QStringLiteral("screenshot");
    const QString extractInto = QStringLiteral("extract-into");
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1)
        parser.showHelp(1);

    if (parser.isSet(extractInto) && args.isEmpty())
        parser.showHelp(1);

    std::unique_ptr<StallWatch> stalls;
    if (qEnvironmentVariableIsSet("KIVZIP_EXPLORER_STALLS"))
        stalls = std::make_unique<StallWatch>();
    explorer::ExplorerWindow window;
    kiv::DialogFactory::Install(std::make_unique<WindowDialogs>(&window));
    window.show();
    if (!args.isEmpty())
        window.openArchive(args.first());
    int status = 0;
    const bool quits = parser.isSet(screenshot) || parser.isSet(extractInto);
    if (parser.isSet(extractInto)) {
        const QString folder = QDir(parser.value(extractInto)).absolutePath();
        QTimer::singleShot(0, &window, [&, folder] {
            status = window.extractTo(folder) ? 0 : 1;
            app.quit();
        });
    }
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
    return quits ? status : loop;
}
