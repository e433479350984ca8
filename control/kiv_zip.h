#pragma once
// Kiv_Zip: the zip and unzip control that hosts place on a form or create in
// code. Every method runs to completion on the caller's (GUI) thread; every
// signal is emitted synchronously from inside the method that caused it, in
// the order documented here. Jobs must not overlap on one thread.
//
// Methods and signals are Q_INVOKABLE / signals, so a container can create
// the control from its meta-object and call it by name.
//
// The face is a fixed 35 x 35 pixel square showing the control's emblem; it
// keeps that size whatever the container asks. Destroying the control from
// inside one of its signals, or while a method pauses for pending events, is
// safe: the running method stops emitting and the rest of the teardown waits
// until it returns.
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

#include "control/kivzip_export.h"

class Kiv_ZipPrivate;

class KIVZIP_EXPORT Kiv_Zip : public QWidget {
    Q_OBJECT

  public:
    // Result of a zip job. Completion signals carry the engine's value
    // unchanged, so a value outside this list may arrive too.
    enum kiv_ZipErrorCodes : int {
        zipErrNone = 0,
        zipErrFileDamaged = 2,
        zipErrInvalidStructure = 3,
        zipErrMemFail = 4,
        zipErrInternal = 5,
        zipErrZipSplitFail = 6,
        zipErrInvalidComment = 7,
        zipErrTestFail = 8,
        zipErrUserCancel = 9,
        zipErrTempFileFail = 10,
        zipErrFileJumpFail = 11,
        zipErrNothingToDo = 12,
        zipErrFileMissing = 13,
        zipErrFileWriteFail = 14,
        zipErrFileOpenFail = 15,
        zipErrInvalidCommandLine = 16,
        zipErrFileReadFail = 18,
    };
    Q_ENUM(kiv_ZipErrorCodes)

    // Result of a listing or an extraction.
    enum kiv_UnzipErrorCodes : int {
        UnZipErrNone = 0,
        UnZipErrWarning = 1,
        UnZipErrMinor = 2,
        UnZipErrMajor = 3,
        UnZipErrMemFailInit = 4,
        UnZipErrMemFailPass = 5,
        UnZipErrMemFailUnzipDisk = 6,
        UnZipErrMemFailUnzipMem = 7,
        UnZipErrFileNotFound = 8,
        UnZipErrInvalidCommandLine = 9,
        UnZipErrNoMatchingFiles = 10,
        UnZipErrDiskIsFull = 50,
        UnZipErrUnexpectedEOF = 51,
        UnZipErrUserCancel = 80,
        UnZipErrUnsupportedFormat = 81,
        UnZipErrBadPassword = 82,
    };
    Q_ENUM(kiv_UnzipErrorCodes)

    Q_INVOKABLE explicit Kiv_Zip(QWidget *parent = nullptr);
    ~Kiv_Zip() override;

    // Lists an archive: one ListingZipFile per file entry, then ListingComplete.
    Q_INVOKABLE void OpenZipFile(const QString &ZipFileName);
    // Extracts an archive; true when the engine reports status 0.
    Q_INVOKABLE bool UnzipFile(const QString &ZipFileName, const QString &ExtractPath,
                               bool ExtractAllFiles = true,
                               const QString &UnzipPassword = QString(),
                               bool PromptToOverwrite = false, bool PreservePaths = false,
                               bool ForceOverwrite = false);
    Q_INVOKABLE void ClearFilesToUnzip();
    Q_INVOKABLE void ClearFilesToZip();
    Q_INVOKABLE void AddFileToUnzip(const QString &FileName = QString(), int FileNumber = 0);
    Q_INVOKABLE void AddFileToZip(const QString &FileName);
    Q_INVOKABLE void AddZipFileWildCards(const QString &WildCard);
    // Archiving changes the process's current folder to the job's base folder
    // and leaves it there: ZipDirectory makes DirectoryToZip the current
    // folder, and a later ZipSingleFile works from the folder the last
    // ZipDirectory left (relative names resolve from there). Compression
    // levels 0 (store) to 9 are taken; other values keep the previous level.
    // An archiving call made from inside a running job's events returns false
    // without doing anything, and so does ZipDirectory after an
    // AddZipFileWildCards of more than 100 patterns.
    Q_INVOKABLE bool ZipSingleFile(const QString &ZipFileName, const QString &Password = QString(),
                                   const QString &Comment = QString(), bool StoreFolderNames = true,
                                   short CompressionLevel = 6, bool UpdateOnlyIfNewer = false);
    Q_INVOKABLE bool ZipDirectory(const QString &ZipFileName, QString &DirectoryToZip,
                                  bool IncludeSubDirectorys = false,
                                  const QString &Password = QString(),
                                  const QString &Comment = QString(), short CompressionLevel = 6,
                                  bool UpdateOnlyIfNewer = false);

    // Beyond the original interface: asks the job in progress (UnzipFile,
    // ZipSingleFile, ZipDirectory) to stop before its next file. Files already
    // written stay; the job ends with UnZipErrUserCancel or zipErrUserCancel,
    // and an archive being updated keeps its previous contents. A host calls
    // it from a progress signal or from an event the job lets run (a Cancel
    // button); outside a job it does nothing, and each job starts uncancelled.
    Q_INVOKABLE void CancelJob();

    // --- Beyond the basic interface ------------------------------------------
    // Hosts that never call these get the control exactly as described above.

    // What archiving jobs take from the disk. The defaults are the basic
    // behaviour; the command-line tool turns each on or off as its user asks.
    struct ZipScanOptions {
        bool IncludeHiddenFiles = false;  // names starting with '.'
        bool StoreFolderEntries = false;  // one entry per folder: empty folders survive
        bool StoreLinksAsLinks = false;   // off: links to files are followed
        bool FollowFolderLinks = false;   // recursion enters linked folders (never a loop)
        // A file that cannot be read is skipped with a warning (JobMessage)
        // and the archive is still written; ZipComplete then reports
        // zipErrFileReadFail. Off: such a file fails the whole job. With any
        // of the three above on, each link or file left out is named in a
        // warning.
        bool SkipUnreadableFiles = false;
        // ZipSingleFile takes a named folder with everything below it.
        bool RecurseNamedFolders = false;
        // '|'-separated patterns matched against an entry's path or bare
        // name: only matching files (empty: all) and no matching file or
        // folder (empty: none).
        QString IncludePatterns;
        QString ExcludePatterns;
    };
    void SetZipScanOptions(const ZipScanOptions &Options);
    ZipScanOptions GetZipScanOptions() const;

    // Off: ListingZipFile carries a null FileIcon and no icon is looked up,
    // for hosts that show none. Off too: the listing does not pause for
    // pending events after each entry. Both on by default.
    Q_INVOKABLE void SetListingIcons(bool Enabled);
    Q_INVOKABLE bool ListingIcons() const;

    // Checks the archive's entries (all, or the selection made with
    // AddFileToUnzip on its listing) without writing anything: UnzipProgress
    // per entry, then UnZipComplete. True when every entry checked out.
    Q_INVOKABLE bool TestZipFile(const QString &ZipFileName, bool TestAllFiles = true,
                                 const QString &Password = QString());

    // The member name of a status code; empty for a value that is no member.
    static QString UnzipStatusText(int code);
    static QString ZipStatusText(int code);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void ListingZipFile(const QString &FileName, bool Encrypted, int FileSize, double FileDate,
                        double &FileTime, int FilePackedSize, short PackedPercent,
                        const QString &FileDirectory, const QString &FileType, int FileNumberInZip,
                        const QPixmap &FileIcon);
    void UnzipProgress(int FileCount, short Percent, const QString &StatusMessage);
    void ZipProgress(int FileCount, short Percent, const QString &StatusMessage);
    void UnZipComplete(Kiv_Zip::kiv_UnzipErrorCodes StatusCode, const QString &StatusMessage);
    void ZipComplete(Kiv_Zip::kiv_ZipErrorCodes StatusCode, const QString &StatusMessage);
    void ListingComplete(Kiv_Zip::kiv_UnzipErrorCodes StatusCode, const QString &StatusMessage);
    // Beyond the basic events: each message line of a running job exactly as
    // the engine wrote it (names as they are, warnings and errors included),
    // without its line end, before the progress event it may give.
    void JobMessage(const QString &Message);

  protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    friend class Kiv_ZipPrivate;
    // Shared so that a method in progress keeps it alive when the host
    // destroys the control from inside an event (see control/kiv_zip_p.h).
    std::shared_ptr<Kiv_ZipPrivate> d;
};
