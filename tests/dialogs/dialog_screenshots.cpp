// Shows each prompt dialog in a real X server as the control shows it and
// saves a picture of it: <folder>/overwrite.png and <folder>/password.png.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "dialogs/frm_overwrite.h"
#include "dialogs/frm_password.h"

namespace {

bool Save(QWidget &dialog, const QString &file) {
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        std::fprintf(stderr, "window not exposed: %s\n", qPrintable(file));
        return false;
    }
    QTest::qWait(100);  // let the first paint finish
    const QImage image = dialog.grab().toImage();
    if (image.isNull() || image.size() != dialog.size() || !image.save(file)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        return false;
    }
    // A picture of one flat colour means nothing was drawn.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) {
                std::printf("wrote %s\n", qPrintable(file));
                return true;
            }
    std::fprintf(stderr, "blank picture: %s\n", qPrintable(file));
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_screenshots FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    frmOverwrite overwrite;
    overwrite.setTheCaption(
        QStringLiteral("/home/user/Documents/Reports/2026/Quarterly results for the board/"
                       "quarterly-summary-final.txt\r\ncurrently exists.\r\n\r\n"
                       "Overwrite File?"));
    bool ok = Save(overwrite, folder + "/overwrite.png");

    frmPassword password;
    password.show();
    QTest::keyClicks(password.findChild<QLineEdit *>("txtPassword"), "secret");
    ok = Save(password, folder + "/password.png") && ok;
    return ok ? 0 : 1;
}
