#include "control/kiv_zip_p.h"

void Kiv_Zip::ClearFilesToZip() {}

void Kiv_Zip::AddFileToZip(const QString &FileName) { Q_UNUSED(FileName); }

void Kiv_Zip::AddZipFileWildCards(const QString &WildCard) { Q_UNUSED(WildCard); }

bool Kiv_Zip::ZipSingleFile(const QString &ZipFileName, const QString &Password,
                            const QString &Comment, bool StoreFolderNames, short CompressionLevel,
                            bool UpdateOnlyIfNewer) {
    Q_UNUSED(ZipFileName);
    Q_UNUSED(Password);
    Q_UNUSED(Comment);
    Q_UNUSED(StoreFolderNames);
    Q_UNUSED(CompressionLevel);
    Q_UNUSED(UpdateOnlyIfNewer);
    return false;
}

bool Kiv_Zip::ZipDirectory(const QString &ZipFileName, QString &DirectoryToZip,
                           bool IncludeSubDirectorys, const QString &Password,
                           const QString &Comment, short CompressionLevel,
                           bool UpdateOnlyIfNewer) {
    Q_UNUSED(ZipFileName);
    Q_UNUSED(DirectoryToZip);
    Q_UNUSED(IncludeSubDirectorys);
    Q_UNUSED(Password);
    Q_UNUSED(Comment);
    Q_UNUSED(CompressionLevel);
    Q_UNUSED(UpdateOnlyIfNewer);
    return false;
}

void Kiv_ZipPrivate::CreateZipWrapper() {}
