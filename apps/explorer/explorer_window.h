#pragma once
// The desktop example: a window with the Kiv_Zip control on its form, the
// entries of an archive in a view, and what a user expects of an archiver:
// a menu bar and shortcuts for every action, drag and drop both ways,
// double-click to open an entry, extraction with progress and cancel, and
// the problems of a job listed in the window.
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "entry_view.h"
#include "job_messages.h"

class Kiv_Zip;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace explorer {

class ExplorerWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit ExplorerWindow(QWidget *parent = nullptr);
    ~ExplorerWindow() override;

    // Lists an archive into the view; a missing one is reported in the
    // window, never in a box that waits for the user.
    void openArchive(const QString &path);
    QString archive() const { return archive_; }
    int entryCount() const;

    // Extracts the selected entries (every entry when none is selected) into
    // a folder, keeping their folders; existing files are asked about.
    bool extractTo(const QString &folder);
    // Adds files and folders (with everything below them) to the open
    // archive, or to a new one the user names.
    void addPaths(const QStringList &paths);
    // What a drop on the view does: with no archive open, one ZIP archive
    // is opened; otherwise the paths are added (see addPaths()).
    void dropPaths(const QStringList &paths);
    // Opens an entry with the desktop's application for its type, from a
    // copy in the window's private temporary folder.
    void openEntry(const QModelIndex &index);

    // A message the control could not show itself (a missing archive).
    void reportProblem(const QString &entry, const QString &reason);

    // How an extracted entry is opened; the desktop's default application
    // unless replaced (tests).
    std::function<bool(const QUrl &)> opener;

    EntryView *view() const { return view_; }
    QString statusText() const;
    // The problems of the last job, one "entry: reason" each.
    QStringList problems() const;
    bool busy() const { return busy_; }
    QPushButton *cancelButton() const { return cancel_; }

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildActions();
    void buildEncodingMenu(QMenu *menu);
    // Reads stored names in another code page and lists the archive again.
    void setNameCodePage(int codePage);
    void fillRecentMenu();
    void rememberRecent(const QString &path);
    void connectControl();
    void chooseArchive();
    void chooseExtractFolder();
    void chooseFiles();
    void chooseFolder();
    bool chooseNewArchive();
    // Job bookkeeping: the cancel button, progress, problem list.
    void beginJob(JobKind kind);
    void endJob();
    void setStatus(const QString &text);
    void addProblem(const Problem &problem);
    void updateActions();
    // Problems of the last job that are errors, not warnings.
    int errorCount() const;
    // A fresh folder in the private temporary folder; empty on failure.
    QString freshTempFolder(const QString &prefix);
    bool extractNumbers(const QString &folder, const QList<int> &numbers, bool overwrite, bool ask);
    QString rememberedFolder(const char *key) const;
    void rememberFolder(const char *key, const QString &folder);

    Kiv_Zip *zip_ = nullptr;  // owned by the form, as on any host's form
    EntryView *view_ = nullptr;
    QTreeWidget *problems_ = nullptr;
    QSplitter *splitter_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QLabel *status_ = nullptr;
    QAction *extractAction_ = nullptr;
    QAction *addFilesAction_ = nullptr;
    QAction *addFolderAction_ = nullptr;
    QAction *cancelAction_ = nullptr;
    QAction *openEntryAction_ = nullptr;
    QAction *openAction_ = nullptr;
    QAction *newAction_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    QMenu *encodingMenu_ = nullptr;
    QAction *folderViewAction_ = nullptr;

    QString archive_;
    EntryTable listed_;  // entries of the listing under way
    JobKind job_ = JobKind::Listing;
    int jobCode_ = 0;
    int skipped_ = 0;  // entries the job left alone (an existing file kept)
    bool busy_ = false;
    int tempCount_ = 0;
    std::unique_ptr<QTemporaryDir> temp_;  // 0700, removed with the window
};

}  // namespace explorer
