/*
 * Runs the archive window: it holds one core archive for the open file and turns menu actions,
 * drops and drags into work on it. Opening reads the directory on a thread of its own; other work
 * goes through beginJob(), runJob() and endJob(), with runJob() waiting in a nested event loop.
 * The window therefore still receives events during a job, and methods that start work return at
 * once while busy_ is set. Questions a job raises are answered through job_. After a change to the
 * archive, listEntries() renews entries_ and the view's table together, since the numbers in one
 * index the other.
 */
#include "explorer_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "dialogs/dialog_factory.h"
#include "entry_filter.h"
#include "entry_write_back.h"
#include "explorer_icons.h"
#include "new_archive_dialog.h"
#include "open_with_dialog.h"
#include "overwrite_dialog.h"
#include "platform/file_icons.h"
#include "properties_dialog.h"
#include "writer_methods.h"

namespace explorer {
namespace {

// The keys under which QSettings keeps what is remembered between runs; renaming one loses the
// value users already have.
constexpr char kOpenFolderKey[] = "folders/open";
constexpr char kExtractFolderKey[] = "folders/extract";
constexpr char kAddFolderKey[] = "folders/add";
constexpr char kFolderViewKey[] = "view/folders";
constexpr char kCodePageKey[] = "view/nameCodePage";
constexpr char kRecentKey[] = "recent/archives";
// The menu gives digits to the first nine only, so the tenth entry has no mnemonic.
constexpr int kRecentCount = 10;
constexpr char kGeometryKey[] = "window/geometry";
constexpr char kSplitterKey[] = "window/splitter";

QIcon Themed(const char *name, QStyle::StandardPixmap fallback) {
    // The fallback icon comes from the application's style, so this needs a running QApplication.
    return QIcon::fromTheme(QString::fromLatin1(name), qApp->style()->standardIcon(fallback));
}

// A ZIP archive by name and by its first record (a local header, or the end
// record of an empty archive); a .docx or .jar dropped is a file to add.
bool IsZipArchive(const QString &path) {
    if (QFileInfo(path).suffix().compare(u"zip", Qt::CaseInsensitive) != 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file of fewer than four bytes yields a shorter head, which equals neither signature.
    const QByteArray head = file.read(4);
    return head == QByteArrayLiteral("PK\x03\x04") || head == QByteArrayLiteral("PK\x05\x06");
}

// The desktop's icon for files named like fileName, as the control's listing
// looks it up, or a blank document.
QIcon TypeIcon(const QString &fileName) {
    // The word passed as the last argument comes back when no icon was found, which selects the
    // blank document. Pixmaps belong to the GUI thread; this is why TableOf() leaves icons out and
    // listEntries() adds them afterwards.
    QPixmap icon;
    const QString none = QStringLiteral("none");
    if (kiv::mFileIcons::FileIconOf(fileName, icon, none) == none)
        icon = kiv::mFileIcons::DefaultDocumentPicture();
    return QIcon(icon);
}

// The view's table of the entries, without icons (see EntryTable::addIcons);
// made on any thread.
EntryTable TableOf(const QList<KivZip::Entry> &entries) {
    EntryTable table;
    // Type names by suffix: one lookup per type, not per entry.
    QHash<QString, QString> typeOfSuffix;
    for (const KivZip::Entry &entry : entries) {
        if (entry.isDir)
            continue;  // folders are rows made from the entries' paths
        Entry e;
        // For "docs/img/a.PNG" the last slash is at 8: the name is "a.PNG", the folder "docs/img"
        // and the suffix below ".png". An entry without a slash lies at the top and gets an empty
        // folder.
        const qsizetype slash = entry.path.lastIndexOf(u'/');
        e.name = entry.path.mid(slash + 1);
        e.folder = slash < 0 ? QString() : entry.path.left(slash);
        const qsizetype dot = e.name.lastIndexOf(u'.');
        // Lower case lets "a.PNG" and "b.png" share one lookup; names without a dot share the
        // empty key.
        const QString suffix = dot < 0 ? QString() : e.name.mid(dot).toLower();
        auto type = typeOfSuffix.find(suffix);
        if (type == typeOfSuffix.end())
            type = typeOfSuffix.insert(suffix, kiv::mFileIcons::FileTypeNameOf(e.name));
        e.type = *type;
        e.size = entry.size;
        e.packed = entry.packedSize;
        // The share saved, in percent: 1000 bytes packed into 250 give 100 - 25 = 75. Packing can
        // also make a file larger, so 10 bytes stored as 22 give 100 - 220 = -120; the bounds keep
        // extreme cases within 16 bits. An empty file gets 0, which also avoids dividing by zero.
        e.ratio =
            entry.size > 0
                ? int(qBound<qint64>(qint64{-32768}, 100 - entry.packedSize * 100 / entry.size,
                                     qint64{32767}))
                : 0;
        // The stored wall-clock time, kept in UTC so that no time zone is
        // looked up per entry; times stored as UTC are shown in local time.
        const QDateTime wall =
            entry.modified.timeSpec() == Qt::UTC ? entry.modified.toLocalTime() : entry.modified;
        // Date and time are relabelled as UTC, not converted: 14:30 stays 14:30.
        e.modified = QDateTime(wall.date(), wall.time(), Qt::UTC);
        e.encrypted = entry.encrypted;
        // Numbers start at 1, which leaves 0 for folder rows (openEntry() tests for it). pathsOf()
        // takes the 1 off again to index entries_, so an entry's index has to be its position in
        // that list.
        e.number = int(entry.index) + 1;
        table.add(e);
    }
    return table;
}

// Overwrites a password's characters before it goes.
void Wipe(QString &secret) {
    // The string is empty afterwards, and the callers' isEmpty() tests take that as no password
    // being known.
    if (!secret.isEmpty())
        secret.fill(QChar(0));
    secret.clear();
}

// The folder that holds a path, for grouping what is added in one job.
QString ParentOf(const QString &path) {
    // Both a file and a folder "/data/work/notes" give "/data/work": the last part of the path is
    // what gets added, and it keeps its name in the archive.
    return QFileInfo(path).absoluteDir().absolutePath();
}

}  // namespace

namespace {

// freshTempFolder() builds names from this prefix and the process number, and
// SweepLeftoverTempFolders() takes them apart again; the two have to change together.
constexpr char kTempPrefix[] = "kivzip-explorer-";

// The settings file holds the paths of recent archives: this user's alone.
// QSettings replaces it through QSaveFile, which keeps an existing file's
// permissions, so a file made 0600 (in a 0700 folder when there was none)
// stays so; one found open to others is closed.
void KeepSettingsPrivate() {
    const QString file = QSettings().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo::exists(folder)) {
        // Only the folders above are made with default permissions. The last one is created by
        // mkdir() with its mode given, so it is not open to others even for a moment.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    const QByteArray native = QFile::encodeName(file);
    // The mode counts only when the file is created here; an existing file keeps its content, as
    // nothing truncates it. With O_NOFOLLOW the call fails on a symbolic link, and the settings
    // are then left as they are.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    // Checked and changed through the same descriptor, so both concern the same file even if the
    // name is replaced meanwhile. A mode of 0644 has 0044 in common with 0077 and is closed to
    // 0600; 0600 has nothing in common with it and is left alone.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
}

// Folders of opened entries that an explorer killed before it could remove
// them left behind: this user's "kivzip-explorer-PID-*" folders (never a
// link) whose process is gone.
void SweepLeftoverTempFolders() {
    const QDir temp(QDir::tempPath());
    const QStringList names = temp.entryList({QLatin1String(kTempPrefix) + u'*'},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool numbered = false;
        // In "kivzip-explorer-4711-a1B2c3" the part after the prefix and before the next dash is
        // 4711. Names without a number there were not made by freshTempFolder() and are skipped.
        const qint64 pid =
            name.mid(int(std::strlen(kTempPrefix))).section(u'-', 0, 0).toLongLong(&numbered);
        // Folders carrying this process's own number are left, since another window of it may be
        // using them.
        if (!numbered || pid <= 0 || pid == qint64(::getpid()))
            continue;
        // Signal 0 is not delivered; the call only tests whether the process exists. Only ESRCH
        // proves that it is gone: a refusal for lack of permission means that it runs under
        // another user.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        const QString path = temp.filePath(name);
        // The directory listing follows links, lstat() does not: a link to a folder is seen as a
        // link here and skipped, so nothing behind it is removed.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        QDir(path).removeRecursively();
    }
}

}  // namespace

ExplorerWindow::ExplorerWindow(QWidget *parent) : QMainWindow(parent) {
    KeepSettingsPrivate();
    SweepLeftoverTempFolders();
    setWindowTitle(tr("kivzip explorer"));
    setWindowIcon(AppIcon());
    // Kept as a replaceable function; openEntry() goes through it unless an application was
    // chosen.
    opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    codePage_ = QSettings().value(QLatin1String(kCodePageKey), 0).toInt();

    splitter_ = new QSplitter(Qt::Vertical, this);
    auto *entries = new QWidget(splitter_);
    view_ = new EntryView(entries);
    filterBar_ = new FilterBar(view_, entries);
    auto *column = new QVBoxLayout(entries);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(filterBar_);
    column->addWidget(view_);
    // Set before buildActions(), which takes the check mark of the Folders item from the view.
    view_->setFolderView(QSettings().value(QLatin1String(kFolderViewKey), true).toBool());
    view_->setPlaceholder(emptyPlaceholder());
    problems_ = new QTreeWidget(splitter_);
    problems_->setObjectName(QStringLiteral("problems"));
    problems_->setColumnCount(2);
    problems_->setHeaderLabels({tr("Entry"), tr("Problem")});
    problems_->setRootIsDecorated(false);
    problems_->setTextElideMode(Qt::ElideMiddle);  // the file name stays readable
    problems_->header()->setStretchLastSection(true);
    problems_->hide();
    splitter_->setStretchFactor(0, 4);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);
    setCentralWidget(splitter_);

    // The status line: a sentence, and while a job runs its progress and
    // the button that cancels it.
    status_ = new QLabel(tr("No archive is open."), this);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(status_, 1);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);  // per mille of the job's bytes
    progress_->setValue(0);
    progress_->setMaximumWidth(220);
    progress_->hide();
    statusBar()->addPermanentWidget(progress_);
    cancel_ = new QPushButton(Themed("process-stop", QStyle::SP_BrowserStop), tr("Cancel"), this);
    cancel_->setEnabled(false);
    cancel_->hide();
    statusBar()->addPermanentWidget(cancel_);

    // The actions connect to the view and the filter bar, so both have to exist by now, and
    // updateActions() can only run after this.
    buildActions();
    writeBack_ = new EntryWriteBack(this);
    // While a job runs or nothing is listed, updateEntry() would return without doing anything, so
    // no question is asked that could not be acted on.
    writeBack_->canAsk = [this] { return !busy_ && listed_; };
    writeBack_->update = [this](const QString &entry, const QString &folder) {
        updateEntry(entry, folder);
    };

    view_->extractForDrag = [this](const QList<int> &numbers) {
        // The view takes an empty string as a failed extraction and starts no drag.
        if (busy_ || !listed_)
            return QString();
        // The job's progress lines pass; the window's sentence stays.
        const QString sentence = status_->text();
        // Every drag gets a folder of its own, so overwriting without a question cannot touch
        // files handed over by an earlier drag.
        const QString folder = freshTempFolder(QStringLiteral("drag"));
        beginJob(JobKind::Extraction);
        const bool ok =
            !folder.isEmpty() &&
            extractNumbers(folder, numbers, KivZip::Overwrite::Always) == KivZip::Error::None;
        // The job ends before the drag itself starts, so the window is idle again while the files
        // are carried.
        endJob();
        setStatus(sentence);
        return ok ? folder : QString();
    };
    connect(view_, &EntryView::filesDropped, this, &ExplorerWindow::dropPaths);
    connect(view_, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { openEntry(index); });
    connect(view_, &EntryView::selectedRowsChanged, this, &ExplorerWindow::updateActions);
    connect(filterBar_, &FilterBar::filterChanged, this, [this] {
        // An empty sentence means that no filter is in force; the line then returns to what it
        // said after listing.
        const QString shown = filterBar_->sentence();
        setStatus(!shown.isEmpty()
                      ? shown
                      : StatusSentence(JobKind::Listing, KivZip::Error::None, entryCount()));
    });
    // Goes through the action rather than calling cancelJob(), since triggering a disabled action
    // does nothing: button, menu item and Esc obey the same state.
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelAction_->trigger(); });
    setAcceptDrops(false);  // the view takes drops
    setTabOrder(view_, problems_);
    setTabOrder(problems_, cancel_);
    view_->setFocus();
    updateActions();
    // The size of a first run; restoring from an empty value changes nothing, so this one then
    // stays.
    resize(900, 560);
    QSettings settings;
    restoreGeometry(settings.value(QLatin1String(kGeometryKey)).toByteArray());
    splitter_->restoreState(settings.value(QLatin1String(kSplitterKey)).toByteArray());
}

QString ExplorerWindow::emptyPlaceholder() const {
    return tr("Drop files here to make a new archive, or open one with %1.")
        .arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText));
}

// The window closes at once only when idle. Otherwise the event is refused, closePending_ is set
// and the job cancelled, and endJob() asks for the close again once the job's code has unwound.
void ExplorerWindow::closeEvent(QCloseEvent *event) {
    if (busy_ && kind_ == JobKind::Listing) {
        // Nothing is lost by not finishing a listing: no question.
        event->ignore();
        closePending_ = true;
        // For a listing this only ends the wait in readArchive(); openArchive() then runs on to
        // endJob().
        cancelJob();
        return;
    }
    if (busy_) {
        // The job's own event loop runs below this one: the window closes
        // once the cancelled job has ended.
        event->ignore();
        // A second close request while the first is waiting needs no second question.
        if (closePending_)
            return;
        const auto answer =
            QMessageBox::question(this, tr("Cancel the Job?"),
                                  tr("A job is still running. Cancel it and close the window?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // The job may have ended by itself while the question was up, so busy_ is tested again.
        if (answer == QMessageBox::Yes && busy_) {
            closePending_ = true;
            cancelAction_->trigger();
        }
        return;
    }
    closeArchive();
    QSettings settings;
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.setValue(QLatin1String(kSplitterKey), splitter_->saveState());
    QMainWindow::closeEvent(event);
}

ExplorerWindow::~ExplorerWindow() {
    closeArchive();
    if (reader_) {
        // A reading cancelled a moment ago ends within the time of a listing.
        reader_->wait();
        delete reader_.data();
    }
}

void ExplorerWindow::buildActions() {
    // Actions given an object name can be found through action(); the others are reached only
    // through their members.
    QMenu *file = menuBar()->addMenu(tr("&File"));
    openAction_ = file->addAction(Themed("document-open", QStyle::SP_DialogOpenButton),
                                  tr("&Open…"), this, &ExplorerWindow::chooseArchive);
    openAction_->setShortcut(QKeySequence::Open);
    recentMenu_ =
        file->addMenu(Themed("document-open-recent", QStyle::SP_DirOpenIcon), tr("Open &Recent"));
    // Filled each time it opens, so files deleted or restored meanwhile are taken into account.
    connect(recentMenu_, &QMenu::aboutToShow, this, &ExplorerWindow::fillRecentMenu);
    // A lambda, because chooseNewArchive() takes the paths to add and this way in has none yet.
    newAction_ = file->addAction(Themed("document-new", QStyle::SP_FileIcon), tr("&New Archive…"),
                                 this, [this] { chooseNewArchive(); });
    newAction_->setShortcut(QKeySequence::New);
    newAction_->setObjectName(QStringLiteral("newArchive"));
    file->addSeparator();
    QAction *quit = file->addAction(Themed("application-exit", QStyle::SP_DialogCloseButton),
                                    tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu *actions = menuBar()->addMenu(tr("&Archive"));
    extractAction_ =
        actions->addAction(Themed("archive-extract", QStyle::SP_DialogSaveButton), tr("&Extract…"),
                           this, &ExplorerWindow::chooseExtractFolder);
    extractAction_->setShortcut(QKeySequence(tr("Ctrl+E")));
    extractAction_->setObjectName(QStringLiteral("extract"));
    addFilesAction_ = actions->addAction(Themed("list-add", QStyle::SP_FileIcon), tr("Add &Files…"),
                                         this, &ExplorerWindow::chooseFiles);
    addFilesAction_->setShortcut(QKeySequence(tr("Ctrl+Shift+A")));
    addFilesAction_->setObjectName(QStringLiteral("addFiles"));
    addFolderAction_ = actions->addAction(Themed("folder-new", QStyle::SP_DirIcon),
                                          tr("Add F&older…"), this, &ExplorerWindow::chooseFolder);
    addFolderAction_->setShortcut(QKeySequence(tr("Ctrl+Shift+F")));
    openEntryAction_ =
        actions->addAction(tr("Open E&ntry"), this, [this] { openEntry(view_->currentIndex()); });
    openEntryAction_->setShortcut(QKeySequence(tr("Ctrl+Return")));
    openWithAction_ =
        actions->addAction(Themed("document-open", QStyle::SP_DialogOpenButton), tr("Open &With…"),
                           this, [this] { openEntry(view_->currentIndex(), true); });
    openWithAction_->setObjectName(QStringLiteral("openWith"));
    actions->addSeparator();
    extractHereAction_ =
        actions->addAction(Themed("archive-extract", QStyle::SP_DialogSaveButton),
                           tr("Extract &Here"), this, &ExplorerWindow::extractHere);
    extractHereAction_->setObjectName(QStringLiteral("extractHere"));
    testAction_ = actions->addAction(Themed("document-preview", QStyle::SP_DialogApplyButton),
                                     tr("&Test"), this, &ExplorerWindow::testArchive);
    testAction_->setObjectName(QStringLiteral("test"));
    renameAction_ = actions->addAction(Themed("edit-rename", QStyle::SP_FileDialogDetailedView),
                                       tr("&Rename…"), this, &ExplorerWindow::chooseRename);
    renameAction_->setObjectName(QStringLiteral("rename"));
    renameAction_->setShortcut(QKeySequence(Qt::Key_F2));
    deleteAction_ = actions->addAction(Themed("edit-delete", QStyle::SP_TrashIcon), tr("&Delete"),
                                       this, &ExplorerWindow::removeSelected);
    deleteAction_->setObjectName(QStringLiteral("delete"));
    deleteAction_->setShortcut(QKeySequence::Delete);
    actions->addSeparator();
    propertiesAction_ =
        actions->addAction(Themed("document-properties", QStyle::SP_FileDialogInfoView),
                           tr("&Properties…"), this, &ExplorerWindow::showProperties);
    propertiesAction_->setObjectName(QStringLiteral("properties"));
    propertiesAction_->setShortcut(QKeySequence(tr("Alt+Return")));
    actions->addSeparator();
    // The only route to cancelJob() for the user: the status bar's button triggers this action
    // too.
    cancelAction_ = actions->addAction(Themed("process-stop", QStyle::SP_BrowserStop),
                                       tr("&Cancel"), this, &ExplorerWindow::cancelJob);
    cancelAction_->setShortcut(QKeySequence(Qt::Key_Escape));

    QMenu *view = menuBar()->addMenu(tr("&View"));
    folderViewAction_ = view->addAction(tr("&Folders"));
    folderViewAction_->setCheckable(true);
    // Set before the signal is connected, so building the menu does not write the setting back.
    folderViewAction_->setChecked(view_->folderView());
    folderViewAction_->setShortcut(QKeySequence(tr("Ctrl+T")));
    connect(folderViewAction_, &QAction::toggled, this, [this](bool on) {
        view_->setFolderView(on);
        QSettings().setValue(QLatin1String(kFolderViewKey), on);
    });
    filterAction_ = view->addAction(Themed("edit-find", QStyle::SP_FileDialogContentsView),
                                    tr("F&ilter Names…"), filterBar_, &FilterBar::activate);
    filterAction_->setObjectName(QStringLiteral("filter"));
    filterAction_->setShortcut(QKeySequence::Find);
    QAction *selectAll = view->addAction(tr("Select &All"), view_, &QAbstractItemView::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    encodingMenu_ = view->addMenu(tr("Name &Encoding"));
    buildEncodingMenu(encodingMenu_);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(
        Themed("help-about", QStyle::SP_MessageBoxInformation), tr("&About"), this, [this] {
            QMessageBox::about(this, tr("About kivzip explorer"),
                               tr("<h3>kivzip explorer %1</h3>"
                                  "<p>Lists, extracts and creates ZIP archives.</p>"
                                  "<p>Drop files on the window to add them; drag entries out "
                                  "to extract them; double-click an entry to open it.</p>")
                                   .arg(QCoreApplication::applicationVersion()));
        });

    // The entries' own menu (right button or the menu key).
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    auto *separator2 = new QAction(this);
    separator2->setSeparator(true);
    // These are the same action objects as in the menu bar, so updateActions() enables and
    // disables the context menu along with it.
    view_->addActions({openEntryAction_, openWithAction_, extractAction_, extractHereAction_,
                       testAction_, separator, renameAction_, deleteAction_, separator2,
                       propertiesAction_});

    QToolBar *tools = addToolBar(tr("Archive"));
    tools->setObjectName(QStringLiteral("archiveToolBar"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->addAction(openAction_);
    tools->addAction(extractAction_);
    tools->addAction(addFilesAction_);
    tools->addAction(addFolderAction_);
}

void ExplorerWindow::buildEncodingMenu(QMenu *menu) {
    // Names stored without the UTF-8 mark are in the code page of the
    // machine that wrote them; names with it are read as UTF-8 always.
    struct Choice {
        int codePage;
        const char *text;
    };
    // The texts are only marked for translation here, since a static table is filled once; tr()
    // below looks them up when the menu is built.
    static const Choice choices[] = {
        {0, QT_TR_NOOP("&DOS Latin (CP437, the default)")},
        {866, QT_TR_NOOP("DOS &Cyrillic (CP866)")},
        {1251, QT_TR_NOOP("Windows C&yrillic (CP1251)")},
        {1252, QT_TR_NOOP("&Windows Western (CP1252)")},
        {850, QT_TR_NOOP("DOS W&estern (CP850)")},
        {932, QT_TR_NOOP("&Japanese (CP932)")},
        {936, QT_TR_NOOP("Chinese, &Simplified (CP936)")},
        {950, QT_TR_NOOP("Chinese, &Traditional (CP950)")},
        {949, QT_TR_NOOP("&Korean (CP949)")},
    };
    auto *group = new QActionGroup(menu);
    const int current = codePage_;
    for (const Choice &choice : choices) {
        QAction *action = menu->addAction(tr(choice.text));
        action->setCheckable(true);
        // If the stored code page is not in the table, no item is checked, yet that page is still
        // used for reading.
        action->setChecked(choice.codePage == current);
        group->addAction(action);
        // Connected to triggered, which setChecked() does not emit, so building the menu does not
        // reopen an archive.
        connect(action, &QAction::triggered, this,
                [this, page = choice.codePage] { setNameCodePage(page); });
    }
}

// Names are decoded while the directory is read, so a new code page takes effect by opening the
// archive again. With no archive, or a new one not yet written, the choice is just stored for the
// next reading.
void ExplorerWindow::setNameCodePage(int codePage) {
    if (busy_)
        return;
    codePage_ = codePage;
    QSettings().setValue(QLatin1String(kCodePageKey), codePage);
    if (!archive_.isEmpty() && QFileInfo(archive_).isFile())
        openArchive(archive_);
}

void ExplorerWindow::fillRecentMenu() {
    recentMenu_->clear();
    const QStringList recent = QSettings().value(QLatin1String(kRecentKey)).toStringList();
    int shown = 0;
    for (const QString &path : recent) {
        // Missing files are left out of the menu but stay in the setting, so an archive on a drive
        // that is not mounted comes back with it.
        if (!QFileInfo(path).isFile())
            continue;
        ++shown;
        // &1 ... &9: the number is the mnemonic.
        QString name = QDir::toNativeSeparators(path);
        // A single ampersand in a file name would be taken for a mnemonic and vanish from the
        // text.
        name.replace(u'&', QStringLiteral("&&"));
        // The third archive shown reads "&3 /data/c.zip". The count follows the files that exist,
        // so the digits have no gaps.
        const QString text = shown < 10 ? QStringLiteral("&%1 %2").arg(shown).arg(name) : name;
        recentMenu_->addAction(text, this, [this, path] { openArchive(path); });
    }
    if (shown == 0)
        recentMenu_->addAction(tr("No recent archives"))->setEnabled(false);
}

void ExplorerWindow::rememberRecent(const QString &path) {
    QStringList recent = QSettings().value(QLatin1String(kRecentKey)).toStringList();
    // Removing before prepending moves a known archive to the front instead of listing it twice:
    // a, b, c becomes c, a, b when c is opened.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentCount) recent.removeLast();
    QSettings().setValue(QLatin1String(kRecentKey), recent);
}

// Drops everything that belongs to the open archive except archive_ and the view's rows, which the
// callers set themselves. openArchive() depends on archive_ staying, as it can be called with a
// reference to it.
void ExplorerWindow::closeArchive() {
    // The watch ends first, so a later save in another program raises no question about an archive
    // that is no longer open.
    if (writeBack_)
        writeBack_->clear();
    if (core_) {
        // Questions go nowhere once the archive goes: its jobs are cancelled.
        core_->disconnect(this);
        core_.reset();
    }
    // Both the archive's password and one given during a job go, so neither is tried on the next
    // archive.
    Wipe(password_);
    Wipe(answered_);
    entries_.clear();
    listed_ = false;
}

// openArchive() hands over the table its reader thread made. After a deletion, a renaming or an
// addition there is none, and it is built here on the GUI thread.
void ExplorerWindow::listEntries(std::optional<EntryTable> table) {
    // Renewed together with the view's table: the table's numbers are positions in this list, and
    // a stale list would turn a selection into the wrong paths.
    entries_ = core_ ? core_->entries() : QList<KivZip::Entry>();
    if (!table)
        table = TableOf(entries_);
    table->addIcons(&TypeIcon);
    view_->setEntries(std::move(*table));
    // The last column is left out, since it stretches to fill the rest.
    for (int c = 0; c < problems_->columnCount() - 1; ++c) problems_->resizeColumnToContents(c);
}

void ExplorerWindow::openArchive(const QString &path) {
    if (busy_)
        return;
    closeArchive();
    // The path may be archive_ itself, as when the code page changes. The absolute form is
    // complete before it is assigned, so the reference stays usable.
    archive_ = QFileInfo(path).absoluteFilePath();
    setWindowTitle(tr("%1 — kivzip explorer").arg(QFileInfo(path).fileName()));
    filterBar_->dismiss();
    view_->clearEntries();
    view_->setPlaceholder(QString());  // the status line and problems say it
    problems_->clear();
    problems_->hide();
    progress_->setValue(0);
    // Tested before beginJob(), so a missing file starts no thread and only leaves its message.
    if (!QFileInfo(archive_).isFile()) {
        setStatus(tr("%1 does not exist.").arg(QDir::toNativeSeparators(archive_)));
        reportProblem(archive_, tr("The archive does not exist."));
        updateActions();
        return;
    }
    rememberFolder(kOpenFolderKey, QFileInfo(archive_).absolutePath());
    beginJob(JobKind::Listing);
    // A range of 0 to 0 makes the bar show activity without a percentage. It has to come after
    // beginJob(), which sets the range for counted work.
    progress_->setRange(0, 0);  // the directory's size is not known before it is read
    setStatus(tr("Reading %1…").arg(QFileInfo(archive_).fileName()));
    EntryTable table;
    core_ = readArchive(archive_, table);
    endJob();
    // Null means cancelled and nothing else: an archive that could not be read still comes back as
    // an object, with isOpen() false and its error to report. After a cancel the window returns to
    // its state without an archive.
    if (!core_) {
        archive_.clear();
        setWindowTitle(tr("kivzip explorer"));
        view_->setPlaceholder(emptyPlaceholder());
        setStatus(tr("Opening was cancelled."));
        updateActions();
        return;
    }
    listed_ = core_->isOpen();
    // Added once the reading is over, because beginJob() empties the list.
    for (const KivZip::Problem &problem : core_->problems()) addProblem(ProblemOf(problem));
    if (listed_) {
        // Only what could be read is offered again.
        rememberRecent(archive_);
        listEntries(std::move(table));
    } else if (problems_->topLevelItemCount() == 0) {
        // Only when the core listed no problem itself, so that one failure does not appear twice.
        reportProblem(archive_, core_->errorString());
    }
    setStatus(StatusSentence(JobKind::Listing, listed_ ? KivZip::Error::None : core_->error(),
                             entryCount()));
    updateActions();
}
std::unique_ptr<KivZip::Archive> ExplorerWindow::readArchive(const QString &path,
                                                             EntryTable &table) {
    // A directory of millions of entries takes seconds to read, and its
    // table for the view about as long: both are made on a thread of their
    // own while the window's events go on, the archive made there and
    // handed to this thread when read. A cancelled reading is left to end
    // by itself; its archive goes with its thread.
    struct Reading {
        std::unique_ptr<KivZip::Archive> archive;
        EntryTable table;
    };
    // Shared between this call and the thread: after a cancel this function returns while the
    // thread still writes its result, and the last of the two to let go frees it.
    auto result = std::make_shared<Reading>();
    QThread *gui = thread();
    // Everything is captured by value and the window is not captured at all, so the thread can
    // outlast this call.
    QThread *reader = QThread::create([result, path, codePage = codePage_, gui] {
        auto archive = std::make_unique<KivZip::Archive>(path);
        archive->setNameCodePage(codePage);
        // If opening fails the table stays empty, but the archive is still handed over with its
        // error.
        if (archive->open())
            result->table = TableOf(archive->entries());
        // An object can only be moved away by the thread it lives in, so this happens here, before
        // the GUI thread gets hold of it.
        archive->moveToThread(gui);
        result->archive = std::move(archive);
    });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    reader_ = reader;
    QEventLoop loop;
    connect(reader, &QThread::finished, &loop, &QEventLoop::quit);
    // The second way out of the loop: cancelJob() emits this signal for a listing, since there is
    // no core job to cancel.
    connect(this, &ExplorerWindow::readingCancelled, &loop, &QEventLoop::quit);
    reader->start();
    loop.exec();
    // A finished thread may already have been deleted by its own finished signal, which leaves
    // reader_ null; both cases mean that the result is complete. A reading that ends just as it is
    // cancelled is used as well.
    if (!reader_ || reader_->isFinished()) {
        table = std::move(result->table);
        return std::move(result->archive);
    }
    reader_ = nullptr;  // cancelled: the thread ends by itself
    return nullptr;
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
        // A problem of the whole job has no entry name, so its reason stands alone without a
        // leading colon.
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
    item->setToolTip(0, problem.entry);
    item->setToolTip(1, problem.reason);
    // errorCount() reads this mark back to tell warnings from errors.
    item->setData(0, Qt::UserRole, problem.warning);
    item->setIcon(
        0, Themed(problem.warning ? "dialog-warning" : "dialog-error",
                  problem.warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical));
    // The column is fitted for the first row only, as measuring all rows on each addition would
    // slow a job with thousands of problems; endJob() fits it once more for the full list.
    if (problems_->isHidden()) {
        problems_->show();
        problems_->resizeColumnToContents(0);
    }
}

void ExplorerWindow::reportProblem(const QString &entry, const QString &reason) {
    addProblem({entry, reason, false});
}

// Clears what the previous job left: answers for all files, counters, cancel marks and the problem
// list. Messages belonging to the new job have to be added after this call, and a different
// progress range set after it.
void ExplorerWindow::beginJob(JobKind kind) {
    kind_ = kind;
    overwriteAll_.reset();
    skipped_ = 0;
    wrongPasswords_ = 0;
    cancelPending_ = false;
    cancelIssued_ = false;
    askedEntry_.clear();
    // From here until endJob() other work is refused, although the window keeps receiving events.
    busy_ = true;
    problems_->clear();
    problems_->hide();
    progress_->setRange(0, 1000);  // per mille of the job's bytes
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%p%"));
    progress_->show();
    cancel_->setEnabled(true);
    cancel_->show();
    updateActions();
}

void ExplorerWindow::endJob() {
    busy_ = false;
    cancel_->setEnabled(false);
    cancel_->hide();
    progress_->hide();
    if (!problems_->isHidden())
        problems_->resizeColumnToContents(0);
    updateActions();
    if (closePending_) {
        closePending_ = false;
        // Posted rather than called: the method that ran the job is still on the stack and goes on
        // using the core archive, which closing would destroy. The close event arrives once that
        // method has returned.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Warnings, such as an unreadable file that was passed over, do not count.
int ExplorerWindow::errorCount() const {
    int errors = 0;
    for (int i = 0; i < problems_->topLevelItemCount(); ++i)
        errors += problems_->topLevelItem(i)->data(0, Qt::UserRole).toBool() ? 0 : 1;
    return errors;
}

QAction *ExplorerWindow::action(const char *name) const {
    // Gives null for a name that no action carries.
    return findChild<QAction *>(QLatin1String(name));
}

// Works out every action's state anew from the window's current state, so it has to be called
// after each change to busy_, listed_, archive_ or the selection.
void ExplorerWindow::updateActions() {
    const bool idle = !busy_;
    // Jobs on entries need an archive that could be read (not a damaged or
    // non-ZIP file); adding also works on a new archive not written yet.
    const bool open = idle && listed_ && core_ && QFileInfo(archive_).isFile();
    const bool any = open && entryCount() > 0;
    const bool selected = any && view_->hasSelection();
    // With nothing selected the whole archive is meant, so the action stays enabled and only its
    // text changes.
    extractAction_->setEnabled(any);
    extractAction_->setText(!view_->hasSelection() ? tr("&Extract All…")
                                                   : tr("&Extract Selected…"));
    extractHereAction_->setEnabled(any);
    testAction_->setEnabled(any);
    deleteAction_->setEnabled(selected);
    // Under a filter a partly hidden folder counts as the rows shown below it, so one selected row
    // can give several paths; renaming needs exactly one.
    renameAction_->setEnabled(selected && view_->selectedPaths().size() == 1);
    openEntryAction_->setEnabled(any);
    openWithAction_->setEnabled(any);
    filterAction_->setEnabled(any);
    // Offered for an archive without entries too, since it can still have a comment.
    propertiesAction_->setEnabled(open);
    // Three cases allow adding: no archive yet (a dialog asks for one), an archive that was
    // listed, and a chosen one not written yet. A file that exists but could not be read allows
    // none; addPaths() refuses it as well.
    const bool canAdd = idle && (archive_.isEmpty() || open || !QFileInfo::exists(archive_));
    addFilesAction_->setEnabled(canAdd);
    addFolderAction_->setEnabled(canAdd);
    openAction_->setEnabled(idle);
    newAction_->setEnabled(idle);
    recentMenu_->setEnabled(idle);
    encodingMenu_->setEnabled(idle);
    cancelAction_->setEnabled(busy_);
}

QString ExplorerWindow::rememberedFolder(const char *key) const {
    const QString folder = QSettings().value(QLatin1String(key)).toString();
    // A folder removed since the last run falls back to the home folder.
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
    if (!listed_ || busy_)
        return;
    // The archive's own folder until the user chose one.
    const QString remembered = QSettings().value(QLatin1String(kExtractFolderKey)).toString();
    const QString start =
        QFileInfo(remembered).isDir() ? remembered : QFileInfo(archive_).absolutePath();
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Extract Into"), start);
    if (!folder.isEmpty())
        extractTo(folder);
}

void ExplorerWindow::chooseNewArchive(const QStringList &paths) {
    if (busy_)
        return;
    NewArchiveDialog dialog(rememberedFolder(kOpenFolderKey), paths, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A copy of its own, so the password can be wiped at the end without reaching into the dialog.
    KivZip::AddOptions options = dialog.options();
    // Only after the dialog was accepted: dismissing it leaves the open archive untouched.
    closeArchive();
    archive_ = dialog.archivePath();
    if (QFileInfo(archive_).isFile()) {
        // An existing archive chosen is added to: it is read first.
        openArchive(archive_);
        // The file chosen exists but could not be read, or the reading was cancelled; nothing is
        // added to it.
        if (!listed_)
            return;
    } else {
        rememberFolder(kOpenFolderKey, QFileInfo(archive_).absolutePath());
        setWindowTitle(tr("%1 — kivzip explorer").arg(QFileInfo(archive_).fileName()));
        view_->clearEntries();
        view_->setPlaceholder(
            tr("Drop files here to add them to %1.").arg(QFileInfo(archive_).fileName()));
    }
    // archive_ is set by now. addPaths() calls this method when it is empty, so the two would
    // otherwise call each other in turn.
    addPaths(dialog.paths(), QString(), options);
    // Kept only when the additions went through without an error. A listed archive has its core
    // object, so core_ can be used here.
    if (!options.password.isEmpty() && listed_ && errorCount() == 0) {
        // The new archive's password opens its entries while it stays open.
        Wipe(password_);
        password_ = options.password;
        core_->setPassword(password_);
    }
    Wipe(options.password);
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

// Waits for the job, reports its failure and deletes it, so a job given to this method must not be
// used afterwards. Callers surround it with beginJob() and endJob(), and may run several jobs in
// between, as addPaths() does.
KivZip::Error ExplorerWindow::runJob(KivZip::Job *job) {
    // Set before the signals are connected, since the slots answer the job through this member.
    job_ = job;
    connect(job, &KivZip::Job::progress, this, &ExplorerWindow::onProgress);
    connect(job, &KivZip::Job::problem, this, &ExplorerWindow::onProblem);
    connect(job, &KivZip::Job::passwordNeeded, this, &ExplorerWindow::askPassword);
    connect(job, &KivZip::Job::fileExists, this, &ExplorerWindow::askFileExists);
    // The window's events go on in this loop: it repaints, and Esc or the
    // Cancel button reach the job. finished() is always posted, after the
    // job's last problem and progress.
    QEventLoop loop;
    bool ended = false;
    connect(job, &KivZip::Job::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    if (!ended)
        loop.exec();
    const KivZip::Error error = job->error();
    reportJobError(job, error);
    // Filled by askPassword() during this job. Unless the job ended with a wrong password, it
    // replaces the archive's own; either way answered_ is empty when the next job starts.
    if (!answered_.isEmpty()) {
        // The password that worked is tried first by the archive's next jobs.
        if (error != KivZip::Error::WrongPassword) {
            Wipe(password_);
            password_ = std::exchange(answered_, QString());
            core_->setPassword(password_);
        }
        Wipe(answered_);
    }
    // Cleared before the deletion, so code that looks at job_ later does not find a deleted
    // object.
    job_ = nullptr;
    delete job;
    return error;
}

void ExplorerWindow::reportJobError(KivZip::Job *job, KivZip::Error error) {
    // Stopping was the user's own wish, so a cancelled job leaves no entry in the problem list.
    if (error == KivZip::Error::None || error == KivZip::Error::Cancelled)
        return;
    // One message per failure: the job's own records say it when it has any.
    for (const KivZip::Problem &problem : job->problems())
        if (problem.kind == KivZip::Problem::Kind::Error)
            return;
    reportProblem(QString(), job->errorString());
}

void ExplorerWindow::onProgress(qint64 done, qint64 total, const QString &entry) {
    // 250 of 2000 bytes give 250 * 1000 / 2000 = 125 per mille. A job without bytes shows a full
    // bar instead of dividing by zero, and a count beyond the total is held at 1000.
    progress_->setValue(
        total > 0 ? int(qBound<qint64>(qint64{0}, done * 1000 / total, qint64{1000})) : 1000);
    const QLocale locale;
    progress_->setFormat(
        tr("%1 of %2").arg(locale.formattedDataSize(done), locale.formattedDataSize(total)));
    if (!entry.isEmpty() && kind_ != JobKind::Listing)
        progress_->setToolTip(entry);
    // A cancel pressed during a question ends the job once the entry
    // answered for is done.
    if (cancelPending_ && !asking_) {
        if (answeredEntry_.isEmpty())
            answeredEntry_ = entry;
        else if (entry != answeredEntry_)
            cancelJob();
    }
}

// Handles three situations: a listing has no job and is told by a signal, a job with a question on
// screen is only marked, and any other job is cancelled at once, and only once.
void ExplorerWindow::cancelJob() {
    if (busy_ && kind_ == JobKind::Listing) {
        emit readingCancelled();
        return;
    }
    if (!job_ || cancelIssued_)
        return;
    if (asking_) {
        // The question on screen is answered first, then the job stops.
        cancelPending_ = true;
        return;
    }
    cancelPending_ = false;
    // Set before the call, so that further presses are ignored and questions already on their way
    // are dropped by questionStillOpen().
    cancelIssued_ = true;
    job_->cancel();
}

// Has to follow every answer to a question the user saw, as cancelJob() only marks a cancel while
// asking_ is set.
void ExplorerWindow::afterAnswer() {
    asking_ = false;
    if (!cancelPending_)
        return;
    answeredEntry_.clear();
    // At the latest a second later, also inside a large entry.
    QTimer::singleShot(1000, this, [this, job = job_] {
        // Within that second the job may have ended or already been cancelled, so both are tested
        // again.
        if (job_ == job && cancelPending_)
            cancelJob();
    });
}

bool ExplorerWindow::questionStillOpen() {
    // A question posted before the job was cancelled has no one waiting.
    if (!job_ || cancelIssued_ || job_->isFinished())
        return false;
    // A cancel that was waiting takes effect here at the latest, before a further question would
    // appear.
    if (cancelPending_) {
        cancelPending_ = false;
        cancelJob();
        return false;
    }
    return true;
}

void ExplorerWindow::onProblem(const KivZip::Problem &problem) {
    // Counted instead of listed; extractTo() takes this number off the files it reports as
    // extracted.
    if (problem.error == KivZip::Error::FileExists &&
        problem.kind == KivZip::Problem::Kind::Warning)
        ++skipped_;  // what the user chose to keep is no problem
    else
        addProblem(ProblemOf(problem));
}

void ExplorerWindow::askPassword(const QString &entry) {
    if (!questionStillOpen())
        return;
    // If the user gave a password for a and b asks next, the same one is tried without a question.
    // Should b ask again, its name equals askedEntry_, and the user is told that the password is
    // wrong.
    if (!answered_.isEmpty() && entry != askedEntry_) {
        // The password given for an earlier entry of this job comes first.
        askedEntry_ = entry;
        job_->answerPassword(answered_);
        return;
    }
    // Asked again for the entry just answered, or after the archive's own
    // password: the one tried does not fit, and the question says so.
    const bool wrong = entry == askedEntry_ || !password_.isEmpty();
    askedEntry_ = entry;
    asking_ = true;
    std::optional<QString> answer;
    // The first question uses the common password dialog; a repeated one has to name the entry and
    // say that the last try failed.
    if (wrong) {
        ++wrongPasswords_;
        QInputDialog dialog(this);
        dialog.setObjectName(QStringLiteral("wrongPasswordDialog"));
        dialog.setWindowTitle(tr("Wrong Password"));
        dialog.setLabelText(tr("The password for %1 is wrong. Enter the right one:").arg(entry));
        dialog.setTextEchoMode(QLineEdit::Password);
        if (dialog.exec() == QDialog::Accepted)
            answer = dialog.textValue();
        // Empties the input field before the dialog is destroyed, so the password does not stay
        // behind in it.
        dialog.setTextValue(QString());
    } else {
        std::unique_ptr<kiv::PasswordQuestion> question =
            kiv::DialogFactory::Current().NewPasswordDialog();
        question->Ask(this);
        if (!question->Cancelled())
            answer = question->Password();
    }
    if (!job_)
        return;
    // An empty password counts as none: the entry is skipped, just as when the dialog is
    // dismissed.
    if (answer && !answer->isEmpty()) {
        Wipe(answered_);
        answered_ = *answer;
        Wipe(*answer);
        job_->answerPassword(answered_);
    } else {
        job_->skipPassword();
    }
    afterAnswer();
}

void ExplorerWindow::askFileExists(const QString &path) {
    if (!questionStillOpen())
        return;
    askedEntry_.clear();
    // Despite its name this holds whichever choice was made for all files, be it overwriting,
    // renaming or skipping. No new name is passed, so renaming leaves it to the core to find a
    // free one.
    if (overwriteAll_) {
        answerFileExists(*overwriteAll_);
        return;
    }
    // The entry behind the file, for its size and date.
    const QString stored = QDir(extractFolder_).relativeFilePath(path);
    // With "/out" as the folder, "/out/docs/a.txt" is looked up as "docs/a.txt". This relies on
    // extractNumbers() having stored the folder before the job began.
    KivZip::Entry entry = core_ ? core_->entry(stored) : KivZip::Entry();
    asking_ = true;
    OverwriteDialog dialog(path, entry, this);
    dialog.exec();
    if (!job_)
        return;
    const OverwriteAnswer answer = dialog.answer();
    if (answer.choice == OverwriteAnswer::Choice::Cancel) {
        // afterAnswer() comes first because it clears asking_; while that is set, cancelJob()
        // would only note the wish and leave the job waiting for its answer.
        cancelPending_ = true;  // this and every later file: the job ends
        afterAnswer();
        cancelJob();
        return;
    }
    // Stored before the answer is sent, because answerFileExists() checks it to choose between the
    // answer for one file and the one for all.
    if (answer.forAll)
        overwriteAll_ = answer.choice;
    answerFileExists(answer.choice, answer.newName);
    afterAnswer();
}

void ExplorerWindow::answerFileExists(OverwriteAnswer::Choice choice, const QString &newName) {
    switch (choice) {
        case OverwriteAnswer::Choice::Overwrite:
            job_->answerFileExists(overwriteAll_ ? KivZip::FileExistsAnswer::OverwriteAll
                                                 : KivZip::FileExistsAnswer::Overwrite);
            break;
        case OverwriteAnswer::Choice::Rename:
            // The name given, or for each later file the core's first free one.
            if (newName.isEmpty())
                job_->answerFileExists(KivZip::FileExistsAnswer::Rename);
            else
                job_->answerRename(newName);
            break;
        // Everything else keeps the existing file; askFileExists() has dealt with a cancel before
        // it gets here.
        default:
            job_->answerFileExists(overwriteAll_ ? KivZip::FileExistsAnswer::SkipAll
                                                 : KivZip::FileExistsAnswer::Skip);
            break;
    }
}

QStringList ExplorerWindow::pathsOf(const QList<int> &numbers) const {
    QStringList paths;
    for (int number : numbers)
        if (number > 0 && number <= entries_.size())
            paths.append(entries_[number - 1].path);
    return paths;
}

// An empty list stands for the whole archive, as it does for the core's jobs; folders are then not
// counted.
int ExplorerWindow::fileCount(const QStringList &paths) const {
    if (!paths.isEmpty())
        return int(paths.size());
    return int(std::count_if(entries_.cbegin(), entries_.cend(),
                             [](const KivZip::Entry &e) { return !e.isDir; }));
}

KivZip::Error ExplorerWindow::extractNumbers(const QString &folder, const QList<int> &numbers,
                                             KivZip::Overwrite overwrite) {
    if (!core_)
        return KivZip::Error::NotOpen;
    // Selecting every entry comes to the same as selecting none. The core gets an empty list for
    // both, which spares building a path for each entry of a large archive.
    const bool all = numbers.isEmpty() || numbers.size() == entryCount();
    KivZip::ExtractOptions options;
    options.overwrite = overwrite;
    // askFileExists() needs the folder to get from a file on disk back to its entry.
    extractFolder_ = folder;
    return runJob(core_->extract(all ? QStringList() : pathsOf(numbers), folder, options));
}

bool ExplorerWindow::extractTo(const QString &folder) {
    if (!listed_ || busy_)
        return false;
    rememberFolder(kExtractFolderKey, folder);
    // An empty selection means the whole archive, also while a filter hides part of it.
    const QList<int> numbers = view_->selectedEntryNumbers();
    const int files = numbers.isEmpty() ? fileCount({}) : int(numbers.size());
    beginJob(JobKind::Extraction);
    setStatus(tr("Extracting into %1…").arg(QDir::toNativeSeparators(folder)));
    const KivZip::Error error = extractNumbers(folder, numbers, KivZip::Overwrite::Ask);
    const bool ok = error == KivZip::Error::None;
    const int errors = errorCount();
    // With 10 files of which 3 existing ones were kept, the line reports 7 extracted and 3 kept.
    if (ok && skipped_ > 0)
        setStatus(tr("%Ln file(s) extracted into %1;", nullptr, files - skipped_)
                      .arg(QDir::toNativeSeparators(folder)) +
                  u' ' + tr("%Ln existing file(s) kept.", nullptr, skipped_));
    else if (ok)
        setStatus(tr("%Ln file(s) extracted into %1.", nullptr, files)
                      .arg(QDir::toNativeSeparators(folder)));
    else if (errors > 0 && error != KivZip::Error::Cancelled)
        setStatus(tr("%Ln file(s) could not be extracted; the problems are listed below.", nullptr,
                     errors));
    else
        setStatus(StatusSentence(JobKind::Extraction, error, files));
    // Called after the sentence is set, since it may schedule the window's closing.
    endJob();
    return ok;
}

bool ExplorerWindow::extractHere() {
    if (!listed_ || busy_)
        return false;
    // One top-level item lands beside the archive; more go into a folder
    // named after it, so nothing is scattered among the archive's neighbours.
    QSet<QString> tops;
    for (const KivZip::Entry &entry : std::as_const(entries_)) {
        // "docs/a.txt" and "docs/b.txt" both give "docs", one item; a "readme" beside them makes
        // it two, and the search stops there.
        tops.insert(entry.path.section(u'/', 0, 0));
        if (tops.size() > 1)
            break;
    }
    const QFileInfo info(archive_);
    QString folder = info.absolutePath();
    // "backup.tar.zip" gives the folder "backup.tar". A file named just ".zip" has nothing before
    // its last dot, so it gives ".zip-files", which keeps the folder's name apart from the
    // archive's.
    if (tops.size() > 1)
        folder +=
            u'/' + (info.completeBaseName().isEmpty() ? info.fileName() + QStringLiteral("-files")
                                                      : info.completeBaseName());
    // extractTo() works on the selection, and here the whole archive is wanted.
    view_->clearSelection();
    return extractTo(folder);
}

bool ExplorerWindow::testArchive() {
    if (!listed_ || busy_)
        return false;
    // With nothing selected the list is empty, which makes the core test everything.
    const QStringList paths = pathsOf(view_->selectedEntryNumbers());
    const int files = fileCount(paths);
    beginJob(JobKind::Testing);
    setStatus(tr("Testing %1…").arg(QFileInfo(archive_).fileName()));
    const KivZip::Error error = runJob(core_->test(paths));
    if (error != KivZip::Error::None && error != KivZip::Error::Cancelled && errorCount() > 0)
        setStatus(
            tr("%Ln damaged file(s) found; the problems are listed below.", nullptr, errorCount()));
    else
        setStatus(StatusSentence(JobKind::Testing, error, files));
    endJob();
    return error == KivZip::Error::None;
}

bool ExplorerWindow::removeSelected() {
    if (!listed_ || busy_ || !view_->hasSelection())
        return false;
    const QStringList paths = view_->selectedPaths();
    // Counted before the job, as the list is rebuilt afterwards. The question speaks of selected
    // items, where a folder is one, while the closing sentence speaks of the files below them.
    const int files = int(view_->selectedEntryNumbers().size());
    QMessageBox confirm(QMessageBox::Question, tr("Delete Entries"),
                        paths.size() == 1 ? tr("Delete %1 from the archive?").arg(paths.first())
                                          : tr("Delete %Ln selected item(s) from the archive?",
                                               nullptr, int(paths.size())),
                        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setObjectName(QStringLiteral("confirmDelete"));
    // Enter or Esc pressed in haste keeps the entries.
    confirm.setDefaultButton(QMessageBox::No);
    if (confirm.exec() != QMessageBox::Yes)
        return false;
    beginJob(JobKind::Removing);
    setStatus(tr("Deleting from %1…").arg(QFileInfo(archive_).fileName()));
    const KivZip::Error error = runJob(core_->remove(paths));
    if (error == KivZip::Error::None) {
        listEntries();
        setStatus(tr("%Ln file(s) deleted from the archive.", nullptr, files));
    } else {
        setStatus(StatusSentence(JobKind::Removing, error, files));
    }
    endJob();
    return error == KivZip::Error::None;
}

// Reached from the write-back question when a file opened from the archive was saved in another
// program. Adding the copy under the same path puts the new content in place of the old.
bool ExplorerWindow::updateEntry(const QString &entry, const QString &folder) {
    if (!listed_ || busy_)
        return false;
    const KivZip::Entry stored = core_->entry(entry);
    KivZip::AddOptions options;
    // The copy lies below this folder under its stored path, so taking names from here gives the
    // entry the same path again.
    options.baseDir = folder;
    options.recursive = false;
    options.methodId = WritableMethod(stored.methodId);
    if (stored.encrypted) {
        // Tested before beginJob(), which would clear the problem list, and before anything is
        // written.
        if (password_.isEmpty()) {
            // Never written back without the cipher it had.
            reportProblem(entry, tr("The archive's password is not known; the entry was not "
                                    "updated."));
            return false;
        }
        options.password = password_;
        // Ciphers the writer lacks (strong encryption) become AES-256.
        const bool writable = stored.encryption == KivZip::Encryption::Traditional ||
                              stored.encryption == KivZip::Encryption::Aes128 ||
                              stored.encryption == KivZip::Encryption::Aes192 ||
                              stored.encryption == KivZip::Encryption::Aes256;
        options.encryption = writable ? stored.encryption : KivZip::Encryption::Aes256;
    }
    beginJob(JobKind::Archiving);
    setStatus(tr("Updating %1 in the archive…").arg(entry));
    const KivZip::Error error = runJob(core_->add({entry}, options));
    if (error == KivZip::Error::None) {
        listEntries();
        setStatus(tr("%1 was updated in the archive.").arg(entry));
    } else {
        setStatus(StatusSentence(JobKind::Archiving, error, 1));
    }
    endJob();
    return error == KivZip::Error::None;
}

void ExplorerWindow::showProperties() {
    if (!listed_ || busy_)
        return;
    PropertiesDialog dialog(archive_, entries_, core_->comment(), QFileInfo(archive_).isWritable(),
                            this);
    // The dialog only hands back the new text; it is written by a job of its own, and only if it
    // was changed.
    if (dialog.exec() == QDialog::Accepted && dialog.commentChanged())
        saveComment(dialog.comment());
}

bool ExplorerWindow::saveComment(const QString &comment) {
    if (!listed_ || busy_)
        return false;
    beginJob(JobKind::Commenting);
    setStatus(tr("Saving the comment of %1…").arg(QFileInfo(archive_).fileName()));
    const KivZip::Error error = runJob(core_->setComment(comment));
    if (error == KivZip::Error::None)
        setStatus(comment.isEmpty() ? tr("The archive's comment was removed.")
                                    : tr("The archive's comment was saved."));
    else
        setStatus(StatusSentence(JobKind::Commenting, error, 0));
    endJob();
    return error == KivZip::Error::None;
}

void ExplorerWindow::chooseRename() {
    const QStringList paths = view_->selectedPaths();
    if (paths.size() != 1 || busy_)
        return;
    bool ok = false;
    const QString to = QInputDialog::getText(this, tr("Rename"), tr("New path in the archive:"),
                                             QLineEdit::Normal, paths.first(), &ok);
    // Confirming the dialog without an edit starts no job, so the archive is not rewritten for
    // nothing.
    if (ok && !to.trimmed().isEmpty() && to != paths.first())
        renameEntry(paths.first(), to.trimmed());
}

bool ExplorerWindow::renameEntry(const QString &from, const QString &to) {
    if (!listed_ || busy_)
        return false;
    beginJob(JobKind::Renaming);
    setStatus(tr("Renaming %1…").arg(from));
    const KivZip::Error error = runJob(core_->rename(from, to));
    if (error == KivZip::Error::None) {
        listEntries();
        setStatus(tr("Renamed %1 to %2.").arg(from, to));
    } else {
        setStatus(StatusSentence(JobKind::Renaming, error, 1));
    }
    endJob();
    return error == KivZip::Error::None;
}

void ExplorerWindow::dropPaths(const QStringList &paths, const QString &folder) {
    // One archive dropped on an empty window is opened, as file managers'
    // users expect; anything else is added.
    if (archive_.isEmpty() && paths.size() == 1 && IsZipArchive(paths.first()))
        openArchive(paths.first());
    else
        addPaths(paths, folder);
}

// Runs one job per parent folder, since a job names its entries from a single base folder. Without
// an archive the paths go to chooseNewArchive(), which calls back here once it has one.
void ExplorerWindow::addPaths(const QStringList &paths, const QString &folder,
                              const KivZip::AddOptions &chosen) {
    if (busy_ || paths.isEmpty())
        return;
    if (archive_.isEmpty()) {
        chooseNewArchive(paths);  // which adds them
        return;
    }
    if (QFileInfo::exists(archive_) && !listed_)
        return;  // a damaged or non-ZIP file is not written to
    rememberFolder(kAddFolderKey, ParentOf(paths.first()));
    // Entries are named from the folder that holds what was chosen, so a
    // dropped folder keeps its own name and everything below it.
    QMap<QString, QStringList> byParent;
    QList<Problem> missing;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A link whose target is gone does not count as existing, but it can still be stored as a
        // link, so it is let through.
        if (!info.exists() && !info.isSymLink()) {
            missing.append({QDir::toNativeSeparators(path), tr("The file does not exist."), false});
            continue;
        }
        if (QFileInfo(info.absoluteFilePath()) == QFileInfo(archive_))
            continue;  // the archive cannot hold itself
        // "/data/a/x", "/data/a/y" and "/data/b/z" make two jobs: x and y from "/data/a", then z
        // from "/data/b".
        byParent[ParentOf(path)].append(info.fileName());
    }
    // A new archive has no core object yet. This one is not open either until the first job has
    // written the file.
    if (!core_)
        core_ = std::make_unique<KivZip::Archive>(archive_);
    beginJob(JobKind::Archiving);
    setStatus(tr("Adding to %1…").arg(QFileInfo(archive_).fileName()));
    // Collected beforehand but shown only now, because beginJob() empties the list.
    for (const Problem &problem : missing) addProblem(problem);
    KivZip::Error error = KivZip::Error::None;
    int added = 0;
    for (auto it = byParent.cbegin(); it != byParent.cend() && error == KivZip::Error::None; ++it) {
        // What a user who drops a folder expects: all of it (hidden files,
        // empty folders, links as links), and a file that cannot be read
        // skipped with a warning rather than failing the rest.
        KivZip::AddOptions options = chosen;
        // These fields are set for every addition, whatever was chosen; the rest of the options,
        // such as the password, stays as the caller gave it.
        options.baseDir = it.key();
        options.recursive = true;
        options.includeHidden = true;
        options.storeLinks = true;
        options.skipUnreadable = true;
        options.folder = folder;
        // The password, if any, goes along with each group, and any error other than an unreadable
        // file keeps the remaining groups from starting.
        error = runJob(core_->add(it.value(), options));
        // Counts the items chosen, not the files below them: a dropped folder with 100 files adds
        // 1.
        if (error == KivZip::Error::None || error == KivZip::Error::ReadFailed)
            added += int(it.value().size());
        if (error == KivZip::Error::ReadFailed)
            error = KivZip::Error::None;  // the rest was written; the warnings say what not
    }
    if (!core_->isOpen() && QFileInfo(archive_).isFile())
        core_->open();  // a new archive, written by the first job
    // Read again after the jobs, as a new archive becomes usable only here; from now on extracting
    // and deleting are possible too.
    listed_ = core_->isOpen();
    if (listed_) {
        rememberRecent(archive_);
        listEntries();
    }
    // The plain sentences need a job without any message. If exactly one item was added in that
    // case, there is one group with one name, which is why the first of the first group can be
    // named.
    if (added == 0 && !missing.isEmpty())
        setStatus(tr("Nothing was added; the problems are listed below."));
    else if (error == KivZip::Error::None && missing.isEmpty() &&
             problems_->topLevelItemCount() == 0)
        setStatus(!folder.isEmpty()
                      ? (added == 1
                             ? tr("Added %1 to %2.").arg(byParent.first().first(), folder)
                             : tr("%Ln files and folders added to %1.", nullptr, added).arg(folder))
                  : added == 1 ? tr("Added %1 to the archive.").arg(byParent.first().first())
                               : tr("%Ln files and folders added to the archive.", nullptr, added));
    else if (error == KivZip::Error::None)
        setStatus(tr("Added to the archive, except what is listed below."));
    else
        setStatus(StatusSentence(JobKind::Archiving, error, added));
    endJob();
}

QString ExplorerWindow::freshTempFolder(const QString &prefix) {
    // Made on first use and kept for the window's life. The QTemporaryDir removes it with
    // everything in it when the window goes.
    if (!temp_) {
        // QTemporaryDir makes the folder readable by its owner only.
        // Named by the process, so the next explorer can sweep it when this
        // one is killed before it removes it.
        temp_ = std::make_unique<QTemporaryDir>(
            QDir::tempPath() + u'/' + QLatin1String(kTempPrefix) +
            QString::number(qint64(::getpid())) + QStringLiteral("-XXXXXX"));
        if (!temp_->isValid()) {
            // Forgotten again, so that the next call makes a new attempt.
            temp_.reset();
            return QString();
        }
    }
    // The counter is shared by all prefixes, giving "open-1", "drag-2", "open-3". Two entries of
    // the same name opened one after the other thus never share a file.
    const QString folder = temp_->filePath(QStringLiteral("%1-%2").arg(prefix).arg(++tempCount_));
    return QDir().mkpath(folder) ? folder : QString();
}

void ExplorerWindow::openEntry(const QModelIndex &index, bool chooseApplication) {
    if (!index.isValid() || busy_ || !listed_)
        return;
    // The click may have been in any column, while number and path are read from the name cell.
    const QModelIndex item = index.siblingAtColumn(kName);
    const int number = item.data(kNumberRole).toInt();
    if (number == 0) {
        view_->setExpanded(item, !view_->isExpanded(item));  // a folder row
        return;
    }
    std::function<bool(const QUrl &)> open = opener;
    if (chooseApplication) {
        // The application is chosen before anything is extracted.
        auto dialog = std::make_shared<OpenWithDialog>(item.data(kPathRole).toString(), this);
        if (dialog->exec() != QDialog::Accepted)
            return;
        open = [this, dialog, entry = item.data(kPathRole).toString()](const QUrl &url) {
            QString why;
            const QStringList command = dialog->commandFor(url.toLocalFile(), &why);
            // Either no command could be made, in which case the reason is given, or starting it
            // failed. The program is detached, so it goes on running when the explorer closes.
            if (command.isEmpty() ||
                !QProcess::startDetached(command.first(), command.mid(1), QDir::homePath())) {
                reportProblem(entry, why.isEmpty() ? tr("The program could not be started.") : why);
                return false;
            }
            return true;
        };
    }
    const QString folder = freshTempFolder(QStringLiteral("open"));
    if (folder.isEmpty()) {
        reportProblem(item.data(kPathRole).toString(), tr("No temporary folder could be made."));
        return;
    }
    const QString path = item.data(kPathRole).toString();
    beginJob(JobKind::Extraction);
    setStatus(tr("Opening %1…").arg(path));
    // The folder is fresh, so there is nothing to ask about overwriting.
    const KivZip::Error error = extractNumbers(folder, {number}, KivZip::Overwrite::Always);
    // The job ends before the program is started, so problems reported from here on are not
    // cleared and the window is idle again.
    endJob();
    const QString file = QDir(folder).filePath(path);
    if (error != KivZip::Error::None || !QFileInfo::exists(file)) {
        setStatus(StatusSentence(JobKind::Extraction, error, 0));
        return;
    }
    if (!open(QUrl::fromLocalFile(file))) {
        // With a chosen application, the function above has already listed the reason.
        if (!chooseApplication)
            reportProblem(path, tr("No application opens this type of file."));
        setStatus(tr("%1 could not be opened.").arg(path));
    } else {
        // From now on a change saved to this copy is offered for the archive; updateEntry() later
        // receives the same path and folder.
        writeBack_->watch(path, folder);
        setStatus(tr("Opened %1.").arg(path));
    }
}

}  // namespace explorer
