// A minimal host: creates the control and extracts one archive with it.
// Usage: host ARCHIVE FOLDER
#include <QApplication>
#include <cstdio>

#include "control/kiv_zip.h"

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    Kiv_Zip control;
    int status = -1;
    QObject::connect(
        &control, &Kiv_Zip::UnZipComplete,
        [&status](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) { status = code; });
    const bool ok =
        control.UnzipFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::printf("%s %s\n", ok ? "ok" : "failed", qPrintable(Kiv_Zip::UnzipStatusText(status)));
    return ok ? 0 : 1;
}
