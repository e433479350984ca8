// Choices of the host beyond the original interface: the cipher archiving
// uses, split archives, and the code page of legacy entry names. Both live in the wrappers,
// which carry them to the engines in values hosts of the original interface
// never send.
#include "bridges/unzip/c_unzip.h"
#include "bridges/zip/c_zip.h"
#include "control/kiv_zip.h"
#include "kiv_zip_p.h"

void Kiv_Zip::SetUseAesEncryption(bool UseAes) {
    Kiv_ZipCallGuard guard(d);
    if (guard->m_lCallDepth > 1 || !guard->m_cZ)
        return;
    guard->m_cZ->setUseAes(UseAes);
}

bool Kiv_Zip::UseAesEncryption() const {
    return d->m_cZ && d->m_cZ->UseAes();
}

void Kiv_Zip::SetSplitSize(qint64 Bytes) {
    Kiv_ZipCallGuard guard(d);
    if (guard->m_lCallDepth > 1 || !guard->m_cZ)
        return;
    guard->m_cZ->setSplitSize(Bytes);
}

qint64 Kiv_Zip::SplitSize() const {
    return d->m_cZ ? d->m_cZ->SplitSize() : 0;
}

void Kiv_Zip::SetNameCodePage(int CodePage) {
    Kiv_ZipCallGuard guard(d);
    if (guard->m_lCallDepth > 1 || !guard->m_cUnzip)
        return;
    guard->m_cUnzip->setNameCodePage(CodePage);
}

int Kiv_Zip::NameCodePage() const {
    return d->m_cUnzip ? d->m_cUnzip->NameCodePage() : 0;
}
