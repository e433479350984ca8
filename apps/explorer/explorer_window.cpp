#include "explorer_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "control/kiv_zip.h"
#include "explorer_icons.h"
#include "platform/ole_date.h"

namespace explorer {
namespace {

constexpr char kOpenFolderKey[] = "folders/open";
constexpr char kExtractFolderKey[] = "folders/extract";
constexpr char kAddFolderKey[] = "folders/add";
constexpr char kFolderViewKey[] = "view/folders";

QIcon Themed(const char *name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), qApp->style()->standardIcon(fallback));
}

// The folder that holds a path, for grouping what is added in one job.
QString ParentOf(const QString &path) {
    return QFileInfo(path).absoluteDir().absolutePath();
}

}  // namespace

ExplorerWindow::ExplorerWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(tr("kivzip explorer"));
    setWindowIcon(AppIcon());
    opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    // The control sits on the form like any other control: its emblem shows
    // at the top left, beside the status line.
    auto *top = new QHBoxLayout;
    zip_ = new Kiv_Zip(central);
    zip_->setObjectName(QStringLiteral("zip"));
    top->addWidget(zip_);
    status_ = new QLabel(tr("Open an archive, or drop files here to make one."), central);
    status_->setWordWrap(true);
    top->addWidget(status_, 1);
    layout->addLayout(top);

    splitter_ = new QSplitter(Qt::Vertical, central);
    view_ = new EntryView(splitter_);
    view_->setFolderView(QSettings().value(QLatin1String(kFolderViewKey), true).toBool());
    problems_ = new QTreeWidget(splitter_);
    problems_->setColumnCount(2);
    problems_->setHeaderLabels({tr("Entry"), tr("Problem")});
    problems_->setRootIsDecorated(false);
    problems_->header()->setStretchLastSection(true);
    problems_->hide();
    splitter_->setStretchFactor(0, 4);
    splitter_->setStretchFactor(1, 1);
    layout->addWidget(splitter_, 1);

    auto *bottom = new QHBoxLayout;
    progress_ = new QProgressBar(central);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    bottom->addWidget(progress_, 1);
    cancel_ =
        new QPushButton(Themed("process-stop", QStyle::SP_BrowserStop), tr("Cancel"), central);
    cancel_->setEnabled(false);
    bottom->addWidget(cancel_);
    layout->addLayout(bottom);
    setCentralWidget(central);

    buildActions();
    connectControl();

    view_->extractForDrag = [this](const QList<int> &numbers) {
        const QString folder = freshTempFolder(QStringLiteral("drag"));
        if (folder.isEmpty() || !extractNumbers(folder, numbers, true, false))
            return QString();
        return folder;
    };
    connect(view_, &EntryView::filesDropped, this, &ExplorerWindow::addPaths);
    connect(view_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { openEntry(item); });
    connect(view_, &QTreeWidget::itemSelectionChanged, this, &ExplorerWindow::updateActions);
    connect(cancel_, &QPushButton::clicked, this, [this] { zip_->CancelJob(); });
    setAcceptDrops(false);  // the view takes drops
    updateActions();
    resize(860, 520);
}

ExplorerWindow::~ExplorerWindow() = default;

void ExplorerWindow::buildActions() {
    QMenu *file = menuBar()->addMenu(tr("&File"));
    QAction *open = file->addAction(Themed("document-open", QStyle::SP_DialogOpenButton),
                                    tr("&Open…"), this, &ExplorerWindow::chooseArchive);
    open->setShortcut(QKeySequence::Open);
    QAction *create = file->addAction(Themed("document-new", QStyle::SP_FileIcon),
                                      tr("&New Archive…"), this, [this] {
                                          if (chooseNewArchive())
                                              chooseFiles();
                                      });
    create->setShortcut(QKeySequence::New);
    file->addSeparator();
    QAction *quit = file->addAction(Themed("application-exit", QStyle::SP_DialogCloseButton),
                                    tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu *actions = menuBar()->addMenu(tr("&Archive"));
    extractAction_ =
        actions->addAction(Themed("archive-extract", QStyle::SP_DialogSaveButton), tr("&Extract…"),
                           this, &ExplorerWindow::chooseExtractFolder);
    extractAction_->setShortcut(QKeySequence(tr("Ctrl+E")));
    addFilesAction_ = actions->addAction(Themed("list-add", QStyle::SP_FileIcon), tr("Add &Files…"),
                                         this, &ExplorerWindow::chooseFiles);
    addFilesAction_->setShortcut(QKeySequence(tr("Ctrl+Shift+A")));
    addFolderAction_ = actions->addAction(Themed("folder-new", QStyle::SP_DirIcon),
                                          tr("Add F&older…"), this, &ExplorerWindow::chooseFolder);
    addFolderAction_->setShortcut(QKeySequence(tr("Ctrl+Shift+F")));
    QAction *openEntryAction = actions->addAction(tr("Open &Entry"), this, [this] {
        if (QTreeWidgetItem *item = view_->currentItem())
            openEntry(item);
    });
    openEntryAction->setShortcut(QKeySequence(tr("Ctrl+Return")));
    actions->addSeparator();
    cancelAction_ = actions->addAction(Themed("process-stop", QStyle::SP_BrowserStop),
                                       tr("&Cancel"), this, [this] { zip_->CancelJob(); });
    cancelAction_->setShortcut(QKeySequence(Qt::Key_Escape));

    QMenu *view = menuBar()->addMenu(tr("&View"));
    folderViewAction_ = view->addAction(tr("&Folders"));
    folderViewAction_->setCheckable(true);
    folderViewAction_->setChecked(view_->folderView());
    folderViewAction_->setShortcut(QKeySequence(tr("Ctrl+T")));
    connect(folderViewAction_, &QAction::toggled, this, [this](bool on) {
        view_->setFolderView(on);
        if (on)
            view_->expandAll();
        QSettings().setValue(QLatin1String(kFolderViewKey), on);
    });
    QAction *selectAll = view->addAction(tr("Select &All"), view_, &QTreeWidget::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&About"), this, [this] {
        QMessageBox::about(this, tr("About kivzip explorer"),
                           tr("kivzip explorer %1\nLists, extracts and creates ZIP archives.")
                               .arg(QCoreApplication::applicationVersion()));
    });

    QToolBar *tools = addToolBar(tr("Archive"));
    tools->setObjectName(QStringLiteral("archiveToolBar"));
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->addAction(open);
    tools->addAction(extractAction_);
    tools->addAction(addFilesAction_);
    tools->addAction(addFolderAction_);
}

void ExplorerWindow::connectControl() {
    connect(zip_, &Kiv_Zip::ListingZipFile, this,
            [this](const QString &FileName, bool Encrypted, int FileSize, double FileDate,
                   double &FileTime, int FilePackedSize, short PackedPercent,
                   const QString &FileDirectory, const QString &FileType, int FileNumberInZip,
                   const QPixmap &FileIcon) {
                Entry e;
                e.name = FileName;
                e.folder = FileDirectory;
                e.folder.replace(u'\\', u'/');
                e.type = FileType;
                e.icon = QIcon(FileIcon);
                e.size = static_cast<quint32>(FileSize);
                e.packed = static_cast<quint32>(FilePackedSize);
                e.ratio = PackedPercent;
                e.modified = QDateTime(kiv::DateTimeFromOle(FileDate).date(),
                                       kiv::DateTimeFromOle(FileTime).time());
                e.encrypted = Encrypted;
                e.number = FileNumberInZip;
                listed_.append(e);
            });
    connect(zip_, &Kiv_Zip::ListingComplete, this,
            [this](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) {
                view_->setEntries(listed_);
                if (view_->folderView())
                    view_->expandAll();
                listed_.clear();
                // After a zip job the listing only refreshes the view; the
                // job's own sentence stays.
                if (!busy_ || job_ == JobKind::Listing)
                    setStatus(StatusSentence(JobKind::Listing, code, entryCount()));
                updateActions();
            });
    auto progress = [this](int, short Percent, const QString &StatusMessage) {
        progress_->setValue(qBound(0, static_cast<int>(Percent), 100));
        if (const std::optional<Problem> problem = ProblemFromMessage(StatusMessage))
            addProblem(*problem);
        else
            status_->setText(StatusMessage.trimmed());
    };
    connect(zip_, &Kiv_Zip::UnzipProgress, this, progress);
    connect(zip_, &Kiv_Zip::ZipProgress, this, progress);
    connect(zip_, &Kiv_Zip::UnZipComplete, this,
            [this](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) { jobCode_ = code; });
    connect(zip_, &Kiv_Zip::ZipComplete, this,
            [this](Kiv_Zip::kiv_ZipErrorCodes code, const QString &) {
                jobCode_ = code;
                // The control lists the archive right after this.
                listed_.clear();
            });
}

void ExplorerWindow::openArchive(const QString &path) {
    if (busy_)
        return;
    archive_ = QFileInfo(path).absoluteFilePath();
    setWindowTitle(tr("%1 — kivzip explorer").arg(QFileInfo(path).fileName()));
    view_->clearEntries();
    problems_->clear();
    problems_->hide();
    progress_->setValue(0);
    if (!QFileInfo(archive_).isFile()) {
        setStatus(StatusSentence(JobKind::Listing, Kiv_Zip::UnZipErrFileNotFound, 0));
        reportProblem(archive_, tr("The archive does not exist."));
        updateActions();
        return;
    }
    rememberFolder(kOpenFolderKey, QFileInfo(archive_).absolutePath());
    beginJob(JobKind::Listing);
    zip_->OpenZipFile(archive_);
    endJob();
}

int ExplorerWindow::entryCount() const {
    return view_->entryCount();
}

QString ExplorerWindow::statusText() const {
    return status_->text();
}

QStringList ExplorerWindow::problems() const {
    QStringList out;
    for (int i = 0; i < problems_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = problems_->topLevelItem(i);
        out.append(item->text(0).isEmpty() ? item->text(1)
                                           : item->text(0) + QStringLiteral(": ") + item->text(1));
    }
    return out;
}

void ExplorerWindow::setStatus(const QString &text) {
    status_->setText(text);
}

void ExplorerWindow::addProblem(const Problem &problem) {
    auto *item = new QTreeWidgetItem(problems_, {problem.entry, problem.reason});
    item->setIcon(
        0, Themed(problem.warning ? "dialog-warning" : "dialog-error",
                  problem.warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical));
    problems_->show();
}

void ExplorerWindow::reportProblem(const QString &entry, const QString &reason) {
    addProblem({entry, reason, false});
}

void ExplorerWindow::beginJob(JobKind kind) {
    job_ = kind;
    jobCode_ = 0;
    busy_ = true;
    if (kind != JobKind::Listing) {
        problems_->clear();
        problems_->hide();
        progress_->setValue(0);
        cancel_->setEnabled(true);
    }
    updateActions();
}

void ExplorerWindow::endJob() {
    busy_ = false;
    cancel_->setEnabled(false);
    updateActions();
}

void ExplorerWindow::updateActions() {
    const bool idle = !busy_;
    const bool open = !archive_.isEmpty() && QFileInfo(archive_).isFile();
    extractAction_->setEnabled(idle && open && entryCount() > 0);
    extractAction_->setText(view_->selectedItems().isEmpty() ? tr("&Extract All…")
                                                             : tr("&Extract Selected…"));
    addFilesAction_->setEnabled(idle);
    addFolderAction_->setEnabled(idle);
    cancelAction_->setEnabled(busy_);
}

QString ExplorerWindow::rememberedFolder(const char *key) const {
    const QString folder = QSettings().value(QLatin1String(key)).toString();
    return QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void ExplorerWindow::rememberFolder(const char *key, const QString &folder) {
    QSettings().setValue(QLatin1String(key), folder);
}

void ExplorerWindow::chooseArchive() {
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Archive"), rememberedFolder(kOpenFolderKey),
        tr("ZIP archives (*.zip *.ZIP *.jar *.apk *.odt *.docx *.xlsx *.epub);;All files (*)"));
    if (!path.isEmpty())
        openArchive(path);
}

void ExplorerWindow::chooseExtractFolder() {
    if (archive_.isEmpty() || busy_)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Extract Into"),
                                                             rememberedFolder(kExtractFolderKey));
    if (!folder.isEmpty())
        extractTo(folder);
}

bool ExplorerWindow::chooseNewArchive() {
    QString path = QFileDialog::getSaveFileName(
        this, tr("New Archive"), rememberedFolder(kOpenFolderKey), tr("ZIP archives (*.zip)"));
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".zip");
    archive_ = QFileInfo(path).absoluteFilePath();
    rememberFolder(kOpenFolderKey, QFileInfo(archive_).absolutePath());
    setWindowTitle(tr("%1 — kivzip explorer").arg(QFileInfo(archive_).fileName()));
    view_->clearEntries();
    return true;
}

void ExplorerWindow::chooseFiles() {
    const QStringList files =
        QFileDialog::getOpenFileNames(this, tr("Add Files"), rememberedFolder(kAddFolderKey));
    if (!files.isEmpty())
        addPaths(files);
}

void ExplorerWindow::chooseFolder() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Add Folder"), rememberedFolder(kAddFolderKey));
    if (!folder.isEmpty())
        addPaths({folder});
}

bool ExplorerWindow::extractNumbers(const QString &folder, const QList<int> &numbers,
                                    bool overwrite, bool ask) {
    const bool all = numbers.isEmpty() || numbers.size() == entryCount();
    if (!all) {
        zip_->ClearFilesToUnzip();
        for (int number : numbers) zip_->AddFileToUnzip(QString(), number);
    }
    return zip_->UnzipFile(archive_, folder, all, QString(), ask, true, overwrite);
}

bool ExplorerWindow::extractTo(const QString &folder) {
    if (archive_.isEmpty() || busy_)
        return false;
    rememberFolder(kExtractFolderKey, folder);
    const QList<int> numbers = view_->selectedEntryNumbers();
    beginJob(JobKind::Extraction);
    const bool ok = extractNumbers(folder, numbers, false, true);
    const int files = numbers.isEmpty() ? entryCount() : static_cast<int>(numbers.size());
    setStatus(ok ? tr("%n file(s) extracted into %1.", nullptr, files)
                       .arg(QDir::toNativeSeparators(folder))
                 : StatusSentence(JobKind::Extraction, jobCode_, files));
    if (ok)
        progress_->setValue(100);
    endJob();
    return ok;
}

void ExplorerWindow::addPaths(const QStringList &paths) {
    if (busy_ || paths.isEmpty())
        return;
    if (archive_.isEmpty() && !chooseNewArchive())
        return;
    rememberFolder(kAddFolderKey, ParentOf(paths.first()));
    // Entries are named from the folder that holds what was chosen, so a
    // dropped folder keeps its own name and everything below it.
    QMap<QString, QStringList> byParent;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (QFileInfo(info.absoluteFilePath()) == QFileInfo(archive_))
            continue;  // the archive cannot hold itself
        QStringList &names = byParent[ParentOf(path)];
        if (info.isDir()) {
            QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            const QDir parent(ParentOf(path));
            while (it.hasNext()) names.append(parent.relativeFilePath(it.next()));
        } else {
            names.append(info.fileName());
        }
    }
    const QString previous = QDir::currentPath();
    beginJob(JobKind::Archiving);
    bool ok = true;
    int added = 0;
    for (auto it = byParent.cbegin(); it != byParent.cend() && ok; ++it) {
        if (it.value().isEmpty())
            continue;
        QDir::setCurrent(it.key());
        zip_->ClearFilesToZip();
        for (const QString &name : it.value()) zip_->AddFileToZip(name);
        ok = zip_->ZipSingleFile(archive_, QString(), QString(), true);
        added += static_cast<int>(it.value().size());
    }
    QDir::setCurrent(previous);
    setStatus(ok ? QCoreApplication::translate("explorer::JobMessages",
                                               "%n file(s) added to the archive.", nullptr, added)
                 : StatusSentence(JobKind::Archiving, jobCode_, added));
    if (ok)
        progress_->setValue(100);
    endJob();
}

QString ExplorerWindow::freshTempFolder(const QString &prefix) {
    if (!temp_) {
        // QTemporaryDir makes the folder readable by its owner only.
        temp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                QStringLiteral("/kivzip-explorer-XXXXXX"));
        if (!temp_->isValid()) {
            temp_.reset();
            return QString();
        }
    }
    const QString folder = temp_->filePath(QStringLiteral("%1-%2").arg(prefix).arg(++tempCount_));
    return QDir().mkpath(folder) ? folder : QString();
}

void ExplorerWindow::openEntry(QTreeWidgetItem *item) {
    if (item == nullptr || busy_)
        return;
    const int number = item->data(kName, kNumberRole).toInt();
    if (number == 0) {
        item->setExpanded(!item->isExpanded());  // a folder row
        return;
    }
    const QString folder = freshTempFolder(QStringLiteral("open"));
    if (folder.isEmpty()) {
        reportProblem(item->data(kName, kPathRole).toString(),
                      tr("No temporary folder could be made."));
        return;
    }
    beginJob(JobKind::Extraction);
    const bool ok = extractNumbers(folder, {number}, true, false);
    endJob();
    const QString path = item->data(kName, kPathRole).toString();
    const QString file = QDir(folder).filePath(path);
    if (!ok || !QFileInfo::exists(file)) {
        setStatus(StatusSentence(JobKind::Extraction, jobCode_, 0));
        return;
    }
    if (!opener(QUrl::fromLocalFile(file)))
        reportProblem(path, tr("No application opens this type of file."));
    else
        setStatus(tr("Opened %1.").arg(path));
}

}  // namespace explorer
