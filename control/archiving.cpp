// The control's archiving side: collecting files and patterns, the two
// archiving methods, and the handlers of the zip wrapper's events.
#include <QCoreApplication>
#include <exception>

#include "bridges/zip/c_zip.h"
#include "engines/common/percent.h"
#include "engines/zip/kivzip.h"
#include "kiv_zip_p.h"
#include "platform/blank_text.h"
#include "progress_text.h"
#include "runtime/file_ops.h"
#include "runtime/kiv_error.h"
#include "runtime/kiv_log.h"

namespace {

// The level digit's character code for 0 to 9 (0 stores, 9 packs hardest);
// any other value leaves the wrapper's level as it was.
void ApplyCompressionLevel(cZip &zip, short level) {
    if (level >= 0 && level <= 9)
        zip.setCompressionLevel(static_cast<int16_t>('0' + level));
}

// Progress lines so far as a share of the files expected (not capped at 100,
// held at the event's 16-bit limit); 0 when nothing is expected.
short ProgressPercent(int32_t done, int32_t expected) {
    if (expected <= 0)
        return 0;
    return static_cast<short>(std::min<int64_t>(kiv::RoundedPercent(done, expected), 32767));
}

}  // namespace

// Password and comment of an archiving call: a text of blanks only counts as
// none. The texts are kept as given; the bridge trims what it hands on.
void Kiv_ZipPrivate::SetZipPasswordAndComment(const QString &Password, const QString &Comment) {
    const bool encrypt = !kiv::TrimBlanks(Password).isEmpty();
    m_cZ->setEncrypt(encrypt);
    m_cZ->setPassword(encrypt ? Password : QString());
    m_sZipPassword = encrypt ? Password : QString();

    const bool comment = !kiv::TrimBlanks(Comment).isEmpty();
    m_cZ->setAddComment(comment);
    m_cZ->setComment(comment ? Comment : QString());
    m_sZipComment = comment ? Comment : QString();
}

// Runs the prepared job and reports it: ZipComplete, then the listing of the
// archive whenever the file exists (after a failed job too; unless the host
// turned it off). A job that could not start gives false with no event and
// leaves the counters as they are.
bool Kiv_ZipPrivate::RunZipJob(const QString &ZipFileName) {
    int32_t status = 0;
    m_bCancelRequested = false;
    m_bZipJobRunning = true;
    try {
        status = m_cZ->Zip();
    } catch (const std::exception &) {
        m_bZipJobRunning = false;
        ReportJobNotRun("zip job");
        return false;
    }
    m_bZipJobRunning = false;
    const bool result = status == 0;

    // A host that destroyed the control during the job hears nothing more;
    // the caller's guard keeps this state alive until it returns.
    if (q != nullptr) {
        emit q->ZipComplete(static_cast<Kiv_Zip::kiv_ZipErrorCodes>(status),
                            Kiv_Zip::ZipStatusText(status));
        if (q != nullptr && m_bListAfterZip && kiv::FileExists(ZipFileName))
            ListArchive(ZipFileName);
    }
    m_lZipFileCount = 0;
    m_lProgressCount = 0;
    return result;
}

void Kiv_ZipPrivate::ApplyScanOptions() {
    m_cZ->setIncludeSystemAndHiddenFiles(m_uScan.IncludeHiddenFiles);
    m_cZ->setStoreDirectories(m_uScan.StoreFolderEntries);
    m_cZ->setScanFlags((m_uScan.StoreLinksAsLinks ? KIVZIP_SCAN_LINKS_AS_LINKS : 0) |
                       (m_uScan.SkipUnreadableFiles ? KIVZIP_SCAN_SKIP_UNREADABLE : 0) |
                       (m_uScan.FollowFolderLinks ? KIVZIP_SCAN_FOLLOW_FOLDER_LINKS : 0) |
                       (m_uScan.ReportEntryTotal ? KIVZIP_SCAN_REPORT_TOTAL : 0) |
                       (m_uScan.NamedFolderFiles ? KIVZIP_SCAN_FOLDER_FILES : 0));
    m_cZ->setAnyNumberOfFileSpecs(m_uScan.AnyNumberOfFiles);
    m_cZ->setIncludePatterns(m_uScan.IncludePatterns);
    m_cZ->setExcludePatterns(m_uScan.ExcludePatterns);
}

void Kiv_ZipPrivate::EmitJobMessage(const QString &Message) {
    if (q == nullptr)
        return;
    const QString line = kiv::WithoutLineEnd(Message);
    if (!line.isEmpty())
        emit q->JobMessage(line);
}

void Kiv_ZipPrivate::ReportJobNotRun(const char *where) {
    kiv::WarnCaught(where);
    try {
        throw;
    } catch (const kiv::KivError &error) {
        EmitJobMessage(QStringLiteral("error: %1").arg(error.Description()));
    } catch (...) {
        // Nothing more to say than the log has.
    }
}

void Kiv_Zip::SetListAfterZip(bool Enabled) {
    Kiv_ZipCallGuard guard(d);
    guard->m_bListAfterZip = Enabled;
}

bool Kiv_Zip::ListAfterZip() const {
    return d->m_bListAfterZip;
}

void Kiv_Zip::SetZipScanOptions(const ZipScanOptions &Options) {
    Kiv_ZipCallGuard guard(d);
    guard->m_uScan = Options;
}

Kiv_Zip::ZipScanOptions Kiv_Zip::GetZipScanOptions() const {
    return d->m_uScan;
}

void Kiv_Zip::ClearFilesToZip() {
    Kiv_ZipCallGuard guard(d);
    d->m_cZ->ClearFileSpecs();
    d->m_lZipFileCount = 0;
}

void Kiv_Zip::AddFileToZip(const QString &FileName) {
    Kiv_ZipCallGuard guard(d);
    if (kiv::TrimBlanks(FileName).isEmpty()) {
        d->m_cZ->ClearFileSpecs();
        d->m_lZipFileCount = 0;
        return;
    }
    d->m_cZ->AddFileSpec(FileName);
    ++d->m_lZipFileCount;
}

void Kiv_Zip::AddZipFileWildCards(const QString &WildCard) {
    Kiv_ZipCallGuard guard(d);
    for (QString &slot : d->m_sWildCards) slot.clear();
    const QString text = kiv::TrimBlanks(WildCard).isEmpty() ? QStringLiteral("*.*") : WildCard;
    const QStringList pieces = text.split(u'|', Qt::KeepEmptyParts);
    const qsizetype used = std::min<qsizetype>(pieces.size(), Kiv_ZipPrivate::kWildCardSlots);
    for (qsizetype i = 0; i < used; ++i) d->m_sWildCards[static_cast<size_t>(i + 1)] = pieces.at(i);
    // More patterns than slots: archiving only some of them would silently
    // leave files out, so ZipDirectory refuses until the patterns are set again.
    d->m_bWildCardsOverflow = pieces.size() > Kiv_ZipPrivate::kWildCardSlots;
}

bool Kiv_Zip::ZipSingleFile(const QString &ZipFileName, const QString &Password,
                            const QString &Comment, bool StoreFolderNames, short CompressionLevel,
                            bool UpdateOnlyIfNewer) {
    Kiv_ZipCallGuard guard(d);
    // One zip job at a time: a call from inside a running job's events is
    // refused before it touches anything.
    if (d->m_bZipJobRunning)
        return false;
    if (d->m_cZ->FileSpecCount() == 0) {
        d->m_lZipFileCount = 0;
        d->m_lProgressCount = 0;
        return false;
    }
    // The engine prints one progress line per file it adds.
    d->m_lProgressCount = 0;

    d->SetZipPasswordAndComment(Password, Comment);
    d->m_cZ->setZipFile(ZipFileName);
    d->m_cZ->setStoreFolderNames(StoreFolderNames);
    d->m_cZ->setRecurseSubDirs(false);
    if (d->m_uScan.RecurseNamedFolders)
        d->m_cZ->setRecurseNamedFolders();
    d->ApplyScanOptions();
    d->m_cZ->setUpdateOnlyIfNewer(UpdateOnlyIfNewer);
    ApplyCompressionLevel(*d->m_cZ, CompressionLevel);
    // The base folder stays as an earlier ZipDirectory left it.
    return d->RunZipJob(ZipFileName);
}

bool Kiv_Zip::ZipDirectory(const QString &ZipFileName, QString &DirectoryToZip,
                           bool IncludeSubDirectorys, const QString &Password,
                           const QString &Comment, short CompressionLevel, bool UpdateOnlyIfNewer) {
    Kiv_ZipCallGuard guard(d);
    if (d->m_bZipJobRunning || d->m_bWildCardsOverflow)
        return false;
    // No expected count: every progress line of this job carries 0 percent.
    d->m_lProgressCount = 0;
    d->m_lZipFileCount = 0;

    d->SetZipPasswordAndComment(Password, Comment);
    d->m_cZ->setZipFile(ZipFileName);
    d->m_cZ->setUpdateOnlyIfNewer(UpdateOnlyIfNewer);
    d->m_cZ->setStoreFolderNames(true);
    d->m_cZ->setBasePath(DirectoryToZip);
    d->m_cZ->ClearFileSpecs();
    for (int i = 1; i <= Kiv_ZipPrivate::kWildCardSlots; ++i) {
        const QString pattern = kiv::TrimBlanks(d->m_sWildCards[static_cast<size_t>(i)]);
        if (pattern.isEmpty()) {
            if (i == 1)
                d->m_cZ->AddFileSpec(QStringLiteral("*.*"));
            break;
        }
        d->m_cZ->AddFileSpec(pattern);
    }
    ApplyCompressionLevel(*d->m_cZ, CompressionLevel);
    d->m_cZ->setRecurseSubDirs(IncludeSubDirectorys);
    d->ApplyScanOptions();
    return d->RunZipJob(ZipFileName);
}

void Kiv_ZipPrivate::m_cZ_CommentRequest(QString &sComment, bool &bCancel) {
    Q_UNUSED(bCancel);
    sComment = m_sZipComment;
}

void Kiv_ZipPrivate::m_cZ_PasswordRequest(QString &sPassword, int32_t lMaxPasswordLength,
                                          bool bConfirm, bool &bCancel) {
    Q_UNUSED(lMaxPasswordLength);
    Q_UNUSED(bConfirm);
    Q_UNUSED(bCancel);
    // The same answer for the first request and for the confirmation.
    sPassword = m_sZipPassword;
}

void Kiv_ZipPrivate::m_cZ_Progress(int32_t lCount, const QString &StatusMessage) {
    Q_UNUSED(lCount);
    EmitJobMessage(StatusMessage);
    if (q == nullptr)
        return;
    ++m_lProgressCount;

    // The engine's verbs in lower case, "updating" told as "Compressing".
    QString lower = StatusMessage.toLower();
    lower.replace(QStringLiteral("updating"), QStringLiteral("Compressing"));
    const QString text = kiv::ProgressText(lower);

    const short percent = ProgressPercent(m_lProgressCount, m_lZipFileCount);
    if (q == nullptr)
        return;
    emit q->ZipProgress(m_lProgressCount, percent, text);
    // Let the host's window messages run before the engine goes on.
    if (q != nullptr)
        QCoreApplication::processEvents();
}

void Kiv_ZipPrivate::CreateZipWrapper() {
    m_cZ = std::make_shared<cZip>();
    Kiv_ZipPrivate *p = this;
    // The control is the context: its destruction ends the connections. The
    // Cancel event answers the host's CancelJob.
    QObject::connect(
        m_cZ.get(), &cZip::Cancel, q,
        [p](const QString &, bool &bCancel) { bCancel = bCancel || p->m_bCancelRequested; },
        Qt::DirectConnection);
    QObject::connect(
        m_cZ.get(), &cZip::CommentRequest, q,
        [p](QString &sComment, bool &bCancel) { p->m_cZ_CommentRequest(sComment, bCancel); },
        Qt::DirectConnection);
    QObject::connect(
        m_cZ.get(), &cZip::PasswordRequest, q,
        [p](QString &sPassword, int32_t lMaxPasswordLength, bool bConfirm, bool &bCancel) {
            p->m_cZ_PasswordRequest(sPassword, lMaxPasswordLength, bConfirm, bCancel);
        },
        Qt::DirectConnection);
    // Asked for with ReportEntryTotal (the scan flag).
    QObject::connect(
        m_cZ.get(), &cZip::EntryTotal, q,
        [p](int32_t lEntries) {
            if (p->q != nullptr)
                emit p->q->ZipEntryTotal(lEntries);
        },
        Qt::DirectConnection);
    QObject::connect(
        m_cZ.get(), &cZip::Progress, q,
        [p](int32_t lCount, const QString &StatusMessage) {
            p->m_cZ_Progress(lCount, StatusMessage);
        },
        Qt::DirectConnection);
}
