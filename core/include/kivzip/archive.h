#pragma once
/// @file
/// KivZip::Archive: reading ZIP archives from Qt code, over the unzip
/// engine's extension interface. Links Qt6::Core only: no widget, no
/// display, no dialog; usable from a QCoreApplication and from any thread.
///
/// Threads:
///   - Any thread may own an Archive (it is a QObject of that thread); its
///     methods are called on that thread. Archives on different threads
///     work at the same time.
///   - Jobs (extract(), test()) run on worker threads of their own, never on
///     the caller's; their signals reach receivers through the receivers'
///     event loops. Job::cancel() may be called from any thread.
///   - The device openEntry() returns is used on one thread at a time; it
///     decodes on a worker thread of its own.
///
/// Errors: every failure has a KivZip::Error value and a text that names
/// the file or entry and the reason; problems of single entries arrive as
/// KivZip::Problem records. Nothing is ever asked through a dialog: a job
/// asks through signals (Job::passwordNeeded(), Job::fileExists()) and a
/// question nobody is connected to gets its safe answer (no password, keep
/// the existing file). Whether anyone is connected is decided when the
/// question reaches the job's thread (its event loop, or waitForFinished()),
/// so receivers connected right after the job was made are asked.
///
/// @code
/// KivZip::Archive archive(QStringLiteral("/tmp/photos.zip"));
/// if (!archive.open())
///     qFatal("%s", qPrintable(archive.errorString()));
/// for (const KivZip::Entry &entry : archive.entries())
///     qInfo() << entry.path << entry.size << entry.modified;
/// @endcode
#include <QDate>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "kivzip/core_export.h"

class QIODevice;

/// The core library's namespace.
namespace KivZip {

/// How an entry's data is enciphered.
enum class Encryption {
    None,         ///< not encrypted
    Traditional,  ///< the format's traditional cipher (weak; for old archives)
    Aes128,       ///< WinZip AES with a 128-bit key
    Aes192,       ///< WinZip AES with a 192-bit key
    Aes256,       ///< WinZip AES with a 256-bit key
    Unsupported,  ///< a cipher this library cannot open (a certificate's key, an encrypted
                  ///< directory, a method it lacks)
    Strong        ///< PKWARE strong encryption with a password (AES or 3DES), read, not
                  ///< written
};

/// Why something failed; None when it did not. The texts are those of
/// errorText().
enum class Error {
    None,               ///< no error
    Cancelled,          ///< the job was cancelled
    EngineUnavailable,  ///< the unzip engine could not be loaded or lacks its extension
    NotOpen,            ///< the archive has not been opened (or failed to open)
    FileNotFound,       ///< the archive file does not exist or cannot be opened
    NotSeekable,        ///< asked of a stream what a stream cannot give: a second pass, an
                        ///< entry it has passed, two readers at once
    ReadFailed,         ///< the archive could not be read (a device or disk error)
    NotAnArchive,       ///< not a ZIP archive, or its directory is damaged
    Truncated,          ///< the archive ends early
    EntryNotFound,      ///< no entry has the path asked for
    UnsupportedMethod,  ///< an entry uses a method or cipher this library lacks
    WrongPassword,      ///< no password given, or the one given does not fit
    BadData,            ///< an entry's data is damaged (CRC, AES code, compressed data)
    WriteFailed,        ///< a file could not be created or written
    DiskFull,           ///< the disk is full
    FileExists,         ///< a file of that name exists and was kept
    UnsafePath,         ///< an entry's path was unsafe and was changed
    OutOfMemory,        ///< out of memory
    InvalidArgument     ///< an argument is not valid (an unknown code page, an empty folder)
};

/// The text of an error value, such as "wrong password".
/// @param error the value
/// @return a short English text
/// @code
/// qWarning() << KivZip::errorText(KivZip::Error::DiskFull);  // "the disk is full"
/// @endcode
KIVZIP_CORE_EXPORT QString errorText(Error error);

/// One entry of an archive, as its central directory describes it.
/// @code
/// for (const KivZip::Entry &e : archive.entries())
///     if (!e.isDir)
///         qInfo() << e.path << e.size << e.method << e.modified.toString(Qt::ISODate);
/// @endcode
struct KIVZIP_CORE_EXPORT Entry {
    QString path;            ///< the whole stored path, '/'-separated ("docs/a.txt", "docs/")
    qint64 size = 0;         ///< the content's size in bytes
    qint64 packedSize = 0;   ///< the stored data's size in bytes (cipher overhead included)
    QDateTime modified;      ///< modification time: UTC where the archive stores it so (to the
                             ///< second, or to the millisecond with NTFS times), else the local
                             ///< time of the DOS fields (to two seconds) with the local zone's
                             ///< offset of that time
    quint32 crc32 = 0;       ///< the CRC-32 recorded (0 for AES entries of version 2)
    QString method;          ///< the compression method's name ("Deflated", "Stored", ...)
    int methodId = 0;        ///< the method's number (8 deflate, 0 stored, 12 bzip2, ...)
    bool encrypted = false;  ///< the data is enciphered
    Encryption encryption = Encryption::None;  ///< how it is enciphered
    bool isDir = false;                        ///< a folder entry
    bool isSymLink = false;                    ///< a symbolic link
    QString linkTarget;  ///< a symbolic link's target (empty when it cannot be read)
    QFileDevice::Permissions permissions;  ///< the stored Unix permissions (empty when none)
    QString comment;                       ///< the entry's comment
    qint64 index = -1;                     ///< the entry's position in the directory
};

/// One problem of a job or an entry: what went wrong where, and why.
/// @code
/// connect(job, &KivZip::Job::problem, [](const KivZip::Problem &p) {
///     qWarning() << p.entry << p.reason;
/// });
/// @endcode
struct KIVZIP_CORE_EXPORT Problem {
    /// How bad it is.
    enum class Kind {
        Warning,  ///< the job went on (a file kept, a path changed)
        Error     ///< the entry (or the job) failed
    };
    Kind kind = Kind::Error;    ///< how bad
    Error error = Error::None;  ///< the cause
    QString entry;              ///< the entry's path; empty for the archive itself
    QString reason;             ///< what happened, for people ("CRC error", "disk full")
    int systemError = 0;        ///< the system's errno value behind it, 0 for none
};

/// How extract() treats an existing file of an entry's name.
enum class Overwrite {
    Ask,     ///< emit Job::fileExists() and wait for the answer (keep it when no one is connected)
    Always,  ///< replace it
    Never,   ///< keep it (a Problem of kind Warning says so)
    Newer    ///< replace it only when the entry is newer
};

/// The answer to Job::fileExists().
enum class FileExistsAnswer {
    Overwrite,     ///< replace this file
    Skip,          ///< keep this file
    OverwriteAll,  ///< replace this and every later one
    SkipAll,       ///< keep this and every later one
    /// keep this file and write the entry beside it under a new name: the one
    /// given to Job::answerRename(), or (given to Job::answerFileExists()) the
    /// first free one of "name (2).ext", "name (3).ext", ...
    Rename
};

/// Options of Archive::extract().
/// @code
/// KivZip::ExtractOptions options;
/// options.overwrite = KivZip::Overwrite::Always;
/// archive.extract({}, QStringLiteral("/tmp/out"), options);
/// @endcode
struct KIVZIP_CORE_EXPORT ExtractOptions {
    Overwrite overwrite = Overwrite::Ask;  ///< what happens to existing files
    bool flat = false;                     ///< leave out the stored folders (names only)
    /// leading path components left out of each entry's target ("a/b/c.txt"
    /// with 1 goes to "b/c.txt"); entries with no more components than that
    /// are not extracted
    int stripComponents = 0;
};

/// Which files Archive::add() takes.
enum class AddMode {
    Add,     ///< every file found; an entry of the same path is replaced
    Update,  ///< new files, and files newer than the entry of their path
    Freshen  ///< only files newer than an entry of their path; nothing is added
};

/// A compression method the writer has (Archive::writableMethods()).
struct KIVZIP_CORE_EXPORT WritableMethod {
    int id = 0;    ///< the method's number in the format (AddOptions::methodId)
    QString name;  ///< its usual name, untranslated: "Deflate", "Store", "BZip2", ...
};

/// Options of Archive::add().
/// @code
/// KivZip::AddOptions options;
/// options.baseDir = QStringLiteral("/home/me/project");
/// options.password = QStringLiteral("secret");
/// options.encryption = KivZip::Encryption::Aes256;
/// archive.add({QStringLiteral("docs"), QStringLiteral("notes.txt")}, options);
/// options.folder = QStringLiteral("backup/2027");  // stored as backup/2027/notes.txt
/// archive.add({QStringLiteral("notes.txt")}, options);
/// @endcode
struct KIVZIP_CORE_EXPORT AddOptions {
    QString baseDir;  ///< the folder relative paths start from, required for them (the
                      ///< current folder is never used); absolute paths inside it are
                      ///< stored relative to it
    /// level 1 (fast) to 9 (small), mapped per method: deflate's levels;
    /// bzip2's block size of level x 100 kB; LZMA's and xz's presets 1 to 9;
    /// Zstandard's levels 1, 2, 3, 3, 3, 3, 9, 15, 19
    int level = 6;
    /// the method of the new entries, each stored where it does not shrink:
    /// 8 deflated (the default), 0 stored, 12 bzip2, 14 LZMA (with its end
    /// marker), 93 Zstandard (one frame with its content size, as WinZip
    /// writes it), 95 xz; writableMethods() lists them. Readers need
    /// version 4.6 (bzip2) or 6.3 (the others) of the format.
    int methodId = 8;
    QString password;  ///< the password of the new entries
    /// the cipher of the new entries: Traditional or Aes128/192/256; None with a
    /// password means Aes256
    Encryption encryption = Encryption::None;
    bool recursive = true;        ///< a folder comes with everything below it
    bool includeHidden = true;    ///< names starting with '.' are taken
    bool storeLinks = false;      ///< symbolic links are stored as links, not followed
    bool skipUnreadable = false;  ///< a missing or unreadable file is a warning Problem and
                                  ///< the rest is written (the job ends with ReadFailed)
                                  ///< instead of failing the job
    QStringList include;          ///< patterns: only files whose path or name matches one are added
    QStringList exclude;  ///< patterns: files and folders whose path or name matches one are
                          ///< left out
    /// 0: one archive file. Else the archive is written split into parts of at
    /// most this many bytes (65536 or more), as `zip -s` writes them: NAME.z01,
    /// NAME.z02, ... and NAME.zip, the file the archive names (it must end in
    /// ".zip" and be a file, not a device). A split archive cannot be changed
    /// afterwards: adding to, removing from or renaming in one fails with
    /// InvalidArgument and leaves it as it is.
    qint64 splitSize = 0;
    /// the folder inside the archive the new entries go under: with "docs/2027",
    /// "a.txt" is stored as "docs/2027/a.txt"; empty: the top. A ".." in it fails
    /// the job with Error::InvalidArgument.
    QString folder;
    /// which files are taken: all (Add, the default), new and newer ones
    /// (Update, as `zip -u`), or only newer ones of entries there are
    /// (Freshen, as `zip -f`)
    AddMode mode = AddMode::Add;
    /// entries that none of the files found would take (by path) are
    /// removed in the same job, as `zip -FS` does: with Update the archive
    /// then mirrors `paths`. Atomic as every job: the old archive stays
    /// whole until the new one is complete and reads back.
    bool sync = false;
};

/// One engine of the core, as its own version record describes it
/// (engines()).
struct KIVZIP_CORE_EXPORT EngineInfo {
    QString name;               ///< its file's name ("kivunzip.dll", "kivzip.dll")
    QString path;               ///< the file it is loaded from
    bool loaded = false;        ///< it loaded, with the extension interface the core needs
    QString error;              ///< why it did not load (the folder and the reason)
    bool versionKnown = false;  ///< it has a version record (an old engine may lack one)
    int major = 0;              ///< its version
    int minor = 0;              ///< its version
    int patch = 0;              ///< its version
    QString beta;               ///< its beta level; empty for a release
    QDate released;             ///< its release date; invalid when it gives none
};

/// The unzip engine and the zip engine, in that order, loaded as jobs load
/// them (written to the system folder first where the library carries
/// them). A host's "--version" or "About" reads them here.
/// @return the two engines
/// @code
/// for (const KivZip::EngineInfo &e : KivZip::engines())
///     qInfo() << e.name << (e.loaded ? QStringLiteral("%1.%2.%3").arg(e.major).arg(e.minor)
///                                         .arg(e.patch) : e.error);
/// @endcode
KIVZIP_CORE_EXPORT QList<EngineInfo> engines();

class Archive;

/// One job on an archive, running on a worker thread of its own. Made by
/// Archive::extract() and Archive::test(), owned by the archive (deleted
/// with it; deleteLater() it to free it earlier). It starts at once; its
/// signals reach receivers through their event loops. Receivers connected
/// right after the job is made are always heard: before its first question
/// (or entryDone()) the job waits until the thread that made it is back in
/// its event loop or calls isFinished() or waitForFinished(); a question
/// without a receiver then gets its default answer.
/// @code
/// KivZip::Job *job = archive.extract({QStringLiteral("docs/a.txt")}, QStringLiteral("/tmp/out"));
/// connect(job, &KivZip::Job::progress, bar, [bar](qint64 done, qint64 total) {
///     bar->setValue(total ? int(done * 100 / total) : 100);
/// });
/// connect(job, &KivZip::Job::finished, [job] {
///     if (job->error() != KivZip::Error::None)
///         qWarning() << job->errorString();
/// });
/// @endcode
class KIVZIP_CORE_EXPORT Job : public QObject {
    Q_OBJECT
  public:
    /// The work a job does on its worker thread (for the library's own
    /// jobs: see core/README.md).
    class Work;

    /// Cancels the job if it is still running and waits for it.
    ~Job() override;

    /// True once the job has ended (finished() is on its way or delivered).
    /// @return whether the job has ended
    /// @code
    /// if (job->isFinished()) job->deleteLater();
    /// @endcode
    bool isFinished() const;

    /// Blocks until the job ends or `msecs` milliseconds passed (-1: no
    /// limit). Questions the job asks meanwhile are delivered to receivers
    /// of this thread, so a connected handler can still answer them. When
    /// it returns true, finished() has been posted: the next event loop
    /// turn (or QCoreApplication::sendPostedEvents()) delivers it.
    /// @param msecs the longest wait, -1 for none
    /// @return true when the job has ended
    /// @code
    /// KivZip::Job *job = archive.test();
    /// job->waitForFinished();
    /// @endcode
    bool waitForFinished(int msecs = -1);

    /// The job's outcome: None, Cancelled, or the cause of the first
    /// failure. Meaningful once the job has ended.
    /// @return the outcome
    /// @code
    /// if (job->error() == KivZip::Error::WrongPassword) askAgain();
    /// @endcode
    Error error() const;

    /// The outcome for people: empty on success, else the failure with the
    /// file or entry it concerns.
    /// @return the text
    /// @code
    /// qWarning() << job->errorString();
    /// @endcode
    QString errorString() const;

    /// Every problem reported so far (also given by problem()).
    /// @return the problems, in order
    /// @code
    /// for (const KivZip::Problem &p : job->problems()) qWarning() << p.entry << p.reason;
    /// @endcode
    QList<Problem> problems() const;

  public Q_SLOTS:
    /// Ends the job as soon as it can (within a second, also inside a large
    /// entry); a file being written is removed. Callable from any thread.
    /// @code
    /// connect(cancelButton, &QPushButton::clicked, job, &KivZip::Job::cancel);
    /// @endcode
    void cancel();

    /// Answers passwordNeeded(): the password to try.
    /// @param password the password
    /// @code
    /// connect(job, &KivZip::Job::passwordNeeded, [job](const QString &) {
    ///     job->answerPassword(QStringLiteral("secret"));
    /// });
    /// @endcode
    void answerPassword(const QString &password);

    /// Answers passwordNeeded(): there is none; the entry is skipped
    /// (Error::WrongPassword).
    /// @code
    /// connect(job, &KivZip::Job::passwordNeeded, job, &KivZip::Job::skipPassword);
    /// @endcode
    void skipPassword();

    /// Answers fileExists().
    /// @param answer what to do with the existing file
    /// @code
    /// connect(job, &KivZip::Job::fileExists, [job](const QString &) {
    ///     job->answerFileExists(KivZip::FileExistsAnswer::OverwriteAll);
    /// });
    /// @endcode
    void answerFileExists(KivZip::FileExistsAnswer answer);

    /// Answers fileExists(): keep the existing file and write the entry
    /// beside it, in the same folder, as `newName` (a file name, no '/').
    /// When that name is taken too, fileExists() asks again with its path; a
    /// name that is no file name ("", "..", one with '/') skips the entry
    /// with a Problem of Error::InvalidArgument.
    /// @param newName the new file name
    /// @code
    /// connect(job, &KivZip::Job::fileExists, [job](const QString &path) {
    ///     const QFileInfo existing(path);
    ///     job->answerRename(existing.completeBaseName() + QStringLiteral(" (copy).") +
    ///                       existing.suffix());
    /// });
    /// @endcode
    void answerRename(const QString &newName);

  Q_SIGNALS:
    /// Bytes of content done so far out of `total`, also within one large
    /// entry; at most about ten a second, and once at the end.
    /// @param done bytes decoded so far
    /// @param total bytes the job decodes in all
    /// @param entry the entry being worked on
    void progress(qint64 done, qint64 total, const QString &entry);

    /// Something went wrong with an entry or the archive (the job may go on).
    /// @param problem what, where, why
    void problem(const KivZip::Problem &problem);

    /// An encrypted entry needs a password (the archive's password did not
    /// fit, or none was set). The job waits for answerPassword() or
    /// skipPassword(); when no receiver is connected as the question
    /// arrives it skips.
    /// @param entry the entry's path
    void passwordNeeded(const QString &entry);

    /// A file of an entry's name exists and ExtractOptions::overwrite is
    /// Ask. The job waits for answerFileExists() or answerRename(); when no
    /// receiver is connected it keeps the file.
    /// @param path the existing file's full path
    void fileExists(const QString &path);

    /// An entry was extracted or tested whole (not a folder, nor one skipped
    /// or failed); in archive order. Emitted only while a receiver is
    /// connected, so a job of millions of entries costs nothing for it
    /// otherwise.
    /// @param entry the entry's path, as it was written (unsafe parts removed)
    void entryDone(const QString &entry);

    /// The job has ended; error() says how.
    void finished();

  private:
    friend class Archive;
    class Private;
    Job(std::unique_ptr<Work> work, QObject *parent);
    void start();
    std::unique_ptr<Private> d;
};

/// An archive to read: list its entries, read one entry as a device,
/// extract or test entries with jobs.
/// @code
/// KivZip::Archive archive(QStringLiteral("/tmp/a.zip"));
/// if (archive.open()) {
///     KivZip::Job *job = archive.extract({QStringLiteral("docs/a.txt")},
///     QStringLiteral("/tmp/out")); job->waitForFinished();
/// }
/// @endcode
class KIVZIP_CORE_EXPORT Archive : public QObject {
    Q_OBJECT
  public:
    /// An archive file. Nothing is read before open().
    /// @param path the archive's path
    /// @param parent the QObject parent
    /// @code
    /// KivZip::Archive archive(QStringLiteral("/tmp/a.zip"));
    /// @endcode
    explicit Archive(const QString &path, QObject *parent = nullptr);

    /// An archive on a device, open for reading; it must outlive the
    /// archive and the devices openEntry() returns, and is not used by
    /// anyone else meanwhile (jobs read it from their threads, one read at a
    /// time). A QFile is read through its descriptor, any other seekable
    /// device through seek and read.
    ///
    /// A device that cannot seek (a pipe, standard input, a QProcess, any
    /// sequential device) is read as streaming readers read: its local
    /// headers in order, once, as the bytes arrive; nothing is kept on disk.
    /// open() reads up to the first entry. Then, one pass:
    ///   - extract() and test() walk the rest of the stream, taking the
    ///     entries of `paths` as they come (a path the stream does not hold
    ///     is a Problem with Error::EntryNotFound at the end);
    ///   - entries() and entry() walk the rest of it (blocking) unless a job
    ///     has, and give every entry; during a job, those met so far;
    ///   - openEntry() gives entries in stream order: the device of the next
    ///     entry of that path, whose entries before it are passed by; read
    ///     each to its end before opening the next (closing one early ends
    ///     the stream); its content counts only once the device reached its
    ///     end without an error (the checks come at the entry's end);
    ///   - what the stream has passed cannot be read again: a job or
    ///     openEntry() after the end fails with Error::NotSeekable.
    /// A stream carries no central directory for the reader: comment() is
    /// empty, and entries have no comments, Unix permissions or links
    /// (symbolic links come out as files holding their target); sizes and
    /// CRCs come from the headers or data descriptors (as zip writes to a
    /// pipe). A job's progress has a total of 0 (not known). A job reading
    /// a stream that stalls still cancels within a second.
    /// @param device the device
    /// @param parent the QObject parent
    /// @code
    /// QBuffer buffer(&bytes);
    /// buffer.open(QIODevice::ReadOnly);
    /// KivZip::Archive archive(&buffer);
    ///
    /// QFile in;                                   // a pipe: read once, in order
    /// in.open(stdin, QIODevice::ReadOnly);
    /// KivZip::Archive streamed(&in);
    /// if (streamed.open())
    ///     streamed.extract({}, QStringLiteral("/tmp/out"))->waitForFinished();
    /// @endcode
    explicit Archive(QIODevice *device, QObject *parent = nullptr);

    /// Cancels and waits for the archive's jobs.
    ~Archive() override;

    /// The methods add() writes (AddOptions::methodId), the default
    /// (deflate) first; only deflate and store when the zip engine cannot
    /// be loaded or is older than the methods beyond them.
    /// @return the methods, each with its number and usual name
    /// @code
    /// for (const KivZip::WritableMethod &m : KivZip::Archive::writableMethods())
    ///     combo->addItem(m.name, m.id);
    /// @endcode
    static QList<WritableMethod> writableMethods();

    /// The password tried first for encrypted entries (by openEntry() and
    /// every job); a job asks through Job::passwordNeeded() when it does not
    /// fit.
    /// @param password the password
    /// @code
    /// archive.setPassword(QStringLiteral("secret"));
    /// @endcode
    void setPassword(const QString &password);

    /// The code page of entry names stored without the UTF-8 flag: 0 or
    /// 437 for the format's own (CP437), else a Windows code page number
    /// such as 866 or 932. Takes effect at the next open().
    /// @param codePage the code page number
    /// @code
    /// archive.setNameCodePage(866);  // Cyrillic names from old Windows tools
    /// @endcode
    void setNameCodePage(int codePage);

    /// Reads the archive's directory.
    /// @return true on success; else error() and errorString() say why
    /// @code
    /// if (!archive.open()) qWarning() << archive.errorString();
    /// @endcode
    bool open();

    /// open() on a worker thread, for a GUI host: returns at once, and
    /// opened() comes through this thread's event loop when the directory
    /// is read (a stream: its first entry). Until then the archive is not
    /// open (isOpen() is false, entries() empty, jobs fail with
    /// Error::NotOpen); do not call open() or openAsync() again meanwhile
    /// (a second call waits for the first). Deleting the archive waits for
    /// the worker and drops its outcome.
    /// @code
    /// auto *archive = new KivZip::Archive(path, window);
    /// connect(archive, &KivZip::Archive::opened, window, [=](bool ok) {
    ///     if (!ok) return showError(archive->errorString());
    ///     model->setEntries(archive->entries());
    /// });
    /// archive->openAsync();  // the window keeps painting
    /// @endcode
    void openAsync();

    /// True while openAsync() works and opened() has not been delivered.
    /// @return whether an asynchronous open is under way
    /// @code
    /// if (!archive.isOpening()) archive.openAsync();
    /// @endcode
    bool isOpening() const;

    /// True after a successful open().
    /// @return whether the archive is open
    /// @code
    /// if (!archive.isOpen()) archive.open();
    /// @endcode
    bool isOpen() const;

    /// True after open() of a device that cannot seek: the archive is read
    /// as a stream, once, in order (see Archive(QIODevice *)).
    /// @return whether the archive is a stream
    /// @code
    /// if (archive.isStream()) archive.extract({}, dir);  // one pass, no listing first
    /// @endcode
    bool isStream() const;

    /// Every entry, in directory order (empty before open()); on a stream,
    /// in stream order, walking the rest of it first (see Archive(QIODevice *)).
    /// @return the entries
    /// @code
    /// for (const KivZip::Entry &e : archive.entries()) qInfo() << e.path;
    /// @endcode
    QList<Entry> entries() const;

    /// The entry of that path; an Entry with index -1 when there is none.
    /// @param path the stored path
    /// @return the entry
    /// @code
    /// if (archive.entry(QStringLiteral("a.txt")).index < 0) qWarning() << "missing";
    /// @endcode
    Entry entry(const QString &path) const;

    /// What open() met in an archive it read all the same: an archive whose
    /// directory is missing or cut (a download cut short) is read by its
    /// local headers, with a Warning saying so and an Error for each entry
    /// that is not whole (those are not listed). Empty for a sound archive.
    /// @return the problems of the last open()
    /// @code
    /// archive.open();
    /// for (const KivZip::Problem &p : archive.problems()) qWarning() << p.entry << p.reason;
    /// @endcode
    QList<Problem> problems() const;

    /// The archive's comment (empty for none).
    /// @return the comment
    /// @code
    /// qInfo() << archive.comment();
    /// @endcode
    QString comment() const;

    /// The last error of open() or openEntry(); None after a success.
    /// @return the error
    /// @code
    /// if (archive.error() == KivZip::Error::FileNotFound) qWarning() << "no such file";
    /// @endcode
    Error error() const;

    /// The last error for people, naming the file or entry.
    /// @return the text
    /// @code
    /// qWarning() << archive.errorString();
    /// @endcode
    QString errorString() const;

    /// The decoded content of one entry as a sequential read-only device;
    /// null (with error()) when the archive is not open or has no such
    /// entry. Reads block until data is decoded. The CRC (or AES code) is
    /// checked at the end: when wrong, the last read fails (-1) and the
    /// device's errorString() says so. May outlive the archive.
    /// @param path the entry's stored path
    /// @return the device, open for reading
    /// @code
    /// std::unique_ptr<QIODevice> in = archive.openEntry(QStringLiteral("a.txt"));
    /// QByteArray all = in ? in->readAll() : QByteArray();
    /// @endcode
    std::unique_ptr<QIODevice> openEntry(const QString &path);

    /// Extracts exactly the entries of `paths` (a folder's path takes the
    /// folder entry alone), or every entry for an empty list, below `dir`
    /// (created when missing). Paths that are not in the archive make the
    /// job fail at once with Error::EntryNotFound, extracting nothing.
    /// Files get their stored modes (under the umask, without setuid,
    /// setgid and sticky) and times; folder entries too, once the files in
    /// them are written. A link is made as stored unless its target would
    /// lead out of `dir`: then a Warning names it and it is written as a
    /// small file holding its target.
    /// @param paths stored paths, as Entry::path gives them
    /// @param dir the folder to extract to; never the current folder
    /// @param options what to do with existing files, folders or not
    /// @return the running job, owned by the archive
    /// @code
    /// archive.extract({QStringLiteral("docs/a.txt"), QStringLiteral("b.txt")},
    /// QStringLiteral("/tmp/out"))
    ///     ->waitForFinished();
    /// @endcode
    Job *extract(const QStringList &paths, const QString &dir, const ExtractOptions &options = {});

    /// Decodes and checks exactly the entries of `paths`, or every entry
    /// for an empty list; each damaged entry is a Problem.
    /// @param paths stored paths
    /// @return the running job, owned by the archive
    /// @code
    /// KivZip::Job *job = archive.test();
    /// job->waitForFinished();
    /// bool intact = job->error() == KivZip::Error::None;
    /// @endcode
    Job *test(const QStringList &paths = {});

    /// Adds files and folders to the archive file, or creates it; an entry
    /// of the same path is replaced. On an Archive made on a writable device
    /// a new archive is written to it, in order (it need not seek: entries
    /// whose sizes are known only afterwards get data descriptors); the
    /// device is used by the job's thread until the job ends. The archive
    /// is locked while the job runs and replaced only when complete: a
    /// failed or cancelled job leaves it as it was. An open archive is read
    /// again when the job succeeds, as its finished() is delivered (before
    /// the receivers connected to it).
    /// @param paths files and folders, relative to AddOptions::baseDir or absolute
    /// @param options level, method, password, cipher, what to take
    /// @return the running job, owned by the archive
    /// @code
    /// KivZip::AddOptions options;
    /// options.baseDir = QDir::homePath();
    /// options.encryption = KivZip::Encryption::Aes256;
    /// options.password = QStringLiteral("secret");
    /// archive.add({QStringLiteral("Documents")}, options)->waitForFinished();
    /// @endcode
    Job *add(const QStringList &paths, const AddOptions &options = {});

    /// Removes the entries of `paths` from the archive file: stored paths,
    /// a folder's path (with or without its '/') taking what is under it.
    /// Paths that match nothing are Problems of kind Warning; when none
    /// matches the job fails with Error::EntryNotFound.
    /// @param paths stored paths
    /// @return the running job, owned by the archive
    /// @code
    /// archive.remove({QStringLiteral("old/"), QStringLiteral("notes.txt")});
    /// @endcode
    Job *remove(const QStringList &paths);

    /// Renames an entry, or a folder with everything under it. A new path
    /// that is taken, empty, absolute or with a "." or ".." part fails the
    /// job with Error::InvalidArgument; an old path that is not there with
    /// Error::EntryNotFound.
    /// @param from the stored path (a folder's with or without its '/')
    /// @param to the new path
    /// @return the running job, owned by the archive
    /// @code
    /// archive.rename(QStringLiteral("docs"), QStringLiteral("papers/2027"));
    /// @endcode
    Job *rename(const QString &from, const QString &to);

    /// Sets the archive's comment; an empty one clears it. The format holds
    /// up to 65,535 bytes (UTF-8); a longer one fails with
    /// Error::InvalidArgument.
    /// @param comment the new comment
    /// @return the running job, owned by the archive
    /// @code
    /// archive.setComment(QStringLiteral("Photos of 2027"));
    /// @endcode
    Job *setComment(const QString &comment);

  Q_SIGNALS:
    /// openAsync() has ended: the archive is open (`ok`), or error() and
    /// errorString() say why not; entries() and problems() are in place.
    /// @param ok whether the archive opened
    void opened(bool ok);

  private:
    // Starts the work as a job of this archive (write_jobs.cpp).
    Job *startWrite(std::unique_ptr<Job::Work> work);
    class Private;
    std::unique_ptr<Private> d;
};

}  // namespace KivZip

Q_DECLARE_METATYPE(KivZip::Entry)
Q_DECLARE_METATYPE(KivZip::Problem)
Q_DECLARE_METATYPE(KivZip::Error)
Q_DECLARE_METATYPE(KivZip::FileExistsAnswer)
