#include "control/kiv_zip_p.h"

bool Kiv_Zip::UnzipFile(const QString &ZipFileName, const QString &ExtractPath,
                        bool ExtractAllFiles, const QString &UnzipPassword,
                        bool PromptToOverwrite, bool PreservePaths, bool ForceOverwrite) {
    Q_UNUSED(ZipFileName);
    Q_UNUSED(ExtractPath);
    Q_UNUSED(ExtractAllFiles);
    Q_UNUSED(UnzipPassword);
    Q_UNUSED(PromptToOverwrite);
    Q_UNUSED(PreservePaths);
    Q_UNUSED(ForceOverwrite);
    return false;
}

void Kiv_Zip::ClearFilesToUnzip() {}

void Kiv_Zip::AddFileToUnzip(const QString &FileName, int FileNumber) {
    Q_UNUSED(FileName);
    Q_UNUSED(FileNumber);
}

void Kiv_ZipPrivate::m_cUnzip_OverWritePrompt(const QString &sFile, int32_t &eResponse) {
    Q_UNUSED(sFile);
    Q_UNUSED(eResponse);
}

void Kiv_ZipPrivate::m_cUnzip_PasswordRequest(QString &sPassword, bool &bCancel) {
    Q_UNUSED(sPassword);
    Q_UNUSED(bCancel);
}

void Kiv_ZipPrivate::m_cUnzip_Progress(int32_t lCount, const QString &StatusMessage) {
    Q_UNUSED(lCount);
    Q_UNUSED(StatusMessage);
}
