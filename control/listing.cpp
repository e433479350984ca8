// Listing an archive to the host: one ListingZipFile per file entry, then
// ListingComplete. The same listing runs after each archiving job.
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "bridges/unzip/c_unzip.h"
#include "dialogs/dialog_factory.h"
#include "engines/common/percent.h"
#include "kiv_zip_p.h"
#include "platform/file_icons.h"
#include "platform/ole_date.h"
#include "runtime/file_ops.h"
#include "runtime/kiv_log.h"

namespace {

const QString kDefaultIcon = QStringLiteral("DEFAULT");

// The status a listing cut short reports when the directory read itself went
// well (or never returned): hosts must not take a partial listing for a
// complete one.
constexpr int32_t kListingCutShort = Kiv_Zip::UnZipErrMajor;

// What the desktop said about one extension. The answer depends on the
// extension alone, so a listing asks once per extension: archives of many
// thousands of entries hold only a few dozen kinds of file.
struct ExtensionLook {
    bool defaultIcon = true;
    QPixmap icon;
    QString type;
};

// How much of an entry's size its packing saved: 100 - packedSize / size x 100
// (above 100 for a negative packed size); 0 for an empty entry. Nothing when
// it does not fit the event's 16 bits: the listing stops there.
std::optional<int16_t> PackedPercent(int32_t packedSize, int32_t size) {
    return kiv::PercentIn16Bits(kiv::RoundedPercent(int64_t{size} - packedSize, size));
}

// The part of a name the lookups depend on: from its last '.', as spelt.
QStringView LookupKey(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : QStringView(fileName).mid(dot);
}

}  // namespace

void Kiv_Zip::OpenZipFile(const QString &ZipFileName) {
    Kiv_ZipCallGuard guard(d);
    if (kiv::FileExists(ZipFileName)) {
        guard->ListArchive(ZipFileName);
        return;
    }
    if (!guard->m_bInteractive) {
        emit ListingComplete(UnZipErrFileNotFound, UnzipStatusText(UnZipErrFileNotFound));
        return;
    }
    kiv::DialogFactory::Current().ShowNotFound(
        this, QStringLiteral("Zip File: \r\n%1\r\n\r\nNot Found").arg(ZipFileName));
}

void Kiv_Zip::SetListingIcons(bool Enabled) {
    Kiv_ZipCallGuard guard(d);
    guard->m_bListingIcons = Enabled;
}

bool Kiv_Zip::ListingIcons() const {
    return d->m_bListingIcons;
}

void Kiv_Zip::SetListingProbeFiles(bool Enabled) {
    Kiv_ZipCallGuard guard(d);
    guard->m_bListingProbeFiles = Enabled;
}

bool Kiv_Zip::ListingProbeFiles() const {
    return d->m_bListingProbeFiles;
}

void Kiv_Zip::SetInteractive(bool Enabled) {
    Kiv_ZipCallGuard guard(d);
    guard->m_bInteractive = Enabled;
}

bool Kiv_Zip::Interactive() const {
    return d->m_bInteractive;
}

qint64 Kiv_Zip::FileSize64(int FileNumberInZip) const {
    const cUnzip &unzip = *d->m_cUnzip;
    if (FileNumberInZip < 1 || FileNumberInZip > unzip.FileCount())
        return -1;
    return static_cast<qint64>(std::min<uint64_t>(unzip.FileSize64(FileNumberInZip), INT64_MAX));
}

qint64 Kiv_Zip::FilePackedSize64(int FileNumberInZip) const {
    const cUnzip &unzip = *d->m_cUnzip;
    if (FileNumberInZip < 1 || FileNumberInZip > unzip.FileCount())
        return -1;
    return static_cast<qint64>(
        std::min<uint64_t>(unzip.FilePackedSize64(FileNumberInZip), INT64_MAX));
}

QString Kiv_Zip::FileCompressionMethod(int FileNumberInZip) const {
    const cUnzip &unzip = *d->m_cUnzip;
    if (FileNumberInZip < 1 || FileNumberInZip > unzip.FileCount())
        return QString();
    return unzip.FileCompressionMethod(FileNumberInZip);
}

qint64 Kiv_Zip::FileCRC(int FileNumberInZip) const {
    const cUnzip &unzip = *d->m_cUnzip;
    if (FileNumberInZip < 1 || FileNumberInZip > unzip.FileCount())
        return -1;
    return unzip.FileCRC(FileNumberInZip);
}

QDateTime Kiv_Zip::FileModified(int FileNumberInZip) const {
    const cUnzip &unzip = *d->m_cUnzip;
    if (FileNumberInZip < 1 || FileNumberInZip > unzip.FileCount())
        return QDateTime();
    const int64_t seconds = unzip.FileModified(FileNumberInZip);
    if (seconds == cUnzip::kUnknownTime)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(seconds);
}

bool Kiv_ZipPrivate::ListArchive(const QString &ZipFileName) {
    int32_t status = 0;
    bool complete = false;
    bool read = false;
    try {
        m_cUnzip->setZipFile(ZipFileName);
        status = m_cUnzip->Directory();
        read = true;
        if (q == nullptr)
            return false;  // destroyed by a progress handler
        m_lFilesToUnzip = m_cUnzip->FileCount();

        complete = true;
        // Looks by extension; entries of one kind often come together, so
        // the last one is tried first. The map's nodes stay where they are.
        std::unordered_map<QString, ExtensionLook> looks;
        const ExtensionLook *last = nullptr;
        QString lastKey;
        const QPixmap noIcon;
        if (!m_bListingIcons)
            Picture1 = noIcon;
        const int32_t count = m_lFilesToUnzip;
        for (int32_t i = 1; i <= count; ++i) {
            // A host that listed or extracted another archive during the last
            // event or pause has replaced the entry list: the rest is not
            // this one's.
            if (m_cUnzip->ZipFile() != ZipFileName || m_cUnzip->FileCount() != count) {
                complete = false;
                break;
            }
            const QString fileName = m_cUnzip->FileName(i);
            const QStringView key = LookupKey(fileName);
            if (last == nullptr || key != lastKey) {
                lastKey = key.toString();
                auto known = looks.find(lastKey);
                if (known == looks.end()) {
                    ExtensionLook look;
                    look.defaultIcon =
                        !m_bListingIcons ||
                        (m_bListingProbeFiles
                             ? kiv::mFileIcons::LoadFileIcon(fileName, look.icon, kDefaultIcon)
                             : kiv::mFileIcons::FileIconOf(fileName, look.icon, kDefaultIcon)) ==
                            kDefaultIcon;
                    const std::optional<QString> type =
                        m_bListingProbeFiles ? kiv::mFileIcons::GetFileTypeName(fileName)
                                             : kiv::mFileIcons::FileTypeNameOf(fileName);
                    if (!type) {
                        qCWarning(kiv::lcKivZip).noquote()
                            << "listing" << ZipFileName << "cut short: no type name for" << fileName
                            << "(no probe file could be written)";
                        complete = false;
                        break;
                    }
                    look.type = *type;
                    known = looks.emplace(lastKey, std::move(look)).first;
                }
                last = &known->second;
            }
            if (m_bListingIcons)
                Picture1 = last->defaultIcon ? DefaultIcon() : last->icon;
            const bool encrypted = m_cUnzip->FileEncrypted(i);
            const QString fileType = last->type;
            const double when = m_cUnzip->FileDate(i);
            const double fileDate = kiv::OleDateOnly(when);
            double fileTime = kiv::OleTimeOfDayToMinute(when);
            const int32_t packedSize = m_cUnzip->FilePackedSize(i);
            const int32_t size = m_cUnzip->FileSize(i);
            const std::optional<int16_t> packedPercent = PackedPercent(packedSize, size);
            if (!packedPercent) {
                complete = false;
                break;
            }
            const QString folder = m_cUnzip->FileDirectory(i);
            const QPixmap icon = m_bListingIcons ? Picture1 : noIcon;

            // The host gets its own copy of the time; what it writes there
            // goes nowhere.
            emit q->ListingZipFile(fileName, encrypted, size, fileDate, fileTime, packedSize,
                                   *packedPercent, folder, fileType, i, icon);
            if (q == nullptr)
                return false;
            if (m_bListingIcons)
                QCoreApplication::processEvents();
            if (q == nullptr)
                return false;
        }
    } catch (...) {
        // A listing whose directory was never read (no engine, no memory)
        // did not run: it says why and reports no status, which would read
        // as the archive's. Later failures (an entry gone under us, a
        // lookup) cut the listing short.
        if (!read) {
            ReportJobNotRun("listing");
            return false;
        }
        kiv::WarnCaught("listing");
        complete = false;
    }
    if (q == nullptr)
        return false;
    if (!complete && status == 0)
        status = kListingCutShort;
    emit q->ListingComplete(static_cast<Kiv_Zip::kiv_UnzipErrorCodes>(status),
                            Kiv_Zip::UnzipStatusText(status));
    return complete;
}
