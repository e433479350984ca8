#pragma once
// cUnzip: the unzip wrapper. Holds the options of unzip jobs and the directory
// list of one archive, runs listing (Directory) and extraction (Unzip) jobs
// through the engine bridge (unzip/m_unzip.h), and raises signals for what the
// engine asks or reports while a job runs.
//
// Ownership: always hold a cUnzip in a std::shared_ptr (std::make_shared); the
// bridge keeps a counted reference to the wrapper of the running job, so a job
// on an object not held that way fails with kiv::KivError.
//
// Threads: use an object on the thread that created it. Signals are emitted
// synchronously on that thread from inside Directory()/Unzip(); connect with
// Qt::DirectConnection (the by-reference parameters are answers that go back
// to the engine). A handler that starts another job on any cUnzip of the same
// thread disturbs the running job.
//
// Errors: per-entry getters and setFileSelected throw kiv::KivError (number
// kiv::errors::kOutOfRange) for an index outside 1..FileCount(); Directory(),
// Unzip() and GetVersion() pass on the bridge's errors (source ending in
// ".OrvUnzip"). Engine statuses are returned, not thrown.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// The engine's option fields in the order the engine expects them; Boolean
// fields hold 1 or 0. The two texts become 8-bit pointers for the engine call.
struct UnzipOptionRecord {
    int32_t ExtractOnlyNewer = 0;        // 1
    int32_t SpaceToUnderScore = 0;       // 2
    int32_t PromptToOverwrite = 0;       // 3
    int32_t MessageLevel = 0;            // 4
    int32_t Reserved5 = 0;               // 5
    int32_t TestZip = 0;                 // 6
    int32_t ListOnly = 0;                // 7: list instead of extract
    int32_t Reserved8 = 0;               // 8
    int32_t Reserved9 = 0;               // 9
    int32_t UseFolderNames = 0;          // 10
    int32_t OverwriteExisting = 0;       // 11
    int32_t ConvertCRToCRLF = 0;         // 12
    int32_t Reserved13 = 0;              // 13
    int32_t CaseSensitiveFileNames = 0;  // 14
    int32_t NameCodePage = 0;            // 15: code page of names without the UTF-8 flag (0: CP437)
    QString ZipFile;                     // 16: archive path (ZipFile())
    QString UnzipFolder;                 // 17: UnzipFolder() to extract, empty to list
};

// One archive entry as the listing reported it.
struct UnzipEntry {
    QString Name;             // file name without its folder; never empty
    QString Folder;           // stored folder ('/' between folders); empty when none
    uint32_t Size = 0;        // uncompressed size (0xFFFFFFFF: 4 GiB or more)
    uint32_t PackedSize = 0;  // compressed size, same saturation
    uint64_t Size64 = 0;      // both in full (with ExactSizes; else as above)
    uint64_t PackedSize64 = 0;
    int32_t Ratio = 0;  // packed size as a percentage of the size
    QString Method;     // compression method as the engine names it
    double Date = 0.0;  // last-modified date and time
    uint32_t Crc = 0;   // CRC-32
    bool Encrypted = false;
    bool Selected = true;
    // The path as the archive stores it ('/' between folders) where Folder
    // and Name do not give it back (a leading '/'); else empty.
    QString Path;
};

class cUnzip : public QObject, public std::enable_shared_from_this<cUnzip> {
    Q_OBJECT

  public:
    explicit cUnzip(QObject *parent = nullptr);
    ~cUnzip() override;

    // Options; each reads and writes its field of the option record.
    bool ExtractOnlyNewer() const;
    void setExtractOnlyNewer(bool bState);
    bool SpaceToUnderScore() const;
    void setSpaceToUnderScore(bool bState);
    bool PromptToOverwrite() const;
    void setPromptToOverwrite(bool bState);
    int32_t MessageLevel() const;
    void setMessageLevel(int32_t eLevel);
    bool TestZip() const;
    void setTestZip(bool bState);
    bool UseFolderNames() const;
    void setUseFolderNames(bool bState);
    bool OverwriteExisting() const;
    void setOverwriteExisting(bool bState);
    bool ConvertCRToCRLF() const;
    void setConvertCRToCRLF(bool bState);
    bool CaseSensitiveFileNames() const;
    void setCaseSensitiveFileNames(bool bState);
    // Beyond the original record: the code page of names stored without the
    // UTF-8 flag (0, the default: CP437; else a Windows code page number such
    // as 866, 1251 or 932). A change drops the entry list, whose names were
    // read with the old one.
    int32_t NameCodePage() const { return m_options.NameCodePage; }
    void setNameCodePage(int32_t lCodePage);

    // The entry list, indexes 1 to FileCount().
    int32_t FileCount() const;
    // The whole entry at lIndex, for callers that read every field of every
    // entry (one index check instead of one per field). Valid until the list
    // changes.
    const UnzipEntry &Entry(int32_t lIndex) const;
    QString FileName(int32_t lIndex) const;
    QString FileDirectory(int32_t lIndex) const;
    // Sizes are 32-bit signed for hosts: 2 GiB and more read as INT32_MAX.
    int32_t FileSize(int32_t lIndex) const;        // uncompressed size
    int32_t FilePackedSize(int32_t lIndex) const;  // compressed size
    // Beyond the basic interface: the sizes in full, when ExactSizes was on
    // for the listing (otherwise the 32-bit values above).
    uint64_t FileSize64(int32_t lIndex) const;
    uint64_t FilePackedSize64(int32_t lIndex) const;
    // Asks the engine for sizes above 32 bits while listing (off by default).
    void setExactSizes(bool bState);
    int32_t FileCompressionRatio(int32_t lIndex) const;
    double FileDate(int32_t lIndex) const;
    uint32_t FileCRC(int32_t lIndex) const;
    QString FileCompressionMethod(int32_t lIndex) const;
    bool FileEncrypted(int32_t lIndex) const;
    bool FileSelected(int32_t lIndex) const;
    void setFileSelected(int32_t lIndex, bool bState);

    // Lists ZipFile() into the entry list (appending; setZipFile empties it).
    // Leaves MessageLevel at 1 and the listing flag set. Returns the engine's
    // status.
    int32_t Directory();
    // Extracts the selected entries of ZipFile() into UnzipFolder(); every
    // entry when all or none are selected. 0 at once when ZipFile() is empty.
    // Names go to the engine as patterns that match only themselves, so an
    // entry named "[1]*.txt" selects that entry and no other; they are matched
    // case-sensitively whatever CaseSensitiveFileNames() says, so "A.txt"
    // never brings along an unselected "a.txt".
    int32_t Unzip();

    QString UnzipFolder() const;
    void setUnzipFolder(const QString &sFolder);
    QString ZipFile() const;
    // Also empties the entry list, even for the same path.
    void setZipFile(const QString &sZipFile);

    // The engine's own version (fourth version group) and beta text; dDate is
    // set from the engine's release date when that text reads as a date and
    // keeps the caller's value otherwise.
    void GetVersion(int32_t &lMajor, int32_t &lMinor, int32_t &lRevision, double &dDate,
                    QString &sExtraInfo);

    // The option record of this object, as the bridge hands it to the engine.
    UnzipOptionRecord &Options() { return m_options; }
    const UnzipOptionRecord &Options() const { return m_options; }

  signals:
    // Before each entry is extracted: set bCancel to stop the job.
    void Cancel(const QString &sMessage, bool &bCancel);
    // An entry's target exists: eResponse starts at 100 (keep); 102 overwrite,
    // 103 overwrite all, 104 keep all.
    void OverwritePrompt(const QString &sFile, int32_t &eResponse);
    // An encrypted entry needs a password: fill sPassword, or set bCancel.
    void PasswordRequest(QString &sPassword, bool &bCancel);
    // One engine message (lCount is always 1).
    void Progress(int32_t lCount, const QString &StatusMessage);

  private:
    friend struct UnzipBridgeEvents;

    // Bridge-side raisers, called while a job of this object runs: each
    // emits one signal and hands back the answers.
    // AddEntry appends one entry (selected); an empty name (a folder entry)
    // or a name of one NUL character adds nothing. storedPath is the entry's
    // path as the archive holds it, which Unzip hands back to the engine;
    // when it is empty the path is rebuilt from folder and name.
    void AddEntry(const QString &name, const QString &folder, double date, uint32_t size,
                  uint32_t packedSize, uint32_t crc, bool encrypted, int32_t ratio,
                  const QString &method, const QString &storedPath = QString(),
                  uint64_t exactSize = 0, uint64_t exactPackedSize = 0);
    void RaiseOverwritePrompt(const QString &path, int32_t &response);
    void RaiseProgress(const QString &text);
    void RaiseCancel(const QString &text, bool &cancel);
    void RaisePasswordRequest(QString &password, bool &cancel);

    std::shared_ptr<cUnzip> SharedSelf();
    static QString BuildEntryPath(const QString &folder, const QString &name);

    UnzipOptionRecord m_options;  // fields 16 and 17 are filled as each job starts
    QString m_sZipFile;
    QString m_sUnzipFolder;
    std::vector<UnzipEntry> m_entries;
};
