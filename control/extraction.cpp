// Extraction: UnzipFile and the selection methods, and the handlers that turn
// the unzip engine's questions into dialogs and its messages into
// UnzipProgress events.
//
// One extraction, from the host's call to the engine and back:
//   1. The host calls Kiv_Zip::UnzipFile (below). It sets the job's options
//      on m_cUnzip, the unzip wrapper (bridges/unzip/c_unzip.h), and, unless the
//      host's selection of the listed entries is used, reads the archive's
//      directory first (cUnzip::Directory, by the same path as step 2) to
//      count the entries; m_bReadingDirectory keeps those messages from the
//      host.
//   2. cUnzip::Unzip turns the selected entries into names that match only
//      themselves and calls mUnzip::RunUnzipJob (bridges/unzip/m_unzip.cpp). The
//      bridge makes the wrapper the thread's active one, converts the option
//      record and the names to the engine's 8-bit form, loads kivunzip.dll
//      from the system folder (bridges/unzip/unzip_engine_library.h) and calls its
//      Wiz_SingleEntryUnzip.
//   3. The engine (engines/unzip) calls back on this thread, and the bridge
//      raises the active wrapper's signals, connected in kiv_zip.cpp: a
//      message becomes m_cUnzip_Progress here (JobMessage, UnzipProgress,
//      then a message pause), an existing file m_cUnzip_OverWritePrompt (the
//      overwrite question of dialogs/dialog_factory.h, answered with a
//      KIVUNZIP_REPLACE_* value), an encrypted entry m_cUnzip_PasswordRequest
//      (the caller's password or the password question), and the call
//      before each entry the Cancel signal (CancelJob's request).
//   4. The engine's status comes back unchanged through the bridge and the
//      wrapper; UnzipFile raises UnZipComplete with it, unless the host
//      destroyed the control meanwhile, and returns true for status 0.
#include <QCoreApplication>
#include <QFileInfo>
#include <exception>
#include <limits>
#include <optional>

#include "bridges/unzip/c_unzip.h"
#include "dialogs/dialog_factory.h"
#include "engines/common/percent.h"
#include "engines/unzip/kivunzip.h"
#include "kiv_zip_p.h"
#include "platform/blank_text.h"
#include "progress_text.h"
#include "runtime/kiv_log.h"

namespace {

bool SameArchive(const QString &a, const QString &b) {
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

int32_t OverwriteCode(int32_t response, bool applyToAll) {
    // The question's answer as the engine's overwrite answer.
    if (response == kiv::OverwriteQuestion::kYes)
        return applyToAll ? KIVUNZIP_REPLACE_ALL : KIVUNZIP_REPLACE_YES;
    if (response == kiv::OverwriteQuestion::kNo)
        return applyToAll ? KIVUNZIP_REPLACE_NONE : KIVUNZIP_REPLACE_NO;
    return KIVUNZIP_REPLACE_NONE;  // cancelled, or closed without an answer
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
        p.ReportJobNotRun("UnzipFile");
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
        eResponse = KIVUNZIP_REPLACE_ALL;
        return;
    }
    if (q == nullptr)
        return;  // the control is gone: the file stays
    if (!m_bInteractive) {
        eResponse = KIVUNZIP_REPLACE_NO;  // the call did not force: the file stays
        return;
    }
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
    if (q == nullptr || !m_bInteractive) {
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
    const QString text = kiv::ProgressText(StatusMessage);
    const std::optional<int16_t> percent = ProgressPercent(m_lProgressCount, m_lFilesToUnzip);
    if (!percent)
        return;
    emit q->UnzipProgress(m_lProgressCount, *percent, text);
    if (q == nullptr)
        return;
    QCoreApplication::processEvents();
}
