// kivzip-explorer: the desktop example host of the Kiv_Zip control.
//   kivzip-explorer [ARCHIVE]
//   kivzip-explorer --screenshot OUT.png ARCHIVE   (lists, saves the window, quits;
//                                                   exit 2 when nothing was listed)
#include <QApplication>
#include <QTimer>

#include "explorer_window.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivzip-explorer"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString screenshot;
    if (args.size() >= 2 && args.first() == u"--screenshot") {
        screenshot = args.at(1);
        args = args.mid(2);
    }
    ExplorerWindow window;
    window.show();
    if (!args.isEmpty())
        window.openArchive(args.first());
    if (screenshot.isEmpty())
        return app.exec();

    // Let the window lay itself out and paint once, then keep a picture of it.
    int status = 1;
    QTimer::singleShot(300, &window, [&] {
        // A picture of an empty list would prove nothing.
        if (window.entryCount() == 0)
            status = 2;
        else
            status = window.grab().save(screenshot) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
