// A window made in Qt Designer: the form (main_window.ui) holds the control
// next to an Open button and a list, and this file only connects them.
//   designer_form [ARCHIVE]
#include <QApplication>
#include <QFileDialog>

#include "control/kiv_zip.h"
#include "ui_main_window.h"

// Opening an archive, from the button or the command line, empties the list and calls OpenZipFile;
// the control's signals then add the rows and set the status text. The handlers hold the form by
// reference, so it must outlive the event loop.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    Ui::MainWindow form;
    form.setupUi(&window);

    QObject::connect(form.zip, &Kiv_Zip::ListingZipFile, &window,
                     [&form](const QString &name, bool, int size, double, double &, int, short,
                             const QString &dir, const QString &type, int, const QPixmap &icon) {
                         // The tree passed as parent owns the row, so clear() deletes it. Folder
                         // "docs" with name "a.txt" shows as "docs/a.txt".
                         auto *row = new QTreeWidgetItem(form.entries,
                                                         {dir.isEmpty() ? name : dir + '/' + name,
                                                          QString::number(size), type});
                         row->setIcon(0, icon);
                     });
    QObject::connect(form.zip, &Kiv_Zip::ListingComplete, &window,
                     [&form](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) {
                         // The count is the number of rows, which is why open clears the old ones
                         // first.
                         form.status->setText(
                             code == Kiv_Zip::UnZipErrNone
                                 ? QObject::tr("%1 entries").arg(form.entries->topLevelItemCount())
                                 : QObject::tr("The archive could not be read."));
                     });
    auto open = [&form](const QString &path) {
        form.entries->clear();
        form.zip->OpenZipFile(path);
    };
    QObject::connect(form.openButton, &QPushButton::clicked, &window, [&window, open] {
        const QString path = QFileDialog::getOpenFileName(
            &window, QObject::tr("Open archive"), QString(), QObject::tr("ZIP archives (*.zip)"));
        // A cancelled dialog returns an empty path and leaves the current list alone.
        if (!path.isEmpty())
            open(path);
    });

    window.show();
    // Must follow the connects, or signals sent while listing would reach no handler.
    if (argc > 1)
        open(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
