/*
 * Holds the options, entry list and selection of one zip archive and turns them into jobs for
 * mUnzip::RunUnzipJob(). Directory() runs a listing job and Unzip() an extracting one; AddEntry()
 * appends to the entry list, which the File... accessors read by 1-based index. Unzip() builds its
 * name list from the selected entries, so a selection has to be made after the list is filled.
 * Changing the archive empties the list. The Raise... methods turn calls into signals whose
 * handlers answer through references.
 */
#include "unzip/c_unzip.h"

#include <QDate>
#include <QRegularExpression>
#include <limits>

#include "engines/unzip/kivunzip.h"
#include "platform/kiv_error.h"
#include "platform/ole_date.h"
#include "unzip/m_unzip.h"

namespace {

QString WrapperSource() {
    return QString::fromUtf16(kiv::kControlBaseName) + QStringLiteral(".cUnzip");
}

// 32-bit signed value of an unsigned 32-bit size: 2 GiB and more saturate.
int32_t HostSize(uint32_t size) {
    // 3,000,000,000 becomes 2,147,483,647; a plain cast would make it negative.
    return size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(size);
}

// "22 Dec 2026" (also "22 December 2026", "22-Dec-2026") as a date; invalid
// when the text reads otherwise.
QDate ReleaseDate(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2})[\\s\\-/.]+([A-Za-z]{3,})[\\s\\-/.,]+(\\d{4})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    // Three letters decide the month, so "Dec" and "December" both match index 11 and give month
    // 12. An impossible day such as 31 Feb gives an invalid QDate, which the caller tests for.
    const QString month = match.captured(2).left(3).toLower();
    for (int i = 0; i < 12; ++i) {
        if (month == QLatin1String(months[i]))
            return QDate(match.captured(3).toInt(), i + 1, match.captured(1).toInt());
    }
    return {};
}

// The engine reads include names as wildcard patterns; a selected entry
// must match itself only, so its pattern characters become one-character sets.
QString LiteralPattern(const QString &name) {
    // "a[1]*.txt" becomes "a[[]1][*].txt". A closing bracket is copied as it is, since it has no
    // special meaning outside an open set.
    QString pattern;
    pattern.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'*' || c == u'?' || c == u'[') {
            pattern += u'[';
            pattern += c;
            pattern += u']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace

cUnzip::cUnzip(QObject *parent) : QObject(parent) {}
cUnzip::~cUnzip() = default;

// The option record keeps its switches as integers: any value but 0 reads as true, and the setters
// write 1 or 0.
bool cUnzip::ExtractOnlyNewer() const {
    return m_options.ExtractOnlyNewer != 0;
}
void cUnzip::setExtractOnlyNewer(bool bState) {
    m_options.ExtractOnlyNewer = bState ? 1 : 0;
}
bool cUnzip::SpaceToUnderScore() const {
    return m_options.SpaceToUnderScore != 0;
}
void cUnzip::setSpaceToUnderScore(bool bState) {
    m_options.SpaceToUnderScore = bState ? 1 : 0;
}
bool cUnzip::PromptToOverwrite() const {
    return m_options.PromptToOverwrite != 0;
}
void cUnzip::setPromptToOverwrite(bool bState) {
    m_options.PromptToOverwrite = bState ? 1 : 0;
}
int32_t cUnzip::MessageLevel() const {
    return m_options.MessageLevel;
}
void cUnzip::setMessageLevel(int32_t eLevel) {
    m_options.MessageLevel = eLevel;
}
bool cUnzip::TestZip() const {
    return m_options.TestZip != 0;
}
void cUnzip::setTestZip(bool bState) {
    m_options.TestZip = bState ? 1 : 0;
}
bool cUnzip::UseFolderNames() const {
    return m_options.UseFolderNames != 0;
}
void cUnzip::setUseFolderNames(bool bState) {
    m_options.UseFolderNames = bState ? 1 : 0;
}
bool cUnzip::OverwriteExisting() const {
    return m_options.OverwriteExisting != 0;
}
void cUnzip::setOverwriteExisting(bool bState) {
    m_options.OverwriteExisting = bState ? 1 : 0;
}
bool cUnzip::ConvertCRToCRLF() const {
    return m_options.ConvertCRToCRLF != 0;
}
void cUnzip::setConvertCRToCRLF(bool bState) {
    m_options.ConvertCRToCRLF = bState ? 1 : 0;
}
bool cUnzip::CaseSensitiveFileNames() const {
    return m_options.CaseSensitiveFileNames != 0;
}
void cUnzip::setCaseSensitiveFileNames(bool bState) {
    m_options.CaseSensitiveFileNames = bState ? 1 : 0;
}

int32_t cUnzip::FileCount() const {
    return static_cast<int32_t>(m_entries.size());
}

// Every accessor by index goes through here and so shares its range check: valid indexes run from
// 1 to FileCount(), and an empty list refuses them all. The reference lasts until the list is
// changed.
const UnzipEntry &cUnzip::Entry(int32_t lIndex) const {
    if (lIndex < 1 || lIndex > FileCount())
        throw kiv::KivError(
            kiv::errors::kOutOfRange, WrapperSource(),
            QStringLiteral("Subscript out of range: entry %1 of %2").arg(lIndex).arg(FileCount()));
    return m_entries[static_cast<size_t>(lIndex) - 1];
}

QString cUnzip::FileName(int32_t lIndex) const {
    return Entry(lIndex).Name;
}
QString cUnzip::FileDirectory(int32_t lIndex) const {
    return Entry(lIndex).Folder;
}
// Sizes beyond the signed 32-bit range are reported as its largest value; FileSize64() gives the
// wider one.
int32_t cUnzip::FileSize(int32_t lIndex) const {
    return HostSize(Entry(lIndex).Size);
}
int32_t cUnzip::FilePackedSize(int32_t lIndex) const {
    return HostSize(Entry(lIndex).PackedSize);
}
uint64_t cUnzip::FileSize64(int32_t lIndex) const {
    return Entry(lIndex).Size64;
}
uint64_t cUnzip::FilePackedSize64(int32_t lIndex) const {
    return Entry(lIndex).PackedSize64;
}
void cUnzip::setExactSizes(bool bState) {
    // Takes effect with the next job; entries already listed keep the sizes they were added with.
    m_options.Reserved8 = bState ? KIVUNZIP_EXACT_SIZES : 0;
}
int32_t cUnzip::FileCompressionRatio(int32_t lIndex) const {
    return Entry(lIndex).Ratio;
}
double cUnzip::FileDate(int32_t lIndex) const {
    return Entry(lIndex).Date;
}
uint32_t cUnzip::FileCRC(int32_t lIndex) const {
    return Entry(lIndex).Crc;
}
QString cUnzip::FileCompressionMethod(int32_t lIndex) const {
    return Entry(lIndex).Method;
}
bool cUnzip::FileEncrypted(int32_t lIndex) const {
    return Entry(lIndex).Encrypted;
}
bool cUnzip::FileSelected(int32_t lIndex) const {
    return Entry(lIndex).Selected;
}
void cUnzip::setFileSelected(int32_t lIndex, bool bState) {
    // The cast is valid because this method is not const, so the entry lies in a list that may be
    // changed. It lets the write share Entry()'s range check.
    const_cast<UnzipEntry &>(Entry(lIndex)).Selected = bState;
}

std::shared_ptr<cUnzip> cUnzip::SharedSelf() {
    // Gives an empty pointer for an object on the stack or in a unique pointer, which is then
    // refused. Callers hold the result during the job, so a handler that drops the last outside
    // pointer does not destroy the object mid-run.
    std::shared_ptr<cUnzip> self = weak_from_this().lock();
    if (!self)
        throw kiv::KivError(kiv::errors::kInvalidArgument, WrapperSource(),
                            QStringLiteral("A cUnzip that runs jobs must be held by a "
                                           "shared pointer"));
    return self;
}

int32_t cUnzip::Directory() {
    // Taken before any option is changed, so a refusal leaves the options as they were.
    std::shared_ptr<cUnzip> self = SharedSelf();
    m_options.ZipFile = m_sZipFile;
    // Clears the record's copy alone; m_sUnzipFolder keeps the folder, and Unzip() copies it in
    // again.
    m_options.UnzipFolder.clear();
    m_options.ListOnly = 1;
    m_options.MessageLevel = 1;
    return mUnzip::RunUnzipJob(self, m_options, 0, {}, 0, {});
}

QString cUnzip::BuildEntryPath(const QString &folder, const QString &name) {
    // A folder of a single NUL counts as none, just like an empty one. Otherwise "docs" and
    // "a.txt" give "docs/a.txt".
    if (folder.isEmpty() || folder == QString(QChar(u'\0')))
        return name;
    // A backslash is an ordinary character of a name here, so both parts stay
    // as stored.
    return folder + u'/' + name;
}

int32_t cUnzip::Unzip() {
    // Without an archive there is nothing to do, and the result is 0 rather than an error, even
    // for an object without a shared owner.
    if (m_sZipFile.isEmpty())
        return 0;
    std::shared_ptr<cUnzip> self = SharedSelf();
    QStringList names;
    for (const UnzipEntry &entry : m_entries) {
        // The stored path, letter for letter: folder and name alone lose a
        // leading '/', and the engine would then find no such entry.
        if (entry.Selected)
            names.append(LiteralPattern(
                entry.Path.isEmpty() ? BuildEntryPath(entry.Folder, entry.Name) : entry.Path));
    }
    // All selected (or none): no names, and the engine extracts everything.
    if (names.size() == FileCount())
        names.clear();
    m_options.ZipFile = m_sZipFile;
    m_options.ListOnly = 0;
    m_options.UnzipFolder = m_sUnzipFolder;
    // The names are the entries' own, letter for letter: matched without
    // regard to case, "A.txt" would also extract an unselected "a.txt".
    UnzipOptionRecord job = m_options;
    // Changed in the copy, so the caller's own case setting survives the job. With an empty name
    // list that setting applies as it stands.
    if (!names.isEmpty())
        job.CaseSensitiveFileNames = 1;
    // A selection longer than the specified name table goes to the engine in
    // a table of its own length (option field 9, which a specified host leaves 0).
    if (names.size() > mUnzip::kMaxTableNames)
        job.Reserved9 = KIVUNZIP_LONG_NAME_TABLES;
    return mUnzip::RunUnzipJob(self, job, static_cast<int32_t>(names.size()), names, 0, {});
}

QString cUnzip::UnzipFolder() const {
    return m_sUnzipFolder;
}
void cUnzip::setUnzipFolder(const QString &sFolder) {
    m_sUnzipFolder = sFolder;
}
QString cUnzip::ZipFile() const {
    return m_sZipFile;
}
// The listed names belong to the old code page, so a new one drops them, selection included.
// Setting the same page again keeps both.
void cUnzip::setNameCodePage(int32_t lCodePage) {
    if (lCodePage != m_options.NameCodePage)
        m_entries.clear();
    m_options.NameCodePage = lCodePage;
}

void cUnzip::setZipFile(const QString &sZipFile) {
    m_sZipFile = sZipFile;
    // Happens even if the path is the same, so Directory() has to run again before entries can be
    // read or selected.
    m_entries.clear();
}

void cUnzip::GetVersion(int32_t &lMajor, int32_t &lMinor, int32_t &lRevision, double &dDate,
                        QString &sExtraInfo) {
    const mUnzip::EngineVersion version = mUnzip::GetEngineVersion();
    sExtraInfo = version.beta;
    lMajor = version.groups[3][0];
    lMinor = version.groups[3][1];
    lRevision = version.groups[3][2];
    // If the text cannot be read as a date, dDate keeps the value the caller passed in.
    const QDate released = ReleaseDate(version.date);
    if (released.isValid())
        dDate = kiv::OleDateFromParts(released.year(), released.month(), released.day());
}

void cUnzip::AddEntry(const QString &name, const QString &folder, double date, uint32_t size,
                      uint32_t packedSize, uint32_t crc, bool encrypted, int32_t ratio,
                      const QString &method, const QString &storedPath, uint64_t exactSize,
                      uint64_t exactPackedSize) {
    // An entry without a name, or with a single NUL for one, is skipped and takes up no index.
    if (name.isEmpty() || name == QString(QChar(u'\0')))
        return;
    UnzipEntry entry;
    entry.Name = name;
    entry.Folder = folder;
    entry.Date = date;
    entry.Size = size;
    entry.PackedSize = packedSize;
    // The engine's full sizes, where it gave them; else the 32-bit ones.
    entry.Size64 = exactSize > size ? exactSize : size;
    // The larger value wins: a full size of 0, meaning none was given, leaves a 32-bit size of 700
    // in place.
    entry.PackedSize64 = exactPackedSize > packedSize ? exactPackedSize : packedSize;
    entry.Crc = crc;
    entry.Encrypted = encrypted;
    entry.Ratio = ratio;
    entry.Method = method;
    entry.Path = storedPath;
    m_entries.push_back(std::move(entry));
}

// The response is ready when the emit returns only if handlers are connected directly. Without a
// handler it keeps the value passed in; with several, the last to write decides. The same holds
// for the cancel and password requests below.
void cUnzip::RaiseOverwritePrompt(const QString &path, int32_t &response) {
    emit OverwritePrompt(path, response);
}

void cUnzip::RaiseProgress(const QString &text) {
    // The count is fixed at 1, one for each piece of text.
    emit Progress(1, text);
}

void cUnzip::RaiseCancel(const QString &text, bool &cancel) {
    emit Cancel(text, cancel);
}

void cUnzip::RaisePasswordRequest(QString &password, bool &cancel) {
    emit PasswordRequest(password, cancel);
}
