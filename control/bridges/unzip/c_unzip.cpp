#include "bridges/unzip/c_unzip.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <limits>

#include "bridges/unzip/m_unzip.h"
#include "engines/unzip/kivunzip.h"
#include "platform/ole_date.h"
#include "runtime/ansi_text.h"
#include "runtime/kiv_error.h"

namespace {

QString WrapperSource() {
    return QString::fromUtf16(kiv::kControlBaseName) + QStringLiteral(".cUnzip");
}

// 32-bit signed value of an unsigned 32-bit size: 2 GiB and more saturate.
int32_t HostSize(uint64_t size) {
    return size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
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

const cUnzip::Entry &cUnzip::At(int32_t lIndex) const {
    if (lIndex < 1 || lIndex > FileCount())
        throw kiv::KivError(
            kiv::errors::kOutOfRange, WrapperSource(),
            QStringLiteral("Subscript out of range: entry %1 of %2").arg(lIndex).arg(FileCount()));
    return m_entries[static_cast<size_t>(lIndex) - 1];
}

QString cUnzip::FileName(int32_t lIndex) const {
    const Entry &entry = At(lIndex);
    return kiv::FromAnsiBytes(entry.name, entry.nameLength);
}
QString cUnzip::FileDirectory(int32_t lIndex) const {
    const Entry &entry = At(lIndex);
    if (entry.folder != m_lastFolder || entry.folderLength != m_lastFolderLength) {
        m_lastFolder = entry.folder;
        m_lastFolderLength = entry.folderLength;
        m_lastFolderText = kiv::FromAnsiBytes(entry.folder, entry.folderLength);
    }
    return m_lastFolderText;
}
int32_t cUnzip::FileSize(int32_t lIndex) const {
    return HostSize(At(lIndex).size);
}
int32_t cUnzip::FilePackedSize(int32_t lIndex) const {
    return HostSize(At(lIndex).packedSize);
}
uint64_t cUnzip::FileSize64(int32_t lIndex) const {
    return At(lIndex).size;
}
uint64_t cUnzip::FilePackedSize64(int32_t lIndex) const {
    return At(lIndex).packedSize;
}
int64_t cUnzip::FileModified(int32_t lIndex) const {
    return At(lIndex).modified;
}
int32_t cUnzip::FileCompressionRatio(int32_t lIndex) const {
    return At(lIndex).ratio;
}
double cUnzip::FileDate(int32_t lIndex) const {
    return At(lIndex).date;
}
uint32_t cUnzip::FileCRC(int32_t lIndex) const {
    return At(lIndex).crc;
}
QString cUnzip::FileCompressionMethod(int32_t lIndex) const {
    return m_methods[At(lIndex).method];
}
bool cUnzip::FileEncrypted(int32_t lIndex) const {
    return At(lIndex).encrypted;
}
bool cUnzip::FileSelected(int32_t lIndex) const {
    return At(lIndex).selected;
}
void cUnzip::setFileSelected(int32_t lIndex, bool bState) {
    const_cast<Entry &>(At(lIndex)).selected = bState;
}

std::shared_ptr<cUnzip> cUnzip::SharedSelf() {
    std::shared_ptr<cUnzip> self = weak_from_this().lock();
    if (!self)
        throw kiv::KivError(kiv::errors::kInvalidArgument, WrapperSource(),
                            QStringLiteral("A cUnzip that runs jobs must be held by a "
                                           "shared pointer"));
    return self;
}

int32_t cUnzip::Directory() {
    std::shared_ptr<cUnzip> self = SharedSelf();
    m_options.ZipFile = m_sZipFile;
    m_options.UnzipFolder.clear();
    m_options.ListOnly = 1;
    m_options.MessageLevel = 1;
    return mUnzip::RunUnzipJob(self, m_options, 0, {}, 0, {});
}

QString cUnzip::StoredPath(const Entry &entry) const {
    QByteArray path;
    path.reserve(qsizetype(entry.folderLength) + 1 + entry.nameLength);
    path.append(entry.folder, entry.folderLength);
    // A backslash is an ordinary character of a name here, so both parts
    // stay as stored.
    if (entry.slash)
        path.append('/');
    path.append(entry.name, entry.nameLength);
    return kiv::FromAnsiBytes(path.constData(), path.size());
}

int32_t cUnzip::Unzip() {
    if (m_sZipFile.isEmpty())
        return 0;
    std::shared_ptr<cUnzip> self = SharedSelf();
    QStringList names;
    for (const Entry &entry : m_entries) {
        // The stored path, letter for letter: folder and name alone lose a
        // leading '/', and the engine would then find no such entry.
        if (entry.selected)
            names.append(LiteralPattern(StoredPath(entry)));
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
void cUnzip::setNameCodePage(int32_t lCodePage) {
    if (lCodePage != m_options.NameCodePage)
        ClearEntries();
    m_options.NameCodePage = lCodePage;
}

void cUnzip::setZipFile(const QString &sZipFile) {
    m_sZipFile = sZipFile;
    ClearEntries();
}

void cUnzip::GetVersion(int32_t &lMajor, int32_t &lMinor, int32_t &lRevision, double &dDate,
                        QString &sExtraInfo) {
    const mUnzip::EngineVersion version = mUnzip::GetEngineVersion();
    sExtraInfo = version.beta;
    lMajor = version.groups[3][0];
    lMinor = version.groups[3][1];
    lRevision = version.groups[3][2];
    const QDate released = ReleaseDate(version.date);
    if (released.isValid())
        dDate = kiv::OleDateFromParts(released.year(), released.month(), released.day());
}

void cUnzip::ClearEntries() {
    m_entries.clear();
    m_texts.clear();
    m_textsFree = nullptr;
    m_textsLeft = 0;
    m_methods.clear();
    m_methodBytes.clear();
    m_methodIndex.clear();
    m_lastFolder = nullptr;
    m_lastFolderLength = 0;
    m_lastFolderText.clear();
}

const char *cUnzip::KeepText(std::string_view bytes) {
    // Blocks of 256 KiB, or one of its own for a longer text.
    constexpr size_t kBlock = 256 * 1024;
    if (bytes.size() > m_textsLeft) {
        const size_t size = std::max(kBlock, bytes.size());
        m_texts.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_textsFree = m_texts.back().get();
        m_textsLeft = size;
    }
    char *kept = m_textsFree;
    if (!bytes.empty())  // before the first block there is nowhere to copy to
        std::memcpy(kept, bytes.data(), bytes.size());
    m_textsFree += bytes.size();
    m_textsLeft -= bytes.size();
    return kept;
}

void cUnzip::AddEntry(std::string_view path, std::string_view method, double date, uint64_t size,
                      uint64_t packedSize, uint32_t crc, bool encrypted, int32_t ratio,
                      int64_t modified) {
    static_assert(sizeof(Entry) == 72, "an entry of the list stays small");
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    if (name.empty() || path.size() > UINT32_MAX)
        return;
    Entry entry;
    // Entries of one folder come together: they share its text.
    const Entry *before = m_entries.empty() ? nullptr : &m_entries.back();
    if (before && before->folderLength == folder.size() &&
        (folder.empty() || std::memcmp(before->folder, folder.data(), folder.size()) == 0))
        entry.folder = before->folder;
    else
        entry.folder = KeepText(folder);
    entry.folderLength = static_cast<uint32_t>(folder.size());
    entry.name = KeepText(name);
    entry.nameLength = static_cast<uint32_t>(name.size());
    entry.slash = slash != std::string_view::npos;
    entry.size = size;
    entry.packedSize = packedSize;
    entry.date = date;
    entry.modified = modified;
    entry.crc = crc;
    entry.encrypted = encrypted;
    entry.ratio = static_cast<int16_t>(ratio);
    // Archives use a few methods, mostly one after another: each is kept
    // once. The engine names at most one per 16-bit method number.
    if (before == nullptr || m_methods.empty() || method != m_methodBytes[before->method]) {
        auto known = m_methodIndex.find(std::string(method));
        if (known == m_methodIndex.end() && m_methods.size() <= UINT16_MAX) {
            known = m_methodIndex.emplace(std::string(method), uint16_t(m_methods.size())).first;
            m_methodBytes.emplace_back(method);
            m_methods.push_back(kiv::FromAnsiBytes(method.data(), qsizetype(method.size())));
        }
        entry.method = known == m_methodIndex.end() ? 0 : known->second;
    } else {
        entry.method = before->method;
    }
    m_entries.push_back(entry);
}

void cUnzip::RaiseOverwritePrompt(const QString &path, int32_t &response) {
    emit OverwritePrompt(path, response);
}

void cUnzip::RaiseProgress(const QString &text) {
    emit Progress(1, text);
}

void cUnzip::RaiseCancel(const QString &text, bool &cancel) {
    emit Cancel(text, cancel);
}

void cUnzip::RaisePasswordRequest(QString &password, bool &cancel) {
    emit PasswordRequest(password, cancel);
}
