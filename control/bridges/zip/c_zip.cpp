/*
 * Holds the settings and file patterns of a zip job and passes them to mZip::RunZipJob. Adding and
 * deleting take the same path and differ only in the delete flag. The Raise methods turn calls
 * from the bridge into signals, whose reference arguments bring the handlers' answers back.
 */
#include "bridges/zip/c_zip.h"

#include "bridges/zip/m_zip.h"
#include "runtime/kiv_error.h"

cZip::cZip(QObject *parent) : QObject(parent) {
    // A fresh object stores no folder entries, drops folder names and does
    // not recurse, each written through its own setter.
    setStoreDirectories(false);
    // The field is inverted: false sets fJunkDir to 1, where its initial 0 would keep folder
    // names.
    setStoreFolderNames(false);
    setRecurseSubDirs(false);
}

cZip::~cZip() = default;

void cZip::setCompressionLevel(int16_t iLevel) {
    // Checked before the cast, which would wrap: 256 would become 0 and silently leave the level
    // to the engine.
    if (iLevel < 0 || iLevel > 255)
        throw kiv::KivError(kiv::errors::kOverflow, mZip::ErrorSource(),
                            QStringLiteral("Compression level %1 is outside 0 to 255").arg(iLevel));
    m_uOptions.fLevel = static_cast<uint8_t>(iLevel);
}

int32_t cZip::MessageLevel() const {
    // Verbose is tested first and would win if both flags were set; setMessageLevel never sets
    // both.
    if (m_uOptions.fVerbose != 0)
        return 0;
    if (m_uOptions.fQuiet != 0)
        return 1;
    return 2;
}

void cZip::setMessageLevel(int32_t eLevel) {
    switch (eLevel) {
        case 0:
            m_uOptions.fVerbose = 1;
            m_uOptions.fQuiet = 0;
            break;
        case 1:
            m_uOptions.fVerbose = 0;
            m_uOptions.fQuiet = 1;
            break;
        case 2:
            m_uOptions.fVerbose = 0;
            m_uOptions.fQuiet = 0;
            break;
        default:
            break;
    }
}

int32_t cZip::AddFileSpec(const QString &sSpec) {
    m_sFileSpecs.append(sSpec);
    return 0;
}

QString cZip::FileSpec(int32_t nIndex) const {
    // Indexes start at 1: with three patterns, 3 reads list position 2, while 0 and 4 throw.
    if (nIndex < 1 || nIndex > FileSpecCount())
        throw kiv::KivError(kiv::errors::kOutOfRange, mZip::ErrorSource(),
                            QStringLiteral("File pattern %1 does not exist (count %2)")
                                .arg(nIndex)
                                .arg(FileSpecCount()));
    return m_sFileSpecs.at(nIndex - 1);
}

int32_t cZip::Zip() {
    return mZip::RunZipJob(*this, m_uOptions, m_sFileSpecs);
}

void cZip::Delete() {
    // Cleared on every path, so a later Zip never runs as a deletion.
    struct ClearDeleteFlag {
        // A reference, so the destructor clears the flag in m_uOptions itself, even when RunZipJob
        // throws.
        ZipOptions &options;
        ~ClearDeleteFlag() { options.fDeleteEntries = 0; }
    } clear{m_uOptions};
    m_uOptions.fDeleteEntries = 1;
    mZip::RunZipJob(*this, m_uOptions, m_sFileSpecs);
}

// With no handler connected, bCancel comes back as the caller set it, so that value is the default
// answer.
void cZip::RaiseCancel(const QString &sMessage, bool &bCancel) {
    emit Cancel(sMessage, bCancel);
}

void cZip::RaisePasswordRequest(QString &sPassword, int32_t lMaxPasswordLength, bool bConfirm,
                                bool &bCancel) {
    emit PasswordRequest(sPassword, lMaxPasswordLength, bConfirm, bCancel);
}

void cZip::RaiseCommentRequest(QString &sComment, bool &bCancel) {
    emit CommentRequest(sComment, bCancel);
}

void cZip::RaiseProgress(int32_t lCount, const QString &StatusMessage) {
    emit Progress(lCount, StatusMessage);
}

void cZip::RaiseEntryTotal(int32_t lEntries) {
    emit EntryTotal(lEntries);
}
