#include "runtime/extract_dll.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/ansi_text.h"
#include "runtime/control_globals.h"
#include "runtime/file_ops.h"
#include "runtime/path_names.h"
#include "runtime/system_folders.h"

namespace kiv {
namespace {

// Payloads are copied through one buffer of at most this many bytes.
constexpr qint64 kCopyChunk = 1'000'000;
// The name field holds at most 254 bytes of text and its NUL.
constexpr qint64 kNameField = 255;

// An open file descriptor, closed on every path.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (it may report a
    // delayed write error).
    bool Reset() {
        bool ok = true;
        if (fd_ >= 0)
            ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

  private:
    int fd_;
};

Fd OpenForReading(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    return Fd(::open(native.constData(), O_RDONLY | O_CLOEXEC));
}

// Reads exactly `length` bytes at 0-based `offset`; false on error or end of file.
bool ReadExactly(int fd, qint64 offset, char *buffer, qint64 length) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, static_cast<size_t>(length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        offset += got;
        length -= got;
    }
    return true;
}

bool WriteAll(int fd, const char *data, qint64 length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, data, static_cast<size_t>(length));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        length -= put;
    }
    return true;
}

// The container opened for reading, with its length.
struct Container {
    Fd fd;
    qint64 length = 0;

    // The 32-bit little-endian number at 1-based position `pos`, when all four
    // of its bytes lie inside the file.
    std::optional<int32_t> NumberAt(qint64 pos) const {
        if (pos < 1 || pos + 3 > length)
            return std::nullopt;
        unsigned char bytes[4];
        if (!ReadExactly(fd.get(), pos - 1, reinterpret_cast<char *>(bytes), 4))
            return std::nullopt;
        const uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                               uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        return static_cast<int32_t>(value);
    }

    // The name field of `kNameField` bytes at 1-based `pos`; bytes past the
    // end of the file read as NUL.
    std::optional<QByteArray> FieldAt(qint64 pos) const {
        QByteArray field(kNameField, '\0');
        const qint64 available = std::clamp<qint64>(length - (pos - 1), 0, kNameField);
        if (available > 0 && !ReadExactly(fd.get(), pos - 1, field.data(), available))
            return std::nullopt;
        return field;
    }
};

std::optional<Container> OpenContainerAt(const QString &path) {
    Container c;
    c.fd = OpenForReading(path);
    if (!c.fd.Valid())
        return std::nullopt;
    struct stat info {};
    if (::fstat(c.fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    c.length = info.st_size;
    return c;
}

std::optional<Container> OpenContainer() {
    // Without a known control folder the name alone would resolve against the
    // current directory, which is not where the control's own file lives.
    if (g_sControlFolder.isEmpty())
        return std::nullopt;
    return OpenContainerAt(g_sControlFolder + QString::fromLatin1(kControlFileName));
}

struct Payload {
    qint64 position = 0;  // 1-based
    qint64 size = 0;
};

bool IsBlank(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch == u' '; });
}

// Scans the table for the entry named exactly `name`.
std::optional<Payload> FindPayload(const Container &c, const QString &name) {
    const std::optional<int32_t> first = c.NumberAt(c.length - 3);
    if (!first || *first == 0)
        return std::nullopt;
    qint64 p = *first;
    for (;;) {
        const std::optional<int32_t> position = c.NumberAt(p);
        const std::optional<int32_t> size = c.NumberAt(p + 4);
        if (!position || !size)
            return std::nullopt;

        std::optional<QByteArray> field = c.FieldAt(p + 8);
        if (!field)
            return std::nullopt;
        if (field->at(0) == '\0') {
            field = c.FieldAt(p + 9);
            if (!field)
                return std::nullopt;
        }
        const qsizetype nameBytes = field->indexOf('\0');
        if (nameBytes < 0)
            return std::nullopt;
        const QString entryName = FromAnsi(field->constData(), nameBytes);

        p += 8 + nameBytes + 5;
        if (IsBlank(entryName) || *position == 0 || *size == 0)
            return std::nullopt;
        if (entryName == name) {
            // A payload that does not lie wholly inside the file cannot be copied.
            if (*position < 1 || *size < 0 || qint64(*position) - 1 + *size > c.length)
                return std::nullopt;
            return Payload{*position, *size};
        }
        if (p >= c.length - 7)
            return std::nullopt;
    }
}

// The engines are code: write them only into a folder that no one but this
// user (or root) can change, so no one else can swap them afterwards. Group
// write is accepted for the user's own group (the usual private group).
// Empty when the folder is safe, else why not.
QString UnsafeFolderReason(const QString &folder) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(folder);
    if (::stat(native.constData(), &info) != 0)
        return qt_error_string(errno);
    if (!S_ISDIR(info.st_mode))
        return qt_error_string(ENOTDIR);
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return QStringLiteral("the folder belongs to another user");
    if ((info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != ::getegid()))
        return QStringLiteral("other users can write to the folder");
    return {};
}

bool IsSafeFolder(const QString &folder) {
    return UnsafeFolderReason(folder).isEmpty();
}

// A file being written under a temporary name beside its final name; removed
// unless Commit() moved it into place.
class PendingFile {
  public:
    explicit PendingFile(const QString &finalPath) : final_(QFile::encodeName(finalPath)) {
        const qsizetype slash = final_.lastIndexOf('/');
        temp_ = final_.left(slash + 1) + '.' + final_.mid(slash + 1) + ".XXXXXX";
        fd_ = Fd(::mkostemp(temp_.data(), O_CLOEXEC));
        if (!fd_.Valid())
            temp_.clear();
    }
    ~PendingFile() {
        fd_.Reset();
        if (!temp_.isEmpty())
            ::unlink(temp_.constData());
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool Valid() const { return fd_.Valid(); }
    int fd() const { return fd_.get(); }

    // Makes the content durable and gives it the final name; errno tells
    // why not.
    bool Commit() {
        if (!fd_.Valid())
            return false;
        if (::fchmod(fd_.get(), 0755) != 0 || ::fsync(fd_.get()) != 0)
            return false;
        if (!fd_.Reset())
            return false;
        if (::rename(temp_.constData(), final_.constData()) != 0)
            return false;
        temp_.clear();
        return true;
    }

  private:
    QByteArray final_;
    QByteArray temp_;
    Fd fd_;
};

bool CopyPayload(const Container &c, const Payload &payload, int destination) {
    std::vector<char> buffer(static_cast<size_t>(std::min(payload.size, kCopyChunk)));
    for (qint64 done = 0; done < payload.size; done += kCopyChunk) {
        const qint64 piece = std::min(kCopyChunk, payload.size - done);
        if (!ReadExactly(c.fd.get(), payload.position - 1 + done, buffer.data(), piece))
            return false;
        if (!WriteAll(destination, buffer.data(), piece))
            return false;
    }
    return true;
}

// A read-only view of bytes of an open file, unmapped when it goes.
class MappedBytes {
  public:
    // `length` bytes from 0-based `offset`; empty when they cannot be mapped.
    MappedBytes(int fd, qint64 offset, qint64 length) {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (fd < 0 || length <= 0 || page <= 0)
            return;
        const qint64 start = offset - offset % page;
        size_ = static_cast<size_t>(length + (offset - start));
        void *at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, start);
        if (at == MAP_FAILED)
            return;
        base_ = at;
        data_ = static_cast<const char *>(at) + (offset - start);
    }
    ~MappedBytes() {
        if (base_)
            ::munmap(base_, size_);
    }
    MappedBytes(const MappedBytes &) = delete;
    MappedBytes &operator=(const MappedBytes &) = delete;

    const char *data() const { return data_; }

  private:
    void *base_ = nullptr;
    size_t size_ = 0;
    const char *data_ = nullptr;
};

// True when the file at `path` holds exactly the bytes of the payload. Every
// control compares both engines each time it is created, so the bytes are
// compared where they lie in the page cache rather than copied out first.
bool SameAsPayload(const Container &c, const Payload &payload, const QString &path) {
    const Fd file = OpenForReading(path);
    struct stat info {};
    if (!file.Valid() || ::fstat(file.get(), &info) != 0 || info.st_size != payload.size)
        return false;
    {
        const MappedBytes carried(c.fd.get(), payload.position - 1, payload.size);
        const MappedBytes installed(file.get(), 0, payload.size);
        if (carried.data() && installed.data())
            return std::memcmp(carried.data(), installed.data(),
                               static_cast<size_t>(payload.size)) == 0;
    }
    // Where they cannot be mapped, they are read piece by piece.
    constexpr qint64 kPiece = 256 * 1024;
    std::vector<char> ours(static_cast<size_t>(std::min(payload.size, kPiece)));
    std::vector<char> theirs(ours.size());
    for (qint64 done = 0; done < payload.size; done += kPiece) {
        const qint64 piece = std::min(kPiece, payload.size - done);
        if (!ReadExactly(c.fd.get(), payload.position - 1 + done, ours.data(), piece) ||
            !ReadExactly(file.get(), done, theirs.data(), piece) ||
            std::memcmp(ours.data(), theirs.data(), static_cast<size_t>(piece)) != 0)
            return false;
    }
    return true;
}

// An existing engine file is kept when it matches the payload, and also when
// this control carries no such payload to replace it with.
bool NeedsWriting(const QString &name) {
    const QString path = g_sSystemFolder + name;
    if (!FileExists(path))
        return true;
    const std::optional<Container> c = OpenContainer();
    if (!c)
        return false;
    const std::optional<Payload> payload = FindPayload(*c, name);
    return payload && !SameAsPayload(*c, *payload, path);
}

QString DropTrailingSeparator(const QString &folder) {
    return folder.size() > 1 && folder.endsWith(kPathSeparator) ? folder.chopped(1) : folder;
}

// Writes the payload `name` into g_sSystemFolder; empty when it was written,
// else why not.
QString WritePayload(const QString &name) {
    // The name becomes a file name in the system folder, never a path.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(kPathSeparator))
        return QStringLiteral("%1 is no file name").arg(name);
    const std::optional<Container> c = OpenContainer();
    if (!c)
        return QStringLiteral("the control's file %1 cannot be read")
            .arg(g_sControlFolder + QString::fromLatin1(kControlFileName));
    const std::optional<Payload> payload = FindPayload(*c, name);
    if (!payload)
        return QStringLiteral("the control's file carries no %1").arg(name);

    if (g_sSystemFolder.isEmpty())
        return QStringLiteral("there is no system folder");
    const QString unsafe = UnsafeFolderReason(g_sSystemFolder);
    if (!unsafe.isEmpty())
        return unsafe;
    PendingFile destination(g_sSystemFolder + name);
    if (!destination.Valid())
        return qt_error_string(errno);
    if (!CopyPayload(*c, *payload, destination.fd()) || !destination.Commit())
        return qt_error_string(errno);
    return {};
}

// The GNU build ID of an ELF payload (the linker's hash of the whole file),
// or nothing when the payload is no 64-bit ELF file of this machine's byte
// order or has no such note.
std::optional<QByteArray> BuildIdOf(const Container &c, const Payload &payload) {
    const qint64 base = payload.position - 1;
    Elf64_Ehdr header{};
    if (payload.size < qint64(sizeof header) ||
        !ReadExactly(c.fd.get(), base, reinterpret_cast<char *>(&header), sizeof header))
        return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] !=
            (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB) ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 256)
        return std::nullopt;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        const qint64 at = qint64(header.e_phoff) + i * qint64(sizeof segment);
        if (header.e_phoff > quint64(payload.size) || at + qint64(sizeof segment) > payload.size ||
            !ReadExactly(c.fd.get(), base + at, reinterpret_cast<char *>(&segment), sizeof segment))
            return std::nullopt;
        if (segment.p_type != PT_NOTE || segment.p_offset > quint64(payload.size) ||
            segment.p_filesz > quint64(payload.size) - segment.p_offset ||
            segment.p_filesz > 64 * 1024)
            continue;
        QByteArray notes(qsizetype(segment.p_filesz), '\0');
        if (!ReadExactly(c.fd.get(), base + qint64(segment.p_offset), notes.data(), notes.size()))
            return std::nullopt;
        // Notes: a header, the name and the description, each padded to 4 bytes.
        const auto padded = [](quint64 n) { return (n + 3) & ~quint64(3); };
        for (quint64 p = 0; p + sizeof(Elf64_Nhdr) <= quint64(notes.size());) {
            Elf64_Nhdr note{};
            std::memcpy(&note, notes.constData() + p, sizeof note);
            const quint64 name = p + sizeof note;
            const quint64 desc = name + padded(note.n_namesz);
            if (note.n_namesz > 64 || desc + note.n_descsz > quint64(notes.size()))
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes.constData() + name, ELF_NOTE_GNU, 4) == 0 && note.n_descsz > 0)
                return notes.mid(qsizetype(desc), qsizetype(note.n_descsz));
            p = desc + padded(note.n_descsz);
        }
    }
    return std::nullopt;
}

// What names the engines this control carries: the build IDs of both (or
// their bytes, for a payload that has none), hashed. Two builds or versions
// never share it; one build always gives the same.
std::optional<QString> PayloadIdentity(const Container &c) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool any = false;
    for (const char *engine : {kUnzipEngineName, kZipEngineName}) {
        const std::optional<Payload> payload = FindPayload(c, QString::fromLatin1(engine));
        if (!payload)
            continue;
        any = true;
        hash.addData(QByteArrayView(engine, qsizetype(std::strlen(engine)) + 1));
        if (const std::optional<QByteArray> id = BuildIdOf(c, *payload)) {
            hash.addData("id:");
            hash.addData(*id);
            continue;
        }
        hash.addData("bytes:");
        std::vector<char> buffer(static_cast<size_t>(std::min(payload->size, kCopyChunk)));
        for (qint64 done = 0; done < payload->size; done += kCopyChunk) {
            const qint64 piece = std::min(kCopyChunk, payload->size - done);
            if (!ReadExactly(c.fd.get(), payload->position - 1 + done, buffer.data(), piece))
                return std::nullopt;
            hash.addData(QByteArrayView(buffer.data(), piece));
        }
    }
    if (!any)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex().left(32));
}

// True when the engine file `name` in `folder` is the one the control
// carries, or exists and the control carries none to compare it with.
bool EngineMatches(const std::optional<Container> &c, const QString &folder, const QString &name) {
    const QString path = folder + name;
    if (!FileExists(path))
        return false;
    if (!c)
        return true;
    const std::optional<Payload> payload = FindPayload(*c, name);
    return !payload || SameAsPayload(*c, *payload, path);
}

struct FolderChoice {
    QString folder;          // with one trailing separator; empty when none
    QString problem;         // why there is none
    bool installed = false;  // the installation's own folder, matching
    QString copies;          // for a user copy: the folder of all such copies
};

FolderChoice Failed(const QString &problem) {
    FolderChoice choice;
    choice.problem = problem;
    return choice;
}

FolderChoice At(const QString &folder, bool installed, const QString &copies) {
    FolderChoice choice;
    choice.folder = folder;
    choice.installed = installed;
    choice.copies = copies;
    return choice;
}

// The system folder: $KIVZIP_SYSTEM_DIR when set; else the engine folder of
// the installation when it holds the engines this control carries (a
// package puts them there: nothing is written); else this user's folder for
// this payload, so builds and versions never share or overwrite one copy.
FolderChoice ChooseSystemFolder() {
    const QString named = TrimAtNul(QString::fromLocal8Bit(qgetenv("KIVZIP_SYSTEM_DIR")));
    if (!named.isEmpty()) {
        const QString folder = TrimAtNul(SystemDirectory());
        // No folder is no folder: a lone separator would name the root.
        if (folder.isEmpty())
            return Failed(QStringLiteral("cannot make the engine folder %1: %2")
                              .arg(named, MakeFolders(named)));
        return At(WithTrailingSeparator(folder), false, {});
    }
    const std::optional<Container> c = OpenContainer();
    if (!g_sControlFolder.isEmpty()) {
        const QString installed = WithTrailingSeparator(
            QDir::cleanPath(g_sControlFolder + QStringLiteral(KIVZIP_ENGINE_SUBDIR)));
        if (IsSafeFolder(installed) &&
            EngineMatches(c, installed, QString::fromLatin1(kUnzipEngineName)) &&
            EngineMatches(c, installed, QString::fromLatin1(kZipEngineName)))
            return At(installed, true, {});
    }
    if (!c)
        return Failed(QStringLiteral("the control's file %1 cannot be read")
                          .arg(g_sControlFolder + QString::fromLatin1(kControlFileName)));
    const std::optional<QString> identity = PayloadIdentity(*c);
    if (!identity)
        return Failed(QStringLiteral("the control's file %1 carries no engines")
                          .arg(g_sControlFolder + QString::fromLatin1(kControlFileName)));
    const QString base = UserEngineDirectory();
    if (base.isEmpty())
        return Failed(
            QStringLiteral("no folder for the engines: neither HOME nor XDG_DATA_HOME is set"));
    const QString folder = JoinPath(base, *identity);
    const QString reason = MakeFolders(folder);
    if (!reason.isEmpty())
        return Failed(QStringLiteral("cannot write the engines into %1: %2").arg(folder, reason));
    return At(WithTrailingSeparator(folder), false, base);
}

// Each user copy names the control's file it came from, so that copies of
// builds that are gone can be told apart from those of builds still there.
constexpr char kOriginFileName[] = "origin";

// Removes the user copies (siblings of `keep` below `copies`) whose control
// file is gone or now carries other engines: a rebuilt tree or a removed
// version leaves its copy behind otherwise. A copy without an origin file,
// or anything that is not a plain folder of ours, is left alone.
void SweepUserCopies(const QString &copies, const QString &keep) {
    const QStringList names =
        QDir(copies).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (name == keep)
            continue;
        const QString folder = JoinPath(copies, name);
        struct stat info {};
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        QFile origin(JoinPath(folder, QString::fromLatin1(kOriginFileName)));
        if (!origin.open(QIODevice::ReadOnly))
            continue;
        const QString control = QString::fromUtf8(origin.read(4096)).trimmed();
        origin.close();
        const std::optional<Container> c = OpenContainerAt(control);
        if (c && PayloadIdentity(*c) == name)
            continue;
        for (const char *file : {kUnzipEngineName, kZipEngineName, kOriginFileName})
            QFile::remove(JoinPath(folder, QString::fromLatin1(file)));
        ::rmdir(QFile::encodeName(folder).constData());
    }
}

// After a user copy was written: notes where it came from, then sweeps.
void RecordUserCopy(const FolderChoice &choice) {
    const QString folder = DropTrailingSeparator(choice.folder);
    const QString control =
        QFileInfo(g_sControlFolder + QString::fromLatin1(kControlFileName)).canonicalFilePath();
    if (control.isEmpty())
        return;
    QFile origin(JoinPath(folder, QString::fromLatin1(kOriginFileName)));
    if (origin.open(QIODevice::WriteOnly | QIODevice::Truncate))
        origin.write(control.toUtf8() + '\n');
    origin.close();
    SweepUserCopies(choice.copies, QFileInfo(folder).fileName());
}

}  // namespace

QString TrimAtNul(const QString &text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QString GetSystemFolder() {
    return ChooseSystemFolder().folder;
}

bool ExtractPayloadFile(const QString &name) {
    return WritePayload(name).isEmpty();
}

void InstallEngines() {
    g_sEngineProblem.clear();
    const FolderChoice choice = ChooseSystemFolder();
    g_sSystemFolder = choice.folder;
    if (g_sSystemFolder.isEmpty()) {
        g_sEngineProblem = choice.problem;
        return;
    }
    if (choice.installed)
        return;
    bool wrote = false;
    for (const char *engine : {kUnzipEngineName, kZipEngineName}) {
        const QString name = QString::fromLatin1(engine);
        if (!NeedsWriting(name))
            continue;
        const QString reason = WritePayload(name);
        wrote = wrote || reason.isEmpty();
        if (!reason.isEmpty() && g_sEngineProblem.isEmpty())
            g_sEngineProblem =
                QStringLiteral("cannot write the engines into %1: %2")
                    .arg(QDir::toNativeSeparators(DropTrailingSeparator(g_sSystemFolder)), reason);
    }
    if (wrote && !choice.copies.isEmpty())
        RecordUserCopy(choice);
}

}  // namespace kiv
