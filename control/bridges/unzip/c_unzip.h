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
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // The entry list, indexes 1 to FileCount(). Names and folders are the
    // parts of each stored path after and before its last '/'.
    int32_t FileCount() const;
    QString FileName(int32_t lIndex) const;
    QString FileDirectory(int32_t lIndex) const;
    // Sizes are 32-bit signed for hosts: 2 GiB and more read as INT32_MAX.
    int32_t FileSize(int32_t lIndex) const;        // uncompressed size
    int32_t FilePackedSize(int32_t lIndex) const;  // compressed size
    // Beyond the basic interface: the sizes in full, where the engine gave
    // the listing as records (kivunzip_ext.h; otherwise the 32-bit values).
    uint64_t FileSize64(int32_t lIndex) const;
    uint64_t FilePackedSize64(int32_t lIndex) const;
    // The modification time in Unix seconds, to the second the archive
    // stores (the extended timestamp, else the DOS fields, two-second
    // steps); kUnknownTime where the listing gave no record or the DOS
    // fields are no date.
    static constexpr int64_t kUnknownTime = INT64_MIN;
    int64_t FileModified(int32_t lIndex) const;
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
    // An entry's target exists: eResponse starts at KIVUNZIP_REPLACE_NO
    // (keep); _YES overwrites, _ALL overwrites all, _NONE keeps all
    // (engines/unzip/kivunzip.h).
    void OverwritePrompt(const QString &sFile, int32_t &eResponse);
    // An encrypted entry needs a password: fill sPassword, or set bCancel.
    void PasswordRequest(QString &sPassword, bool &bCancel);
    // One engine message (lCount is always 1).
    void Progress(int32_t lCount, const QString &StatusMessage);

  private:
    friend struct UnzipBridgeEvents;

    // Bridge-side raisers, called while a job of this object runs: each
    // emits one signal and hands back the answers.
    // AddEntry appends one entry (selected). path is the entry's path as
    // the engine gave it (8-bit text, '/' between folders) and is what Unzip
    // hands back to the engine; a path that ends in '/' (a folder entry) adds
    // nothing. modified is FileModified's value.
    void AddEntry(std::string_view path, std::string_view method, double date, uint64_t size,
                  uint64_t packedSize, uint32_t crc, bool encrypted, int32_t ratio,
                  int64_t modified = kUnknownTime);
    void RaiseOverwritePrompt(const QString &path, int32_t &response);
    void RaiseProgress(const QString &text);
    void RaiseCancel(const QString &text, bool &cancel);
    void RaisePasswordRequest(QString &password, bool &cancel);

    std::shared_ptr<cUnzip> SharedSelf();

    // One listed entry, 72 bytes: archives of millions of entries are
    // listed, so texts live outside it. Its folder and name are 8-bit texts
    // in m_texts, the folder shared with the entry before when it is the
    // same; its method is an index into m_methods.
    struct Entry {
        const char *folder = nullptr;
        const char *name = nullptr;
        uint32_t folderLength = 0;
        uint32_t nameLength = 0;
        uint64_t size = 0;  // in full from records, else as the engine sent it
        uint64_t packedSize = 0;
        double date = 0.0;
        int64_t modified = kUnknownTime;
        uint32_t crc = 0;
        uint16_t method = 0;
        int16_t ratio = 0;
        bool slash = false;  // the stored path had a '/' before the name
        bool encrypted = false;
        bool selected = true;
    };
    const Entry &At(int32_t lIndex) const;
    // The entry's path as the archive stores it.
    QString StoredPath(const Entry &entry) const;
    // Copies bytes into m_texts, where they stay until the list is emptied.
    const char *KeepText(std::string_view bytes);
    void ClearEntries();

    UnzipOptionRecord m_options;  // fields 16 and 17 are filled as each job starts
    QString m_sZipFile;
    QString m_sUnzipFolder;
    std::deque<Entry> m_entries;
    // Blocks of texts; a block never moves, so the entries point into it.
    std::vector<std::unique_ptr<char[]>> m_texts;
    char *m_textsFree = nullptr;
    size_t m_textsLeft = 0;
    std::vector<QString> m_methods;
    std::vector<std::string> m_methodBytes;
    std::unordered_map<std::string, uint16_t> m_methodIndex;
    // FileDirectory's last answer: entries of one folder share one copy.
    mutable const char *m_lastFolder = nullptr;
    mutable uint32_t m_lastFolderLength = 0;
    mutable QString m_lastFolderText;
};
