#pragma once
/// @file
/// The zip and unzip control Kiv_Zip. Every public member carries a
/// documentation comment: the API reference is generated from this header
/// (the `docs` target), and CI fails on a member without one.
#include <QDateTime>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

#include "control/kivzip_export.h"

class Kiv_ZipPrivate;

/// @brief The zip and unzip control that hosts place on a form or create in
/// code: lists, extracts and creates ZIP archives with its own engines.
///
/// Every method runs to completion on the caller's (GUI) thread; every signal
/// is emitted synchronously from inside the method that caused it, in the
/// order documented here. Jobs must not overlap on one thread. While a job
/// runs the control lets pending events through after each progress signal
/// (and its dialogs run their own event loops), so a host's window stays
/// responsive and a Cancel button can call CancelJob().
///
/// Methods are Q_INVOKABLE and results arrive as signals, so a container can
/// create the control from its meta-object (QUiLoader, the Designer plugin)
/// and call it by name.
///
/// The face is a fixed 35 x 35 pixel square showing the control's emblem; it
/// keeps that size whatever the container asks. Destroying the control from
/// inside one of its signals, or while a method pauses for pending events, is
/// safe: the running method stops emitting and the rest of the teardown waits
/// until it returns.
///
/// Creating the control writes the engine libraries it carries into the
/// system folder (`$KIVZIP_SYSTEM_DIR`, else `~/.local/share/kivzip/system`)
/// when they are missing there, and loads two remembered extraction options.
///
/// @code
/// auto *zip = new Kiv_Zip(this);
/// connect(zip, &Kiv_Zip::UnZipComplete, this,
///         [](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &name) {
///             qDebug() << "extraction ended:" << code << name;
///         });
/// zip->UnzipFile(QStringLiteral("/tmp/a.zip"), QStringLiteral("/tmp/out"));
/// @endcode
class KIVZIP_EXPORT Kiv_Zip : public QWidget {
    Q_OBJECT
    // The switches beyond the basic interface, as properties so that Designer's
    // property editor shows them and a form sets them; a form that leaves
    // them unchanged stores nothing, and the defaults are the basic behaviour.
    /// Whether listings look up type names and icons; see SetListingIcons().
    Q_PROPERTY(bool ListingIcons READ ListingIcons WRITE setListingIcons)
    /// Whether listings write probe files; see SetListingProbeFiles().
    Q_PROPERTY(bool ListingProbeFiles READ ListingProbeFiles WRITE setListingProbeFiles)
    /// Whether archiving jobs end with a listing; see SetListAfterZip().
    Q_PROPERTY(bool ListAfterZip READ ListAfterZip WRITE setListAfterZip)
    /// Whether archiving with a password uses AES-256; see SetUseAesEncryption().
    Q_PROPERTY(bool UseAesEncryption READ UseAesEncryption WRITE setUseAesEncryption)
    /// The part size of split archives, 0 for none; see SetSplitSize().
    Q_PROPERTY(qint64 SplitSize READ SplitSize WRITE setSplitSize)
    /// The code page of names without the UTF-8 flag; see SetNameCodePage().
    Q_PROPERTY(int NameCodePage READ NameCodePage WRITE setNameCodePage)
    /// Whether the control may ask or tell the user anything; see SetInteractive().
    Q_PROPERTY(bool Interactive READ Interactive WRITE setInteractive)

  public:
    /// Result of a zip job (ZipSingleFile(), ZipDirectory()), carried by
    /// ZipComplete(). The signal passes the engine's value unchanged, so a
    /// value outside this list may arrive too; there is no member 1 or 17.
    enum kiv_ZipErrorCodes : int {
        zipErrNone = 0,                 ///< the job succeeded
        zipErrFileDamaged = 2,          ///< the existing archive is damaged
        zipErrInvalidStructure = 3,     ///< the existing archive is no ZIP archive
        zipErrMemFail = 4,              ///< out of memory
        zipErrInternal = 5,             ///< an internal error of the engine
        zipErrZipSplitFail = 6,         ///< a split archive could not be written
        zipErrInvalidComment = 7,       ///< the comment could not be stored
        zipErrTestFail = 8,             ///< the written archive failed its test
        zipErrUserCancel = 9,           ///< the job was cancelled (CancelJob())
        zipErrTempFileFail = 10,        ///< the temporary archive could not be written
        zipErrFileJumpFail = 11,        ///< a seek in a file failed
        zipErrNothingToDo = 12,         ///< no file matched what was to be added
        zipErrFileMissing = 13,         ///< a file to add does not exist
        zipErrFileWriteFail = 14,       ///< the archive could not be written
        zipErrFileOpenFail = 15,        ///< a file could not be opened
        zipErrInvalidCommandLine = 16,  ///< the job's options contradict each other
        zipErrFileReadFail = 18,        ///< a file to add could not be read
    };
    Q_ENUM(kiv_ZipErrorCodes)

    /// Result of a listing (ListingComplete()) or an extraction
    /// (UnZipComplete()); the engine's value is passed on unchanged.
    enum kiv_UnzipErrorCodes : int {
        UnZipErrNone = 0,                ///< success
        UnZipErrWarning = 1,             ///< done, with warnings (for example a skipped entry)
        UnZipErrMinor = 2,               ///< the archive has errors; good entries were handled
        UnZipErrMajor = 3,               ///< the archive is badly damaged
        UnZipErrMemFailInit = 4,         ///< out of memory before the job began
        UnZipErrMemFailPass = 5,         ///< out of memory while reading the archive
        UnZipErrMemFailUnzipDisk = 6,    ///< out of memory while writing to disk
        UnZipErrMemFailUnzipMem = 7,     ///< out of memory while decompressing
        UnZipErrFileNotFound = 8,        ///< the archive does not exist
        UnZipErrInvalidCommandLine = 9,  ///< the job's options are wrong
        UnZipErrNoMatchingFiles = 10,    ///< no entry matched the selection
        UnZipErrDiskIsFull = 50,         ///< the disk is full
        UnZipErrUnexpectedEOF = 51,      ///< the archive ends early (cut short)
        UnZipErrUserCancel = 80,         ///< the job was cancelled (CancelJob(), a dialog)
        UnZipErrUnsupportedFormat = 81,  ///< an entry uses a method that cannot be read
        UnZipErrBadPassword = 82,        ///< the password is wrong
    };
    Q_ENUM(kiv_UnzipErrorCodes)

    /// Creates the control: writes out missing engines into the system
    /// folder, makes its two engine wrappers and loads the remembered options.
    /// @param parent the form (or other widget) that owns the control
    /// @par Example
    /// @code
    /// auto *zip = new Kiv_Zip(form);  // the form owns and deletes it
    /// zip->hide();                     // the face is optional
    /// @endcode
    Q_INVOKABLE explicit Kiv_Zip(QWidget *parent = nullptr);
    /// Saves the remembered options (failures ignored) and releases the
    /// engine wrappers; safe from inside one of the control's own signals.
    ~Kiv_Zip() override;

    /// Lists an archive: one ListingZipFile() per file entry (folder entries
    /// get none), then ListingComplete() with the status of the directory
    /// read. The listing also prepares extraction: every entry is selected.
    /// A missing archive shows a modal "Not Found" box (through the installed
    /// kiv::DialogFactory, so a host may show it elsewhere) and emits nothing.
    /// @param ZipFileName the archive's path
    /// @par Status codes (ListingComplete)
    /// UnZipErrNone; UnZipErrWarning, UnZipErrMinor, UnZipErrMajor for a
    /// damaged archive (the entries that could be read are listed first).
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::ListingZipFile, this, &Form::addRow);
    /// zip->OpenZipFile(path);
    /// @endcode
    Q_INVOKABLE void OpenZipFile(const QString &ZipFileName);
    /// Extracts an archive into a folder, then emits UnZipComplete().
    /// @param ZipFileName the archive's path
    /// @param ExtractPath the folder to extract into (made when missing);
    ///        empty extracts nothing and returns false
    /// @param ExtractAllFiles true: every entry; false: the entries selected
    ///        with AddFileToUnzip() on the listing of this archive
    /// @param UnzipPassword the password for encrypted entries; empty asks
    ///        the user with the password dialog when one is needed
    /// @param PromptToOverwrite true: ask with the overwrite dialog about
    ///        each existing file; false: existing files are left alone
    /// @param PreservePaths true: recreate the archive's folders below
    ///        ExtractPath; false: every file lands in ExtractPath itself
    /// @param ForceOverwrite true: replace existing files without asking
    /// @return true when the engine reports UnZipErrNone
    /// @par Status codes (UnZipComplete)
    /// UnZipErrNone, UnZipErrWarning, UnZipErrBadPassword,
    /// UnZipErrUserCancel, UnZipErrDiskIsFull, UnZipErrNoMatchingFiles and
    /// the damage codes; no signal when the engine could not be loaded.
    /// @par Example
    /// @code
    /// zip->UnzipFile(archive, folder, true, QString(), true, true);
    /// @endcode
    Q_INVOKABLE bool UnzipFile(const QString &ZipFileName, const QString &ExtractPath,
                               bool ExtractAllFiles = true,
                               const QString &UnzipPassword = QString(),
                               bool PromptToOverwrite = false, bool PreservePaths = false,
                               bool ForceOverwrite = false);
    /// Unselects every entry of the last listing, so that AddFileToUnzip()
    /// starts a selection from nothing.
    /// @par Example
    /// @code
    /// zip->ClearFilesToUnzip();
    /// zip->AddFileToUnzip(QStringLiteral("README.txt"));
    /// @endcode
    Q_INVOKABLE void ClearFilesToUnzip();
    /// Forgets every file collected with AddFileToZip().
    /// @par Example
    /// @code
    /// zip->ClearFilesToZip();  // the next ZipSingleFile() takes only what follows
    /// @endcode
    Q_INVOKABLE void ClearFilesToZip();
    /// Selects entries of the last listing for UnzipFile() with
    /// ExtractAllFiles false.
    /// @param FileName selects every entry of this name (without its folder,
    ///        case-insensitive); empty selects by number instead
    /// @param FileNumber the entry's FileNumberInZip from ListingZipFile()
    /// @par Example
    /// @code
    /// zip->ClearFilesToUnzip();
    /// zip->AddFileToUnzip(QString(), 3);
    /// zip->UnzipFile(archive, folder, false);
    /// @endcode
    Q_INVOKABLE void AddFileToUnzip(const QString &FileName = QString(), int FileNumber = 0);
    /// Collects a file (or a pattern such as `*.txt`) for ZipSingleFile();
    /// a name of blanks only forgets every collected file.
    /// @param FileName an absolute path, or one relative to the current folder
    /// @par Example
    /// @code
    /// zip->AddFileToZip(QStringLiteral("/home/me/report.pdf"));
    /// zip->AddFileToZip(QStringLiteral("/home/me/notes/*.txt"));
    /// @endcode
    Q_INVOKABLE void AddFileToZip(const QString &FileName);
    /// Sets the patterns ZipDirectory() takes files by.
    /// @param WildCard patterns joined by "|" (`*.txt|*.md`), at most 100;
    ///        empty means every file
    /// @par Example
    /// @code
    /// zip->AddZipFileWildCards(QStringLiteral("*.txt|*.md"));
    /// @endcode
    Q_INVOKABLE void AddZipFileWildCards(const QString &WildCard);
    /// Creates or updates an archive with the files collected by
    /// AddFileToZip(), emits ZipComplete(), then lists the archive as
    /// OpenZipFile() does whenever it exists (after a failure too).
    ///
    /// Archiving changes the process's current folder to the job's base
    /// folder and leaves it there: ZipDirectory() makes DirectoryToZip the
    /// current folder, and a later ZipSingleFile() works from the folder the
    /// last ZipDirectory() left (relative names resolve from there). A call
    /// made from inside a running job's events returns false without doing
    /// anything.
    /// @param ZipFileName the archive; made when missing, updated otherwise
    /// @param Password encrypts the new entries when not blank
    /// @param Comment the archive's comment when not blank
    /// @param StoreFolderNames true: entries keep the folders of the names
    ///        given; false: only file names are stored
    /// @param CompressionLevel 0 (store) to 9 set the level; other values keep
    ///        the level of the previous call
    /// @param UpdateOnlyIfNewer true: an entry is replaced only by a newer file
    /// @return true when the engine reports zipErrNone; false without a
    ///         signal when no file was collected
    /// @par Status codes (ZipComplete)
    /// zipErrNone, zipErrNothingToDo, zipErrFileMissing, zipErrFileReadFail,
    /// zipErrFileWriteFail, zipErrUserCancel and the damage codes; a failed
    /// update leaves the archive as it was.
    /// @par Example
    /// @code
    /// zip->ClearFilesToZip();
    /// zip->AddFileToZip(QStringLiteral("/home/me/notes.txt"));
    /// zip->ZipSingleFile(QStringLiteral("/home/me/notes.zip"), QString(), QString(), false);
    /// @endcode
    Q_INVOKABLE bool ZipSingleFile(const QString &ZipFileName, const QString &Password = QString(),
                                   const QString &Comment = QString(), bool StoreFolderNames = true,
                                   short CompressionLevel = 6, bool UpdateOnlyIfNewer = false);
    /// Creates or updates an archive with the files of a folder that match
    /// the patterns of AddZipFileWildCards(), named from that folder; then
    /// ZipComplete() and the listing, as ZipSingleFile().
    /// @param ZipFileName the archive; made when missing, updated otherwise
    /// @param DirectoryToZip the folder; becomes the current folder (only read)
    /// @param IncludeSubDirectorys true: the subfolders' files too
    /// @param Password encrypts the new entries when not blank
    /// @param Comment the archive's comment when not blank
    /// @param CompressionLevel 0 (store) to 9 set the level; other values keep
    ///        the level of the previous call
    /// @param UpdateOnlyIfNewer true: an entry is replaced only by a newer file
    /// @return true when the engine reports zipErrNone; false without a
    ///         signal after AddZipFileWildCards() of more than 100 patterns
    /// @par Status codes (ZipComplete)
    /// as ZipSingleFile().
    /// @par Example
    /// @code
    /// QString folder = QStringLiteral("/home/me/project");
    /// zip->AddZipFileWildCards(QStringLiteral("*.cpp|*.h"));
    /// zip->ZipDirectory(QStringLiteral("/home/me/project.zip"), folder, true);
    /// @endcode
    Q_INVOKABLE bool ZipDirectory(const QString &ZipFileName, QString &DirectoryToZip,
                                  bool IncludeSubDirectorys = false,
                                  const QString &Password = QString(),
                                  const QString &Comment = QString(), short CompressionLevel = 6,
                                  bool UpdateOnlyIfNewer = false);

    /// Beyond the original interface: asks the job in progress (UnzipFile(),
    /// ZipSingleFile(), ZipDirectory()) to stop before its next file. Files
    /// already written stay; the job ends with UnZipErrUserCancel or
    /// zipErrUserCancel, and an archive being updated keeps its previous
    /// contents. The engines work a few files ahead, so files already under
    /// way are finished. A host calls it from a progress signal or from an
    /// event the job lets run (a Cancel button); outside a job it does
    /// nothing, and each job starts uncancelled.
    /// @par Example
    /// @code
    /// connect(cancelButton, &QPushButton::clicked, zip, &Kiv_Zip::CancelJob);
    /// @endcode
    Q_INVOKABLE void CancelJob();

    /// @name Beyond the basic interface
    /// Hosts that never call these get the control exactly as described
    /// above.
    /// @{

    /// What archiving jobs take from the disk. The defaults are the basic
    /// behaviour; the command-line tool turns each on or off as its user asks.
    struct ZipScanOptions {
        bool IncludeHiddenFiles = false;  ///< names starting with '.'
        bool StoreFolderEntries = false;  ///< one entry per folder: empty folders survive
        bool StoreLinksAsLinks = false;   ///< off: links to files are followed
        bool FollowFolderLinks = false;   ///< recursion enters linked folders (never a loop)
        /// A file that cannot be read is skipped with a warning (JobMessage())
        /// and the archive is still written; ZipComplete() then reports
        /// zipErrFileReadFail. So is one that vanishes or fails while the job
        /// reads it (what was written of a large one is taken back out).
        /// Off: a file that cannot be read fails the whole job. With any
        /// of the three above on, each link or file left out is named in a
        /// warning.
        bool SkipUnreadableFiles = false;
        /// ZipSingleFile() takes a named folder with everything below it.
        bool RecurseNamedFolders = false;
        /// Without recursion, a named folder brings its own entry and the
        /// files directly in it, not its subfolders. Off: only its entry.
        bool NamedFolderFiles = false;
        /// Each job raises ZipEntryTotal() once its files are found, before
        /// the first ZipProgress(). Off: no such signal.
        bool ReportEntryTotal = false;
        /// ZipSingleFile() takes any number of AddFileToZip() names in one
        /// job. Off: 1,024 names or more make it fail before the engine runs
        /// (ZipDirectory()'s 100 patterns stay either way).
        bool AnyNumberOfFiles = false;
        /// '|'-separated patterns matched against an entry's path or bare
        /// name: only matching files are taken (empty: all).
        QString IncludePatterns;
        /// '|'-separated patterns: no matching file or folder is taken
        /// (empty: none).
        QString ExcludePatterns;
    };
    /// Sets what later archiving jobs take from the disk.
    /// @param Options the scan options; the defaults are the basic behaviour
    /// @par Example
    /// @code
    /// Kiv_Zip::ZipScanOptions options;
    /// options.IncludeHiddenFiles = true;
    /// zip->SetZipScanOptions(options);
    /// @endcode
    void SetZipScanOptions(const ZipScanOptions &Options);
    /// @return the scan options in force (defaults until set)
    /// @par Example
    /// @code
    /// Kiv_Zip::ZipScanOptions options = zip->GetZipScanOptions();
    /// options.SkipUnreadableFiles = true;
    /// zip->SetZipScanOptions(options);
    /// @endcode
    ZipScanOptions GetZipScanOptions() const;

    /// Off: ListingZipFile() carries a null FileIcon and no icon is looked
    /// up, for hosts that show none. Off too: the listing does not pause for
    /// pending events after each entry. On by default.
    /// @param Enabled false to list without icons and pauses
    /// @par Example
    /// @code
    /// zip->SetListingIcons(false);  // a host that shows no icons lists faster
    /// @endcode
    Q_INVOKABLE void SetListingIcons(bool Enabled);
    /// @return whether listings look up icons (true by default)
    /// @par Example
    /// @code
    /// if (zip->ListingIcons()) view->setIconSize(QSize(16, 16));
    /// @endcode
    Q_INVOKABLE bool ListingIcons() const;

    /// Off: a listing asks the desktop for each extension's type name and
    /// icon without writing the probe files ("kivTemp" and "ORVUZTEMP" plus
    /// the extension) into the user's private temporary folder first (never
    /// into the control's folder). The desktop's MIME database knows types by file name alone, so
    /// every ListingZipFile() carries the same FileType and FileIcon either
    /// way; without probes a listing also goes on where those folders cannot
    /// be written, instead of ending cut short. On by default.
    /// @param Enabled false to look types and icons up without probe files
    /// @par Example
    /// @code
    /// zip->SetListingProbeFiles(false);  // nothing written while listing
    /// @endcode
    Q_INVOKABLE void SetListingProbeFiles(bool Enabled);
    /// @return whether listings write probe files (true by default)
    /// @par Example
    /// @code
    /// const bool writesProbes = zip->ListingProbeFiles();
    /// @endcode
    Q_INVOKABLE bool ListingProbeFiles() const;

    /// Off: an archiving job is not followed by the listing of the archive
    /// (no ListingZipFile() or listing completion; the entry list stays that
    /// of the last listing), for hosts that do not show it: a job on an
    /// archive of millions of entries then costs the job alone. On by default.
    /// @param Enabled false to archive without the listing that follows
    /// @par Example
    /// @code
    /// zip->SetListAfterZip(false);  // archiving jobs end with ZipComplete()
    /// @endcode
    Q_INVOKABLE void SetListAfterZip(bool Enabled);
    /// @return whether archiving jobs end with a listing (true by default)
    /// @par Example
    /// @code
    /// const bool relists = zip->ListAfterZip();
    /// @endcode
    Q_INVOKABLE bool ListAfterZip() const;

    /// The sizes of entry FileNumberInZip of the last listing in full,
    /// where ListingZipFile()'s 32-bit FileSize and FilePackedSize stop at
    /// 2 GiB.
    /// @param FileNumberInZip the number ListingZipFile() reported
    /// @return the size in bytes; -1 for a number the listing did not report
    /// @par Example
    /// @code
    /// const qint64 size = zip->FileSize64(FileNumberInZip);  // also above 2 GiB
    /// @endcode
    Q_INVOKABLE qint64 FileSize64(int FileNumberInZip) const;
    /// @param FileNumberInZip the number ListingZipFile() reported
    /// @return the packed size in bytes; -1 for a number the listing did not
    ///         report
    /// @par Example
    /// @code
    /// const qint64 packed = zip->FilePackedSize64(FileNumberInZip);
    /// @endcode
    Q_INVOKABLE qint64 FilePackedSize64(int FileNumberInZip) const;
    /// How entry FileNumberInZip of the last listing is stored, which
    /// ListingZipFile() does not say.
    /// @param FileNumberInZip the number ListingZipFile() reported
    /// @return the method's name as the engine gives it ("Stored",
    ///         "Deflated", "Deflate64", "BZip2", "LZMA", "XZ", "Zstd", ...;
    ///         for an AES entry the method under the cipher); empty for a
    ///         number the listing did not report
    /// @par Example
    /// @code
    /// const QString method = zip->FileCompressionMethod(FileNumberInZip);
    /// @endcode
    Q_INVOKABLE QString FileCompressionMethod(int FileNumberInZip) const;
    /// @param FileNumberInZip the number ListingZipFile() reported
    /// @return the CRC-32 the archive records for the entry's content
    ///         (0 for an AES entry that records none); -1 for a number the
    ///         listing did not report
    /// @par Example
    /// @code
    /// const QString crc = QString::number(zip->FileCRC(FileNumberInZip), 16);
    /// @endcode
    Q_INVOKABLE qint64 FileCRC(int FileNumberInZip) const;
    /// When entry FileNumberInZip of the last listing was last changed, to
    /// the second, where ListingZipFile()'s FileDate and FileTime stop at the
    /// minute: the archive's extended timestamp, else its DOS time (local
    /// time, in two-second steps).
    /// @param FileNumberInZip the number ListingZipFile() reported
    /// @return the time (in local time); an invalid QDateTime for a number
    ///         the listing did not report, for DOS fields that are no date,
    ///         and with an engine that gives no entry records
    /// @par Example
    /// @code
    /// const QString when = zip->FileModified(FileNumberInZip).toString(Qt::ISODate);
    /// @endcode
    Q_INVOKABLE QDateTime FileModified(int FileNumberInZip) const;

    /// Checks the archive's entries (all, or the selection made with
    /// AddFileToUnzip() on its listing) without writing anything:
    /// UnzipProgress() per entry, then UnZipComplete().
    /// @param ZipFileName the archive's path
    /// @param TestAllFiles false: only the selected entries
    /// @param Password the password for encrypted entries; empty asks
    /// @return true when every entry checked out
    /// @par Status codes (UnZipComplete)
    /// as UnzipFile().
    /// @par Example
    /// @code
    /// const bool sound = zip->TestZipFile(path);
    /// @endcode
    Q_INVOKABLE bool TestZipFile(const QString &ZipFileName, bool TestAllFiles = true,
                                 const QString &Password = QString());
    /// @}

    /// @name Cipher and name code page
    /// A call made from inside a running job's events changes nothing.
    /// @{

    /// Archiving with a password enciphers with WinZip AES-256 (AE-2)
    /// instead of the traditional cipher. Off by default: the traditional
    /// cipher is read by every tool, AES entries not by unzip 6.0 and the
    /// archive support of some file managers.
    /// @param UseAes true for AES-256, false for the traditional cipher
    /// @par Example
    /// @code
    /// zip->SetUseAesEncryption(true);
    /// zip->ZipSingleFile(archive, QStringLiteral("secret"));
    /// @endcode
    Q_INVOKABLE void SetUseAesEncryption(bool UseAes);
    /// @return true when archiving uses AES-256 (see SetUseAesEncryption())
    /// @par Example
    /// @code
    /// const QString cipher = zip->UseAesEncryption() ? "AES-256" : "traditional";
    /// @endcode
    Q_INVOKABLE bool UseAesEncryption() const;

    /// Archiving writes a split archive, in parts of at most `Bytes` bytes
    /// each, as `zip -s` writes them: NAME.z01, NAME.z02, ... and the last
    /// part NAME.zip, the file the job names (which must end in ".zip"). 0
    /// (the default) writes one archive file. A part holds 65,536 to
    /// 4,294,967,295 bytes; another size makes archiving jobs fail with
    /// zipErrInvalidCommandLine. The parts take their names only once the
    /// whole set is written and reads back; parts of an older set of that
    /// name beyond the new last one are removed. A split archive cannot be
    /// changed: a job that adds to or removes from one fails with
    /// zipErrZipSplitFail and leaves it as it is. 7-Zip reads split
    /// archives, `zip -s 0` joins them, and this control lists and extracts
    /// them from NAME.zip.
    /// @param Bytes the largest part, or 0 for one archive file
    /// @par Example
    /// @code
    /// zip->SetSplitSize(100 * 1024 * 1024);  // parts of 100 MiB for a mail limit
    /// zip->ZipSingleFile(QStringLiteral("/tmp/photos.zip"), {});
    /// @endcode
    Q_INVOKABLE void SetSplitSize(qint64 Bytes);
    /// @return the part size of split archives, 0 for none (see SetSplitSize())
    /// @par Example
    /// @code
    /// const bool split = zip->SplitSize() > 0;
    /// @endcode
    Q_INVOKABLE qint64 SplitSize() const;

    /// The code page of entry names stored without the UTF-8 flag, for
    /// listing, testing and extracting. 0 (the default) reads them as
    /// CP437; a Windows code page number (866, 1251, 932, 936, 949, 950,
    /// 1252, ...) reads them in that one. One this system cannot convert
    /// makes those jobs end with UnZipErrInvalidCommandLine. A change drops
    /// the listing held for a selection.
    /// @par Example
    /// @code
    /// zip->SetNameCodePage(866);  // Cyrillic names from a Windows machine
    /// @endcode
    /// @param CodePage 0 for CP437, or a Windows code page number
    Q_INVOKABLE void SetNameCodePage(int CodePage);
    /// @return the code page set with SetNameCodePage(); 0 for CP437
    /// @par Example
    /// @code
    /// const bool legacy = zip->NameCodePage() != 0;
    /// @endcode
    Q_INVOKABLE int NameCodePage() const;
    /// @}

    /// @name Windows and questions
    /// Beyond the basic interface: a control that never shows a window.
    /// @{

    /// Off: the control never shows a window nor asks its dialog factory
    /// (DialogFactory) anything, for services, scripts and hosts without a
    /// display. A listing of a missing archive ends with ListingComplete()
    /// carrying UnZipErrFileNotFound instead of the message box; a password
    /// question takes the call's password or, without one, ends the entry
    /// with UnZipErrBadPassword; an overwrite question takes the call's
    /// choice (ForceOverwrite replaces, else the file is kept). On by
    /// default.
    /// @param Enabled false to never show a window
    /// @par Example
    /// @code
    /// zip->SetInteractive(false);  // a service: no one at the screen
    /// @endcode
    Q_INVOKABLE void SetInteractive(bool Enabled);
    /// @return whether the control may show windows (true by default)
    /// @par Example
    /// @code
    /// if (!zip->Interactive()) passwordEdit->setFocus();
    /// @endcode
    Q_INVOKABLE bool Interactive() const;
    /// @}

    /// @name Property setters under Qt's naming
    /// Code that uic generates from a form sets a property NAME through
    /// `setNAME()`; each of these is the `Set` method of the same name.
    /// @{

    /// @param Enabled as SetListingIcons()
    void setListingIcons(bool Enabled) { SetListingIcons(Enabled); }
    /// @param Enabled as SetListingProbeFiles()
    void setListingProbeFiles(bool Enabled) { SetListingProbeFiles(Enabled); }
    /// @param Enabled as SetListAfterZip()
    void setListAfterZip(bool Enabled) { SetListAfterZip(Enabled); }
    /// @param UseAes as SetUseAesEncryption()
    void setUseAesEncryption(bool UseAes) { SetUseAesEncryption(UseAes); }
    /// @param Bytes as SetSplitSize()
    void setSplitSize(qint64 Bytes) { SetSplitSize(Bytes); }
    /// @param CodePage as SetNameCodePage()
    void setNameCodePage(int CodePage) { SetNameCodePage(CodePage); }
    /// @param Enabled as SetInteractive()
    void setInteractive(bool Enabled) { SetInteractive(Enabled); }
    /// @}

    /// The member name of an unzip status code.
    /// @param code a kiv_UnzipErrorCodes value
    /// @return the name (82 gives "UnZipErrBadPassword"); empty for a value
    ///         that is no member
    /// @par Example
    /// @code
    /// qDebug() << Kiv_Zip::UnzipStatusText(82);  // "UnZipErrBadPassword"
    /// @endcode
    static QString UnzipStatusText(int code);
    /// The member name of a zip status code.
    /// @param code a kiv_ZipErrorCodes value
    /// @return the name (0 gives "zipErrNone"); empty for a value that is no
    ///         member
    /// @par Example
    /// @code
    /// qDebug() << Kiv_Zip::ZipStatusText(12);  // "zipErrNothingToDo"
    /// @endcode
    static QString ZipStatusText(int code);

    /// @return the fixed face size, 35 x 35 pixels
    QSize sizeHint() const override;
    /// @return the same fixed size: the control never shrinks
    QSize minimumSizeHint() const override;

  signals:
    /// One entry of a listing (OpenZipFile(), and after every zip job).
    /// @param FileName the entry's name without its folder
    /// @param Encrypted true for an encrypted entry
    /// @param FileSize the uncompressed size in bytes
    /// @param FileDate the entry's date (OLE date, time of day removed)
    /// @param FileTime the time of day to the minute, on day zero; what the
    ///        handler writes into it is discarded
    /// @param FilePackedSize the compressed size in bytes
    /// @param PackedPercent space saved: 100 - packed / size x 100, rounded
    ///        half to even
    /// @param FileDirectory the entry's folder, empty at the top
    /// @param FileType the desktop's type name for the file's kind
    /// @param FileNumberInZip the entry's number, from 1, for AddFileToUnzip()
    /// @param FileIcon the desktop's 16 x 16 icon for the file's kind
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::ListingZipFile, this,
    ///         [this](const QString &name, bool, int size, double, double &, int, short,
    ///                const QString &folder, const QString &type, int number, const QPixmap &) {
    ///             addRow(folder, name, size, type, number);
    ///         });
    /// @endcode
    void ListingZipFile(const QString &FileName, bool Encrypted, int FileSize, double FileDate,
                        double &FileTime, int FilePackedSize, short PackedPercent,
                        const QString &FileDirectory, const QString &FileType, int FileNumberInZip,
                        const QPixmap &FileIcon);
    /// One engine message of an extraction (a file written, a problem as
    /// "error: ENTRY: REASON"); pending events run after it.
    /// @param FileCount the message's number in this job, from 1
    /// @param Percent FileCount as a share of the entries to extract (not
    ///        capped at 100)
    /// @param StatusMessage the message on one line
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::UnzipProgress, this,
    ///         [this](int, short percent, const QString &line) {
    ///             bar->setValue(qMin<int>(percent, 100));
    ///             statusBar()->showMessage(line);
    ///         });
    /// @endcode
    void UnzipProgress(int FileCount, short Percent, const QString &StatusMessage);
    /// One engine message of a zip job; pending events run after it.
    /// @param FileCount the message's number in this job, from 1
    /// @param Percent progress of a ZipSingleFile() job; 0 for ZipDirectory()
    /// @param StatusMessage the message on one line
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::ZipProgress, this,
    ///         [this](int, short, const QString &line) { statusBar()->showMessage(line); });
    /// @endcode
    void ZipProgress(int FileCount, short Percent, const QString &StatusMessage);
    /// The end of an extraction.
    /// @param StatusCode the engine's status (see kiv_UnzipErrorCodes)
    /// @param StatusMessage UnzipStatusText() of StatusCode
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::UnZipComplete, this,
    ///         [this](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &name) {
    ///             if (code != Kiv_Zip::UnZipErrNone) showProblem(name);
    ///         });
    /// @endcode
    void UnZipComplete(Kiv_Zip::kiv_UnzipErrorCodes StatusCode, const QString &StatusMessage);
    /// The end of a zip job, before the listing of the archive.
    /// @param StatusCode the engine's status (see kiv_ZipErrorCodes)
    /// @param StatusMessage ZipStatusText() of StatusCode
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::ZipComplete, this,
    ///         [this](Kiv_Zip::kiv_ZipErrorCodes code, const QString &name) {
    ///             if (code != Kiv_Zip::zipErrNone) showProblem(name);
    ///         });
    /// @endcode
    void ZipComplete(Kiv_Zip::kiv_ZipErrorCodes StatusCode, const QString &StatusMessage);
    /// The end of a listing, after its last ListingZipFile().
    /// @param StatusCode the status of the directory read
    /// @param StatusMessage UnzipStatusText() of StatusCode
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::ListingComplete, this,
    ///         [this](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) {
    ///             view->setEnabled(code == Kiv_Zip::UnZipErrNone);
    ///         });
    /// @endcode
    void ListingComplete(Kiv_Zip::kiv_UnzipErrorCodes StatusCode, const QString &StatusMessage);
    /// Beyond the basic events: each message line of a running job exactly
    /// as the engine wrote it (names as they are, warnings and errors
    /// included), before the progress signal it may give.
    /// @param Message the line, without its line end
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::JobMessage, this, [this](const QString &line) {
    ///     if (line.startsWith(QStringLiteral("error: "))) problems->addItem(line);
    /// });
    /// @endcode
    void JobMessage(const QString &Message);
    /// Beyond the basic events, with ZipScanOptions::ReportEntryTotal: how
    /// many entries the zip job will add, replace or delete, once its files
    /// are found and before the first of them. Each gets a JobMessage() line
    /// ("adding: NAME", ...); a file that turns out unreadable gets a warning
    /// instead, so fewer may follow. ZipProgress() stays as it is.
    /// @param Entries the number of entries planned
    /// @par Example
    /// @code
    /// connect(zip, &Kiv_Zip::ZipEntryTotal, bar, &QProgressBar::setMaximum);
    /// @endcode
    void ZipEntryTotal(int Entries);

  protected:
    /// Holds back a deleteLater() that arrives while a method runs.
    /// @param event the event to handle
    /// @return true when the event was handled
    bool event(QEvent *event) override;
    /// Paints the emblem.
    /// @param event the paint request
    void paintEvent(QPaintEvent *event) override;
    /// Keeps the fixed size whatever the container asks.
    /// @param event the resize that happened
    void resizeEvent(QResizeEvent *event) override;

  private:
    friend class Kiv_ZipPrivate;
    // Shared so that a method in progress keeps it alive when the host
    // destroys the control from inside an event (see control/kiv_zip_p.h).
    std::shared_ptr<Kiv_ZipPrivate> d;
};
