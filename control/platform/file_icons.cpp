#include "platform/file_icons.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <mutex>

#include "runtime/file_ops.h"
#include "runtime/kiv_log.h"
#include "runtime/system_folders.h"

namespace kiv::mFileIcons {
namespace {

const QString kTypeProbeStem = QStringLiteral("kivTemp");
const QString kIconProbeStem = QStringLiteral("ORVUZTEMP");
const QString kOwnTheme = QStringLiteral("kivzip");
const QString kOwnIconFolder = QStringLiteral(":/icons/kivzip/16x16/mimetypes/");
constexpr int kLargeIcon = 2;
// The longest file name the common Linux file systems take, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

// The extension as the name spells it. Linux MIME globs are case-sensitive for
// a few extensions (".c" is C, ".C" is C++), so types are matched on this
// rather than on the upper-case form that names the probe files.
QString OwnExtension(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot);
}

// The MIME type of files with that extension. Only the extension counts: a
// bare stem keeps whole-name globs ("Makefile", "README") out of the answer.
QMimeType MimeTypeForExtension(const QString &ownExtension) {
    static const QMimeDatabase db;
    return db.mimeTypeForFile(kTypeProbeStem + ownExtension, QMimeDatabase::MatchExtension);
}

// Offscreen and bare X sessions name no icon theme, and Qt then searches only
// its resources. Point it at the system's themes, preferring one that has an
// icon per type, and at our own small theme when the machine has none.
void EnsureIconTheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString current = QIcon::themeName();
        if (!current.isEmpty() && current != QLatin1String("hicolor"))
            return;
        QStringList paths = QIcon::themeSearchPaths();
        QStringList candidates =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                      QStandardPaths::LocateDirectory);
        candidates << QStringLiteral("/usr/share/icons") << QStringLiteral(":/icons");
        for (const QString &dir : candidates) {
            if (!paths.contains(dir) && QFileInfo(dir).isDir())
                paths << dir;
        }
        QIcon::setThemeSearchPaths(paths);
        QString theme = kOwnTheme;
        for (const QString &dir : paths) {
            if (QFileInfo::exists(dir + QStringLiteral("/breeze/index.theme"))) {
                theme = QStringLiteral("breeze");
                break;
            }
        }
        QIcon::setThemeName(theme);
    });
}

// The theme's icon for the type, then its generic icon, then ours.
QIcon IconForType(const QMimeType &type) {
    EnsureIconTheme();
    const QStringList names{type.iconName(), type.genericIconName()};
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    for (const QString &name : names) {
        const QString file = kOwnIconFolder + name + QStringLiteral(".png");
        if (!name.isEmpty() && QFile::exists(file))
            return QIcon(file);
    }
    return {};
}

std::optional<QPixmap> IconForExtension(const QString &ownExtension, int size) {
    return IconToPicture(IconForType(MimeTypeForExtension(ownExtension)),
                         size == kLargeIcon ? 32 : 16);
}

// How a probe write ended. Every job of this user names its probe after the
// extension alone, in the same folder, so two listings at once (two processes,
// or two controls on two threads) meet on one name: the one that finds the
// name taken between its clean-up and its create looks the type up with the
// other's probe, which is just as good, and leaves it for its owner to remove.
enum class Probe { Ours, Another, Failed };

// Creates the probe file with its four bytes, never through a link. A probe
// only half written is removed.
Probe WriteProbe(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? Probe::Another : Probe::Failed;
    static constexpr char kContent[] = "TEMP";
    ssize_t written;
    do {
        written = ::write(fd, kContent, 4);
    } while (written < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    if (written != 4 || !closed) {
        RemoveFile(path);
        return Probe::Failed;
    }
    return Probe::Ours;
}

// The type-name lookup in one folder; nothing when the probe cannot be
// written there.
std::optional<QString> TypeNameWithProbeIn(const QString &folder, const QString &fileName) {
    if (folder.isEmpty())
        return std::nullopt;
    const QString probe = folder + kTypeProbeStem + FileExtension(fileName);
    if (FileExists(probe))
        RemoveFile(probe);
    const Probe written = WriteProbe(probe);
    if (written == Probe::Failed)
        return std::nullopt;
    QString name = FileTypeNameOf(fileName);
    if (written == Probe::Ours && FileExists(probe))
        RemoveFile(probe);
    return name;
}

}  // namespace

QString FileExtension(const QString &fileName) {
    return OwnExtension(fileName).toUpper();
}

QString FileTypeNameOf(const QString &fileName) {
    // A listing asks for every entry, and a look-up in the type database
    // costs microseconds: the answers of this thread are kept by extension,
    // a bounded number of them (an archive may hold any number of made-up
    // extensions).
    thread_local QHash<QString, QString> known;
    const QString extension = OwnExtension(fileName);
    if (const auto it = known.constFind(extension); it != known.constEnd())
        return *it;
    const QMimeType type = MimeTypeForExtension(extension);
    QString name = type.isValid() && !type.isDefault() ? type.comment() : QString();
    if (known.size() >= 4096)
        known.clear();
    known.insert(extension, name);
    return name;
}

std::optional<QString> GetFileTypeName(const QString &fileName) {
    // A probe longer than a file name may be cannot be written in any folder,
    // and no type is known by so long an extension: the entry just has no
    // type name, and the listing goes on.
    if (QFile::encodeName(kTypeProbeStem + FileExtension(fileName)).size() > kMaxFileNameBytes)
        return QString();
    // Never the control's folder: a library folder that one user can write
    // is shared with others, and an installed one is no place for scratch
    // files. The user's private runtime folder stands in for it.
    if (auto temp = GetTempFolder())
        return TypeNameWithProbeIn(*temp, fileName);
    return std::nullopt;
}

QString FileIconOf(const QString &fileName, QPixmap &holder, const QString &fallback) {
    const QString extension = FileExtension(fileName);
    if (extension.isEmpty() || extension == QLatin1String(".EXE"))
        return fallback;
    holder = IconForExtension(OwnExtension(fileName), 1).value_or(QPixmap());
    return QString();
}

QString LoadFileIcon(const QString &fileName, QPixmap &holder, const QString &fallback) {
    const QString extension = FileExtension(fileName);
    if (extension.isEmpty() || extension == QLatin1String(".EXE"))
        return fallback;
    QString probe;
    try {
        const std::optional<QString> folder = GetTempFolder();
        if (!folder)
            return fallback;
        probe = *folder + kIconProbeStem + extension;
        DeleteTempFile(probe);
        const Probe written = WriteProbe(probe);
        if (written == Probe::Failed) {
            DeleteTempFile(probe);
            return fallback;
        }
        FileIconOf(fileName, holder, fallback);
        if (written == Probe::Ours)
            DeleteTempFile(probe);
        return QString();
    } catch (...) {
        kiv::WarnCaught("LoadFileIcon");
        DeleteTempFile(probe);
        return fallback;
    }
}

std::optional<QPixmap> GetShellIcon(const QString &path, int size) {
    return IconForExtension(OwnExtension(QFileInfo(path).fileName()), size);
}

std::optional<QPixmap> IconToPicture(const QIcon &icon, int extent) {
    if (icon.isNull())
        return std::nullopt;
    QPixmap picture = icon.pixmap(QSize(extent, extent), 1.0);
    if (picture.isNull())
        return std::nullopt;
    if (picture.size() != QSize(extent, extent)) {
        // Themes without this size give a smaller or larger image: fit it
        // onto a transparent square so every picture has the same size.
        QPixmap square(extent, extent);
        square.fill(Qt::transparent);
        const QPixmap fitted =
            picture.scaled(extent, extent, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&square);
        painter.drawPixmap((extent - fitted.width()) / 2, (extent - fitted.height()) / 2, fitted);
        painter.end();
        picture = square;
    }
    return picture;
}

void DeleteTempFile(const QString &path) {
    RemoveFile(path);
}

std::optional<QString> GetTempFolder() {
    QString folder = TempPath();
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

QPixmap DefaultDocumentPicture() {
    return QPixmap(kOwnIconFolder + QStringLiteral("document-blank.png"));
}

}  // namespace kiv::mFileIcons
