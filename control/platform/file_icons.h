#pragma once
// mFileIcons: the desktop's type name and small icon for a file name that is
// not on disk (an archive entry). Each lookup writes a small probe file that
// carries the name's extension, asks about it and deletes it again, so no
// probe is ever left behind. Everything runs on the GUI thread.
//
// Type names come from the MIME database (the type's comment, in the user's
// language); icons from the icon theme at 16 x 16, with the control's own
// small theme behind it so a machine without a desktop theme still gets the
// common type icons. A picture is a QPixmap: a shared value that owns its
// image, so a host can keep it or show it in a view directly.
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <optional>

namespace kiv::mFileIcons {

// The extension of a file name: from its last '.' to the end, the dot
// included, in upper case; empty when the name holds no '.'.
QString FileExtension(const QString &fileName);

// The desktop's type name for files with the extension of fileName; empty
// when the type is unknown. The probe "kivTemp" + extension goes into the
// user's private temporary folder (TempPath), never the control's folder.
// Nothing (std::nullopt) when it cannot be written there. An
// extension too long for any file name has no type: the empty name.
std::optional<QString> GetFileTypeName(const QString &fileName);

// The same lookups without probe files: the desktop's MIME database knows
// types by name alone, so the answers are the ones GetFileTypeName and
// LoadFileIcon give, and no folder needs to be writable.
QString FileTypeNameOf(const QString &fileName);
QString FileIconOf(const QString &fileName, QPixmap &holder, const QString &fallback);

// Puts the small icon for fileName into holder and returns the empty text;
// a type without any icon empties holder, which still counts as set. Returns
// fallback unchanged, holder untouched, for a name without extension, for
// ".EXE" names (their icon lives inside the file) and when the probe
// "ORVUZTEMP" + extension cannot be written to the temporary folder.
// Never fails otherwise.
QString LoadFileIcon(const QString &fileName, QPixmap &holder, const QString &fallback);

// The icon of the file at path: size 2 gives the large (32 x 32) icon, any
// other value the small (16 x 16) one. Nothing when no icon is known.
std::optional<QPixmap> GetShellIcon(const QString &path, int size);

// The icon as a picture of extent x extent pixels; nothing for a null icon.
std::optional<QPixmap> IconToPicture(const QIcon &icon, int extent = 16);

// Deletes exactly that one file; a missing file or a failed deletion is
// ignored. The path is never a pattern.
void DeleteTempFile(const QString &path);

// The private temporary folder with its trailing separator; nothing when it
// cannot be determined.
std::optional<QString> GetTempFolder();

// A blank 16 x 16 document, for entries whose icon cannot be looked up.
QPixmap DefaultDocumentPicture();

}  // namespace kiv::mFileIcons
