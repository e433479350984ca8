#pragma once
// Private state of one Kiv_Zip instance. Each section belongs to the source
// file named in its heading; the members follow the control's naming rules.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "control/kiv_zip.h"

class cUnzip;
class cZip;

class Kiv_ZipPrivate {
public:
    explicit Kiv_ZipPrivate(Kiv_Zip *owner) : q(owner) {}

    Kiv_Zip *q;

    // --- core (kiv_zip.cpp) ---------------------------------------------------
    std::shared_ptr<cUnzip> m_cUnzip;
    QString m_sUnzipPassword;
    int32_t m_lFilesToUnzip = 0;
    int32_t m_lProgressCount = 0;
    bool m_bForceOverwrite = false;

    // --- listing (listing.cpp) ------------------------------------------------
    // Lists the archive to the host; true when every entry was listed.
    bool ListArchive(const QString &ZipFileName);

    // --- extraction (extraction.cpp) ------------------------------------------
    void m_cUnzip_OverWritePrompt(const QString &sFile, int32_t &eResponse);
    void m_cUnzip_PasswordRequest(QString &sPassword, bool &bCancel);
    void m_cUnzip_Progress(int32_t lCount, const QString &StatusMessage);

    // --- archiving (archiving.cpp) --------------------------------------------
    std::shared_ptr<cZip> m_cZ;
    int32_t m_lZipFileCount = 0;
    QString m_sZipPassword;
    QString m_sZipComment;
    std::array<QString, 101> m_sWildCards;  // slots 1 to 100; slot 0 unused
    // Creation step 4: the zip wrapper and its event connections.
    void CreateZipWrapper();

    // --- options (options.cpp) ------------------------------------------------
    QString m_sSettingsKey;
    // Creation step 5 and termination step 1.
    void LoadRememberedOptions();
    void SaveRememberedOptions();
};
