// A host that creates the control in code: lists an archive, then extracts
// it with progress on the terminal.
//   code_host ARCHIVE FOLDER
#include <QApplication>
#include <cstdio>

#include "control/kiv_zip.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: code_host ARCHIVE FOLDER\n");
        return 2;
    }
    const QString archive = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);

    Kiv_Zip zip;  // no form needed: the control works hidden
    QObject::connect(&zip, &Kiv_Zip::ListingZipFile,
                     [](const QString &name, bool, int size, double, double &, int, short,
                        const QString &dir, const QString &type, int number, const QPixmap &) {
                         std::printf("%3d  %-30s %8d  %s\n", number,
                                     qPrintable(dir.isEmpty() ? name : dir + '/' + name), size,
                                     qPrintable(type));
                     });
    QObject::connect(&zip, &Kiv_Zip::UnzipProgress, [](int, short percent, const QString &message) {
        std::printf("[%3d%%] %s\n", percent, qPrintable(message.trimmed()));
    });
    int status = -1;
    QObject::connect(&zip, &Kiv_Zip::UnZipComplete,
                     [&status](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &name) {
                         status = code;
                         std::printf("done: %s\n", qPrintable(name));
                     });

    zip.OpenZipFile(archive);
    // Keep the archive's folders, replace nothing that exists.
    const bool ok = zip.UnzipFile(archive, folder, true, QString(), false, true);
    return ok && status == Kiv_Zip::UnZipErrNone ? 0 : 1;
}
