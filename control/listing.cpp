#include "control/kiv_zip_p.h"

void Kiv_Zip::OpenZipFile(const QString &ZipFileName) { Q_UNUSED(ZipFileName); }

bool Kiv_ZipPrivate::ListArchive(const QString &ZipFileName) {
    Q_UNUSED(ZipFileName);
    return false;
}
