#pragma once
// The desktop example: the entries of an archive in a view, and what a user
// expects of an archiver: a menu bar and shortcuts for every action, drag
// and drop both ways, double-click to open an entry, and the jobs of the
// core library (extract, add, test, delete, rename) running on their own
// threads while the window stays live, with progress in bytes, cancel, and
// the problems of a job listed in the window.
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "entry_view.h"
#include "job_messages.h"
#include "kivzip/archive.h"
#include "overwrite_dialog.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;

namespace explorer {

class EntryWriteBack;
class FilterBar;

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
    // Extracts every entry beside the archive: into a folder named after
    // it when the archive holds more than one top-level item.
    bool extractHere();
    // Tests the selected entries (every entry when none is selected).
    bool testArchive();
    // Deletes the selected entries (a folder row with everything below it).
    bool removeSelected();
    // Puts the copy of an opened entry, changed in another program, back
    // into the archive under the entry's path (its method and cipher kept
    // where the writer has them, with the archive's password).
    bool updateEntry(const QString &entry, const QString &folder);
    EntryWriteBack *writeBack() const { return writeBack_; }

    // Shows the archive's properties; a comment changed there is saved.
    void showProperties();
    // Sets the archive's comment (an empty one removes it).
    bool saveComment(const QString &comment);
    // Renames an entry or a folder (with everything below it).
    bool renameEntry(const QString &from, const QString &to);
    // Adds files and folders (with everything below them) to the open
    // archive, or to a new one the user names; under the archive's folder
    // of that stored path when one is given.
    // chosen: the level, method, password, cipher and part size of the
    // new entries.
    void addPaths(const QStringList &paths, const QString &folder = QString(),
                  const KivZip::AddOptions &chosen = {});
    // What a drop on the view does: with no archive open, one ZIP archive
    // is opened; otherwise the paths are added (see addPaths()), under the
    // folder row they were dropped on.
    void dropPaths(const QStringList &paths, const QString &folder = QString());
    // Opens an entry with the desktop's application for its type, from a
    // copy in the window's private temporary folder.
    // With chooseApplication, the user picks the application first (Open
    // With).
    void openEntry(const QModelIndex &index, bool chooseApplication = false);

    // A message the control could not show itself (a missing archive).
    void reportProblem(const QString &entry, const QString &reason);

    // How an extracted entry is opened; the desktop's default application
    // unless replaced (tests).
    std::function<bool(const QUrl &)> opener;

    EntryView *view() const { return view_; }
    FilterBar *filterBar() const { return filterBar_; }
    QString statusText() const;
    // The problems of the last job, one "entry: reason" each.
    QStringList problems() const;
    bool busy() const { return busy_; }
    // The job running, null when none (tests).
    KivZip::Job *job() const { return job_; }
    QAction *action(const char *name) const;
    QPushButton *cancelButton() const { return cancel_; }

  signals:
    void readingCancelled();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildActions();
    QString emptyPlaceholder() const;
    void buildEncodingMenu(QMenu *menu);
    // Reads stored names in another code page and lists the archive again.
    void setNameCodePage(int codePage);
    void fillRecentMenu();
    void rememberRecent(const QString &path);
    // Shows the archive's entries: a table made beforehand, or one made here.
    void listEntries(std::optional<EntryTable> table = std::nullopt);
    // Reads the archive's directory and makes the view's table of it off this
    // thread; null when cancelled.
    std::unique_ptr<KivZip::Archive> readArchive(const QString &path, EntryTable &table);
    void closeArchive();
    // Runs a job of the core to its end while the window's events go on;
    // questions are answered from its signals. Returns the job's outcome.
    KivZip::Error runJob(KivZip::Job *job);
    void askPassword(const QString &entry);
    void cancelJob();
    // After a question's answer: a cancel pressed meanwhile follows it.
    void afterAnswer();
    // False for a question nobody waits for any more.
    bool questionStillOpen();
    void askFileExists(const QString &path);
    void answerFileExists(OverwriteAnswer::Choice choice, const QString &newName = QString());
    void onProgress(qint64 done, qint64 total, const QString &entry);
    void onProblem(const KivZip::Problem &problem);
    // One problem for a failed job that reported none of its own.
    void reportJobError(KivZip::Job *job, KivZip::Error error);
    QStringList pathsOf(const QList<int> &numbers) const;
    int fileCount(const QStringList &paths) const;
    void chooseRename();
    void chooseArchive();
    void chooseExtractFolder();
    void chooseFiles();
    void chooseFolder();
    // The New Archive dialog, with the paths to put in at first; the
    // archive is made with what was chosen there.
    void chooseNewArchive(const QStringList &paths = {});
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
    KivZip::Error extractNumbers(const QString &folder, const QList<int> &numbers,
                                 KivZip::Overwrite overwrite);
    QString rememberedFolder(const char *key) const;
    void rememberFolder(const char *key, const QString &folder);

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
    QAction *openWithAction_ = nullptr;
    QAction *extractHereAction_ = nullptr;
    QAction *testAction_ = nullptr;
    QAction *deleteAction_ = nullptr;
    QAction *renameAction_ = nullptr;
    QAction *openAction_ = nullptr;
    QAction *newAction_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    QMenu *encodingMenu_ = nullptr;
    QAction *folderViewAction_ = nullptr;
    QAction *filterAction_ = nullptr;
    QAction *propertiesAction_ = nullptr;
    FilterBar *filterBar_ = nullptr;
    EntryWriteBack *writeBack_ = nullptr;  // the opened entries' copies

    QString archive_;
    std::unique_ptr<KivZip::Archive> core_;
    QList<KivZip::Entry> entries_;  // by Entry::index; a row's number is index + 1
    bool listed_ = false;           // the archive could be read
    int codePage_ = 0;
    // The password that opened the archive's entries, kept while it is open.
    QString password_;
    QString answered_;  // the password given during the running job
    QString askedEntry_;
    QPointer<KivZip::Job> job_;
    QPointer<QThread> reader_;  // the directory being read
    JobKind kind_ = JobKind::Listing;
    QString extractFolder_;  // of the running extraction
    // An answer given for every remaining existing file of the job.
    std::optional<OverwriteAnswer::Choice> overwriteAll_;
    int skipped_ = 0;  // entries the job left alone (an existing file kept)
    int wrongPasswords_ = 0;
    bool busy_ = false;
    bool asking_ = false;         // a question of the job is on screen
    bool cancelPending_ = false;  // cancel once the entry answered for is done
    bool cancelIssued_ = false;
    QString answeredEntry_;      // the entry being done after the answer
    bool closePending_ = false;  // close once the cancelled job has ended
    int tempCount_ = 0;
    std::unique_ptr<QTemporaryDir> temp_;  // 0700, removed with the window
};

}  // namespace explorer
