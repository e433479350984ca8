// Extraction: UnzipFile and the selection methods, and the handlers that turn
// the unzip engine's questions into dialogs and its messages into
// UnzipProgress events.
#include <QCoreApplication>
#include <QFileInfo>
#include <exception>
#include <limits>
#include <optional>

#include "control/kiv_zip_p.h"
#include "dialogs/dialog_factory.h"
#include "engines/common/percent.h"
#include "platform/blank_text.h"
#include "platform/kiv_log.h"
#include "unzip/c_unzip.h"

namespace {

// Answers to the engine's overwrite question.
constexpr int32_t kKeepThisFile = 100;
constexpr int32_t kReplaceThisFile = 102;
constexpr int32_t kReplaceAllFiles = 103;
constexpr int32_t kKeepAllFiles = 104;

// The overwrite dialog's results for yes and no.
constexpr int32_t kDialogYes = 6;
constexpr int32_t kDialogNo = 7;

bool SameArchive(const QString &a, const QString &b) {
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

int32_t OverwriteCode(int32_t response, bool applyToAll) {
    if (response == kDialogYes)
        return applyToAll ? kReplaceAllFiles : kReplaceThisFile;
    if (response == kDialogNo)
        return applyToAll ? kKeepAllFiles : kKeepThisFile;
    return kKeepAllFiles;  // cancelled, or closed without an answer
}

// Messages of progress arrive with line ends; the host gets one line that
// starts with a capital.
QString ProgressText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    if (text.size() > 1)
        text[0] = text[0].toUpper();
    return text;
}

// Messages so far as a share of the entries to extract (not capped at 100);
// nothing when it does not fit the event's 16 bits.
std::optional<int16_t> ProgressPercent(int32_t count, int32_t files) {
    if (files < 1)
        return 0;
    return kiv::PercentIn16Bits(kiv::RoundedPercent(count, files));
}

// Marks the control's own directory read for as long as it runs.
class ReadingDirectory {
  public:
    explicit ReadingDirectory(bool &flag) : m_flag(flag) { m_flag = true; }
    ~ReadingDirectory() { m_flag = false; }
    ReadingDirectory(const ReadingDirectory &) = delete;
    ReadingDirectory &operator=(const ReadingDirectory &) = delete;

  private:
    bool &m_flag;
};

}  // namespace

// Which entries a call extracts: the host's selection when ExtractAllFiles is
// false and the control holds the listing of this archive that the selection
// was made on; otherwise the whole archive, whose directory is read first so
// that the entry count (the divisor of Percent) is that archive's.
bool Kiv_Zip::UnzipFile(const QString &ZipFileName, const QString &ExtractPath,
                        bool ExtractAllFiles, const QString &UnzipPassword, bool PromptToOverwrite,
                        bool PreservePaths, bool ForceOverwrite) {
    Kiv_ZipCallGuard guard(d);
    Kiv_ZipPrivate &p = *guard;
    try {
        p.m_sUnzipPassword = UnzipPassword;
        p.m_bForceOverwrite = ForceOverwrite;

        const bool useSelection = !ExtractAllFiles && p.HoldsListingOf(ZipFileName);
        if (!useSelection) {
            // A new archive for the wrapper; the old list and its count go.
            p.m_cUnzip->setZipFile(ZipFileName);
            p.m_lFilesToUnzip = 0;
        }
        // With ForceOverwrite the engine asks about every existing file and
        // the handler answers at once.
        p.m_cUnzip->setPromptToOverwrite(ForceOverwrite || PromptToOverwrite);
        p.m_cUnzip->setUseFolderNames(PreservePaths);

        // Nowhere to extract to is a failure, not an empty success.
        if (ExtractPath.isEmpty())
            return false;

        if (!useSelection) {
            {
                ReadingDirectory reading(p.m_bReadingDirectory);
                p.m_cUnzip->Directory();
            }
            if (guard.Destroyed())
                return false;
            p.m_lFilesToUnzip = p.m_cUnzip->FileCount();
        } else if (p.m_lFilesToUnzip < 1) {
            // The host selected nothing: there is nothing to do, and an empty
            // selection must not turn into the whole archive.
            return true;
        }

        p.m_lProgressCount = 0;
        p.m_bCancelRequested = false;
        p.m_cUnzip->setUnzipFolder(ExtractPath);
        const int32_t status = p.m_cUnzip->Unzip();
        if (guard.Destroyed())
            return status == 0;  // the host destroyed the control meanwhile
        emit UnZipComplete(static_cast<kiv_UnzipErrorCodes>(status), UnzipStatusText(status));
        return status == 0;
    } catch (const std::exception &) {
        // The engine could not be loaded, too many names, no memory: no
        // engine status to report.
        kiv::WarnCaught("UnzipFile");
        return false;
    }
}

bool Kiv_Zip::TestZipFile(const QString &ZipFileName, bool TestAllFiles, const QString &Password) {
    Kiv_ZipCallGuard guard(d);
    // The test runs as an extraction that writes nothing; the remembered
    // extraction options stay as they were.
    cUnzip &unzip = *guard->m_cUnzip;
    const bool folderNames = unzip.UseFolderNames();
    const bool prompt = unzip.PromptToOverwrite();
    unzip.setTestZip(true);
    const bool result = UnzipFile(ZipFileName, QStringLiteral("."), TestAllFiles, Password);
    unzip.setTestZip(false);
    unzip.setUseFolderNames(folderNames);
    unzip.setPromptToOverwrite(prompt);
    return result;
}

void Kiv_Zip::ClearFilesToUnzip() {
    Kiv_ZipCallGuard guard(d);
    cUnzip &unzip = *guard->m_cUnzip;
    guard->m_lFilesToUnzip = 0;
    for (int32_t i = 1; i <= unzip.FileCount(); ++i) unzip.setFileSelected(i, false);
}

void Kiv_Zip::AddFileToUnzip(const QString &FileName, int FileNumber) {
    Kiv_ZipCallGuard guard(d);
    Kiv_ZipPrivate &p = *guard;
    cUnzip &unzip = *p.m_cUnzip;
    auto select = [&](int32_t index) {
        unzip.setFileSelected(index, true);
        // Every selection counts, also of an entry already selected.
        if (p.m_lFilesToUnzip < std::numeric_limits<int32_t>::max())
            ++p.m_lFilesToUnzip;
    };

    const QString wanted = kiv::TrimBlanks(FileName).toUpper();
    if (!wanted.isEmpty()) {
        // By name without folder: every entry of that name, in any folder.
        for (int32_t i = 1; i <= unzip.FileCount(); ++i) {
            if (kiv::TrimBlanks(unzip.FileName(i)).toUpper() == wanted)
                select(i);
        }
        return;
    }
    if (FileNumber >= 1 && FileNumber <= unzip.FileCount())
        select(FileNumber);
}

bool Kiv_ZipPrivate::HoldsListingOf(const QString &ZipFileName) const {
    return m_cUnzip->FileCount() > 0 && SameArchive(m_cUnzip->ZipFile(), ZipFileName);
}

void Kiv_ZipPrivate::m_cUnzip_OverWritePrompt(const QString &sFile, int32_t &eResponse) {
    if (m_bForceOverwrite) {
        eResponse = kReplaceAllFiles;
        return;
    }
    if (q == nullptr)
        return;  // the control is gone: the file stays
    try {
        std::unique_ptr<kiv::OverwriteQuestion> dialog =
            kiv::DialogFactory::Current().NewOverwriteDialog();
        dialog->SetTheCaption(sFile +
                              QStringLiteral("\r\ncurrently exists.\r\n\r\nOverwrite File?"));
        dialog->Ask(q);
        eResponse = OverwriteCode(dialog->Response(), dialog->ApplyToAll());
    } catch (...) {
        // A question that could not be asked leaves the answer as it was.
        kiv::WarnCaught("overwrite question");
    }
}

void Kiv_ZipPrivate::m_cUnzip_PasswordRequest(QString &sPassword, bool &bCancel) {
    // The caller's password answers every request of the job, right or wrong;
    // the engine gives up on an entry after a few refused tries.
    if (!m_sUnzipPassword.isEmpty()) {
        sPassword = m_sUnzipPassword;
        return;
    }
    if (q == nullptr) {
        bCancel = true;
        return;
    }
    try {
        std::unique_ptr<kiv::PasswordQuestion> dialog =
            kiv::DialogFactory::Current().NewPasswordDialog();
        dialog->Ask(q);
        if (dialog->Cancelled())
            bCancel = true;
        else
            sPassword = dialog->Password();
    } catch (...) {
        // No password: the bridge tells the engine so.
        kiv::WarnCaught("password question");
    }
}

void Kiv_ZipPrivate::m_cUnzip_Progress(int32_t lCount, const QString &StatusMessage) {
    Q_UNUSED(lCount);
    if (m_bReadingDirectory || q == nullptr)
        return;
    EmitJobMessage(StatusMessage);
    if (q == nullptr)
        return;
    if (m_lProgressCount < std::numeric_limits<int32_t>::max())
        ++m_lProgressCount;
    const QString text = ProgressText(StatusMessage);
    const std::optional<int16_t> percent = ProgressPercent(m_lProgressCount, m_lFilesToUnzip);
    if (!percent)
        return;
    emit q->UnzipProgress(m_lProgressCount, *percent, text);
    if (q == nullptr)
        return;
    QCoreApplication::processEvents();
}
