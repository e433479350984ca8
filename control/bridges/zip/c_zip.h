#pragma once
// cZip: one archive job for the zip engine — the archive path, the root
// folder, the file patterns and the engine options. Zip() adds or
// updates entries, Delete() removes them. While a job runs, the engine's
// questions and messages arrive as the four signals below, emitted
// synchronously on the caller's thread; connect them with direct connections
// only, since their reference arguments are answers handed back to the engine.
//
// Settings are never reset between jobs: each stays as the last writer left it.
// Running a job makes its base folder the process's current folder (see mZip).
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "engines/zip/kivzip.h"

class cZip : public QObject, public std::enable_shared_from_this<cZip> {
    Q_OBJECT

  public:
    // The engine's option record with wide texts. Field order and meaning are
    // those of the engine's ZipOptions; the bridge converts the texts and hands
    // the integers over unchanged. Flags hold 1 or 0.
    struct ZipOptions {
        std::optional<QString> szReserved0;  // unset, or the include patterns
        std::optional<QString> szRootDir;    // unset until BasePath is written
        std::optional<QString> szReserved2;  // unset, or the exclude patterns
        int32_t lReserved12 = 0;
        int32_t lReserved16 = 0;
        int32_t fEncrypt = 0;
        int32_t fSystem = 0;  // include system and hidden files
        int32_t fVolume = 0;  // store the volume label
        int32_t lReserved32 = 0;
        int32_t fNoDirEntries = 0;
        int32_t lReserved40 = 0;  // the engine's scan flags (KIVZIP_SCAN_*)
        int32_t lReserved44 = 0;
        int32_t fVerbose = 0;
        int32_t fQuiet = 0;
        int32_t fCRLF_LF = 0;
        int32_t fLF_CRLF = 0;
        int32_t fJunkDir = 0;  // drop folder names from entry names
        int32_t fGrow = 0;     // allow appending to an existing archive
        int32_t lReserved72 = 0;
        int32_t lReserved76 = 0;
        int32_t fDeleteEntries = 0;
        int32_t fUpdate = 0;
        int32_t fFreshen = 0;
        int32_t lReserved92 = 0;
        int32_t lReserved96 = 0;
        int32_t fComment = 0;      // ask for an archive comment
        int32_t lReserved104 = 0;  // the part size of a split archive, as uint32_t (0: none)
        int32_t lReserved108 = 0;
        int32_t lReserved112 = 0;
        int32_t fRecurse = 0;  // 2 recurses into subfolders
        int32_t lReserved120 = 0;
        uint8_t fLevel = 0;  // character code of the level digit; 0: engine's choice
    };

    explicit cZip(QObject *parent = nullptr);
    ~cZip() override;

    QString ZipFile() const { return m_sZipFile; }
    void setZipFile(const QString &sFileName) { m_sZipFile = sFileName; }

    QString BasePath() const { return m_uOptions.szRootDir.value_or(QString()); }
    void setBasePath(const QString &sBasePath) { m_uOptions.szRootDir = sBasePath; }

    bool Encrypt() const { return m_uOptions.fEncrypt != 0; }
    void setEncrypt(bool bState) { m_uOptions.fEncrypt = bState ? EncryptValue() : 0; }

    // Beyond the original options: encryption uses WinZip AES-256 instead of
    // the traditional cipher (the engine's encrypt value 2 instead of 1). Off
    // by default, since some readers cannot open AES entries.
    bool UseAes() const { return m_bUseAes; }
    void setUseAes(bool bState) {
        m_bUseAes = bState;
        if (m_uOptions.fEncrypt != 0)
            m_uOptions.fEncrypt = EncryptValue();
    }

    QString Comment() const { return m_sComment; }
    void setComment(const QString &sComment) { m_sComment = sComment; }

    QString Password() const { return m_sPassword; }
    void setPassword(const QString &sPassword) { m_sPassword = sPassword; }

    // The character code of the level digit ('1' is 49); 0 leaves the level to
    // the engine. Values outside 0 to 255 raise kiv::KivError and change nothing.
    int16_t CompressionLevel() const { return m_uOptions.fLevel; }
    void setCompressionLevel(int16_t iLevel);

    bool AddComment() const { return m_uOptions.fComment != 0; }
    void setAddComment(bool bState) { m_uOptions.fComment = Flag(bState); }

    bool IncludeSystemAndHiddenFiles() const { return m_uOptions.fSystem != 0; }
    void setIncludeSystemAndHiddenFiles(bool bState) { m_uOptions.fSystem = Flag(bState); }

    bool StoreVolumeLabel() const { return m_uOptions.fVolume != 0; }
    void setStoreVolumeLabel(bool bState) { m_uOptions.fVolume = Flag(bState); }

    // Kept inverted in the engine's "no directory entries" flag.
    bool StoreDirectories() const { return m_uOptions.fNoDirEntries == 0; }
    void setStoreDirectories(bool bState) { m_uOptions.fNoDirEntries = Flag(!bState); }

    // Kept inverted in the engine's "drop folder names" flag.
    bool StoreFolderNames() const { return m_uOptions.fJunkDir == 0; }
    void setStoreFolderNames(bool bState) { m_uOptions.fJunkDir = Flag(!bState); }

    bool RecurseSubDirs() const { return m_uOptions.fRecurse != 0; }
    void setRecurseSubDirs(bool bState) { m_uOptions.fRecurse = bState ? 2 : 0; }

    // Beyond the engine's basic options, in values a host that does not know
    // them never sets (see engines/zip/kivzip.h). A named folder comes with
    // everything below it; the scan flags are KIVZIP_SCAN_* bits; the
    // patterns are '|'-separated, and empty leaves the field unset.
    void setRecurseNamedFolders() { m_uOptions.fRecurse = 1; }
    int32_t ScanFlags() const { return m_uOptions.lReserved40; }
    void setScanFlags(int32_t lFlags) { m_uOptions.lReserved40 = lFlags; }
    void setIncludePatterns(const QString &sPatterns) {
        m_uOptions.szReserved0 = PatternText(sPatterns);
    }
    void setExcludePatterns(const QString &sPatterns) {
        m_uOptions.szReserved2 = PatternText(sPatterns);
    }

    // Beyond the original options too: the part size of a split archive
    // (0: one file), carried in the engine's reserved104 as kivzip.h says.
    // A size the engine cannot take goes as 1, which it refuses with an
    // error, so a wrong size never writes one file silently.
    qint64 SplitSize() const { return m_lSplitSize; }
    void setSplitSize(qint64 lSize) {
        m_lSplitSize = lSize;
        const bool fits = lSize == 0 || (lSize >= KIVZIP_MIN_SPLIT_SIZE && lSize <= 0xFFFFFFFFll);
        m_uOptions.lReserved104 = int32_t(uint32_t(fits ? lSize : 1));
    }

    bool UpdateOnlyIfNewer() const { return m_uOptions.fUpdate != 0; }
    void setUpdateOnlyIfNewer(bool bState) { m_uOptions.fUpdate = Flag(bState); }

    bool FreshenFiles() const { return m_uOptions.fFreshen != 0; }
    void setFreshenFiles(bool bState) { m_uOptions.fFreshen = Flag(bState); }

    // 0 verbose, 1 quiet, 2 neither; any other value changes nothing.
    int32_t MessageLevel() const;
    void setMessageLevel(int32_t eLevel);

    bool ConvertCRLFToLF() const { return m_uOptions.fCRLF_LF != 0; }
    void setConvertCRLFToLF(bool bState) { m_uOptions.fCRLF_LF = Flag(bState); }

    bool ConvertLFToCRLF() const { return m_uOptions.fLF_CRLF != 0; }
    void setConvertLFToCRLF(bool bState) { m_uOptions.fLF_CRLF = Flag(bState); }

    // Beyond the basic behaviour (off by default): a job with more
    // file patterns than mZip::kMaxFileSpecs hands the engine a table of its
    // own length (KIVZIP_LONG_FILE_TABLE) instead of failing.
    bool AnyNumberOfFileSpecs() const { return m_bAnyNumberOfFileSpecs; }
    void setAnyNumberOfFileSpecs(bool bState) { m_bAnyNumberOfFileSpecs = bState; }

    void ClearFileSpecs() { m_sFileSpecs.clear(); }
    // Appends the text unchanged (blanks kept, duplicates allowed); always 0.
    int32_t AddFileSpec(const QString &sSpec);
    int32_t FileSpecCount() const { return static_cast<int32_t>(m_sFileSpecs.size()); }
    // File pattern nIndex, from 1; any other index raises kiv::KivError.
    QString FileSpec(int32_t nIndex) const;

    // True only when the append flag is exactly 1.
    bool AllowAppend() const { return m_uOptions.fGrow == 1; }
    void setAllowAppend(bool bState) { m_uOptions.fGrow = Flag(bState); }

    // Runs the job and returns the engine's status unchanged (0 for success).
    // Failures before the engine ran (engine missing, base folder unusable,
    // too many file patterns) raise kiv::KivError.
    int32_t Zip();

    // Always true: the object keeps no failure state of its own.
    bool Success() const { return true; }

    // Removes the entries that match the file patterns; the status is
    // discarded. The delete flag is cleared again on every path.
    void Delete();

    // The option record as the bridge hands it to the engine.
    const ZipOptions &Options() const { return m_uOptions; }
    const QStringList &FileSpecs() const { return m_sFileSpecs; }

  signals:
    // The engine's service call for one entry; set bCancel to stop the job.
    void Cancel(const QString &sMessage, bool &bCancel);
    // The engine needs the encryption password; bConfirm is set when one was
    // already given in this job (the engine asks twice).
    void PasswordRequest(QString &sPassword, int32_t lMaxPasswordLength, bool bConfirm,
                         bool &bCancel);
    // The engine needs the archive comment.
    void CommentRequest(QString &sComment, bool &bCancel);
    // A piece of engine text passed on by the bridge; lCount is always 1.
    void Progress(int32_t lCount, const QString &StatusMessage);
    // With the scan flag KIVZIP_SCAN_REPORT_TOTAL: how many entries the job
    // will write, once its files are found (an engine of the basic
    // interface alone never says).
    void EntryTotal(int32_t lEntries);

  private:
    friend struct ZipBridgeEvents;

    static int32_t Flag(bool bState) { return bState ? 1 : 0; }
    static std::optional<QString> PatternText(const QString &sPatterns) {
        return sPatterns.isEmpty() ? std::nullopt : std::optional<QString>(sPatterns);
    }
    // The engine's encrypt value for "on".
    int32_t EncryptValue() const {
        return m_bUseAes ? KIVZIP_ENCRYPT_AES256 : KIVZIP_ENCRYPT_TRADITIONAL;
    }

    // Bridge-side raisers: each emits one signal and hands back the answers.
    void RaiseCancel(const QString &sMessage, bool &bCancel);
    void RaisePasswordRequest(QString &sPassword, int32_t lMaxPasswordLength, bool bConfirm,
                              bool &bCancel);
    void RaiseCommentRequest(QString &sComment, bool &bCancel);
    void RaiseProgress(int32_t lCount, const QString &StatusMessage);
    void RaiseEntryTotal(int32_t lEntries);

    QString m_sZipFile;
    QString m_sComment;
    QString m_sPassword;
    ZipOptions m_uOptions;
    QStringList m_sFileSpecs;
    bool m_bUseAes = false;
    bool m_bAnyNumberOfFileSpecs = false;
    qint64 m_lSplitSize = 0;
};
