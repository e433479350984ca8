#include "explorer_window.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "control/kiv_zip.h"
#include "platform/ole_date.h"
#include "platform/path_names.h"

namespace {

enum Column { kName, kType, kSize, kPacked, kRatio, kDate, kTime, kFolder, kColumns };

}  // namespace

ExplorerWindow::ExplorerWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("kivzip explorer"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    // The control sits on the form like any other control: its emblem shows
    // at the top left, beside the archive's name.
    auto *top = new QHBoxLayout;
    zip_ = new Kiv_Zip(central);
    top->addWidget(zip_);
    status_ = new QLabel(tr("Open an archive to see its entries."), central);
    top->addWidget(status_, 1);
    layout->addLayout(top);

    entries_ = new QTreeWidget(central);
    entries_->setColumnCount(kColumns);
    entries_->setHeaderLabels({tr("Name"), tr("Type"), tr("Size"), tr("Packed"), tr("Ratio"),
                               tr("Date"), tr("Time"), tr("Folder")});
    entries_->setRootIsDecorated(false);
    entries_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    entries_->setIconSize(QSize(16, 16));
    entries_->header()->setStretchLastSection(true);
    layout->addWidget(entries_, 1);

    progress_ = new QProgressBar(central);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    layout->addWidget(progress_);
    setCentralWidget(central);

    QToolBar *tools = addToolBar(tr("Archive"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(tr("Open…"), this, &ExplorerWindow::chooseArchive);
    tools->addAction(tr("Extract…"), this, &ExplorerWindow::extract);
    tools->addAction(tr("Add files…"), this, &ExplorerWindow::addFiles);
    tools->addAction(tr("Add folder…"), this, &ExplorerWindow::addFolder);

    connect(zip_, &Kiv_Zip::ListingZipFile, this,
            [this](const QString &FileName, bool Encrypted, int FileSize, double FileDate,
                   double &FileTime, int FilePackedSize, short PackedPercent,
                   const QString &FileDirectory, const QString &FileType, int FileNumberInZip,
                   const QPixmap &FileIcon) {
                auto *item = new QTreeWidgetItem(entries_);
                item->setText(kName, Encrypted ? FileName + QStringLiteral(" 🔒") : FileName);
                item->setIcon(kName, QIcon(FileIcon));
                item->setData(kName, Qt::UserRole, FileNumberInZip);
                item->setText(kType, FileType);
                const QLocale locale;
                item->setText(kSize, locale.toString(FileSize));
                item->setText(kPacked, locale.toString(FilePackedSize));
                item->setText(kRatio, QStringLiteral("%1%").arg(PackedPercent));
                item->setText(kDate, locale.toString(kiv::DateTimeFromOle(FileDate).date(),
                                                     QLocale::ShortFormat));
                item->setText(
                    kTime, kiv::DateTimeFromOle(FileTime).time().toString(QStringLiteral("HH:mm")));
                item->setText(kFolder, FileDirectory);
                for (int c : {kSize, kPacked, kRatio})
                    item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            });
    connect(zip_, &Kiv_Zip::ListingComplete, this,
            [this](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &text) {
                for (int c = 0; c < kColumns; ++c) entries_->resizeColumnToContents(c);
                showStatus(code, text);
            });
    auto progress = [this](int, short Percent, const QString &StatusMessage) {
        progress_->setValue(qBound(0, static_cast<int>(Percent), 100));
        status_->setText(StatusMessage.trimmed());
    };
    connect(zip_, &Kiv_Zip::UnzipProgress, this, progress);
    connect(zip_, &Kiv_Zip::ZipProgress, this, progress);
    connect(zip_, &Kiv_Zip::UnZipComplete, this,
            [this](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &text) {
                progress_->setValue(code == 0 ? 100 : progress_->value());
                showStatus(code, text);
            });
    connect(zip_, &Kiv_Zip::ZipComplete, this,
            [this](Kiv_Zip::kiv_ZipErrorCodes code, const QString &text) {
                progress_->setValue(code == 0 ? 100 : progress_->value());
                showStatus(code, text);
                // The control lists the new archive right after this.
                clearEntries();
            });
    resize(820, 480);
}

void ExplorerWindow::openArchive(const QString &path) {
    archive_ = path;
    setWindowTitle(QStringLiteral("%1 — kivzip explorer").arg(QFileInfo(path).fileName()));
    clearEntries();
    progress_->setValue(0);
    zip_->OpenZipFile(path);
}

int ExplorerWindow::entryCount() const {
    return entries_->topLevelItemCount();
}

void ExplorerWindow::clearEntries() {
    entries_->clear();
}

void ExplorerWindow::chooseArchive() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open archive"), QString(),
                                                      tr("ZIP archives (*.zip);;All files (*)"));
    if (!path.isEmpty())
        openArchive(path);
}

void ExplorerWindow::extract() {
    if (archive_.isEmpty())
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Extract into"));
    if (folder.isEmpty())
        return;
    const QList<QTreeWidgetItem *> chosen = entries_->selectedItems();
    if (!chosen.isEmpty()) {
        zip_->ClearFilesToUnzip();
        for (QTreeWidgetItem *item : chosen)
            zip_->AddFileToUnzip(QString(), item->data(kName, Qt::UserRole).toInt());
    }
    progress_->setValue(0);
    zip_->UnzipFile(archive_, folder, chosen.isEmpty(), QString(), true, true, false);
}

bool ExplorerWindow::chooseTarget() {
    if (archive_.isEmpty())
        archive_ = QFileDialog::getSaveFileName(this, tr("New archive"), QString(),
                                                tr("ZIP archives (*.zip)"));
    return !archive_.isEmpty();
}

void ExplorerWindow::addFiles() {
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Add files"));
    if (files.isEmpty())
        return;
    if (!chooseTarget())
        return;
    zip_->ClearFilesToZip();
    for (const QString &file : files) zip_->AddFileToZip(file);
    progress_->setValue(0);
    zip_->ZipSingleFile(archive_, QString(), QString(), false);
}

void ExplorerWindow::addFolder() {
    QString folder = QFileDialog::getExistingDirectory(this, tr("Add folder"));
    if (folder.isEmpty())
        return;
    if (!chooseTarget())
        return;
    zip_->AddZipFileWildCards(QString());
    progress_->setValue(0);
    zip_->ZipDirectory(archive_, folder, true);
}

void ExplorerWindow::showStatus(int code, const QString &text) {
    status_->setText(code == 0 ? tr("%1 entries — %2").arg(entries_->topLevelItemCount()).arg(text)
                               : tr("Status %1: %2").arg(code).arg(text));
}
