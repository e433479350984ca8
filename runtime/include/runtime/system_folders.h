#pragma once
// Where the platform keeps the system folder (engine libraries), the user's
// private temporary folder, and the control's own file.
#include <QString>

namespace kiv {

// The system folder named by $KIVZIP_SYSTEM_DIR, without a trailing
// separator, created when missing. Empty when the variable is unset or the
// folder cannot be made. Without it the engine installation chooses the
// folder (runtime/extract_dll.h).
QString SystemDirectory();

// Where this user's copies of the engines go, one folder per payload below
// it: $XDG_DATA_HOME/kivzip/engines (default ~/.local/share/kivzip/engines).
// Not created; empty when neither variable is set.
QString UserEngineDirectory();

// Makes the folder and any missing parents, new ones with mode 0700 (the
// folders below a home are private). Empty on success, else the reason as the
// system gives it ("Permission denied").
QString MakeFolders(const QString &path);

// The user's private temporary (runtime) folder with a trailing separator:
// $XDG_RUNTIME_DIR/kivzip/ when that variable is set, else kivzip-UID/ below
// the system's temporary folder. Created with mode 0700 and used only when it
// is a real folder (not a link) owned by this user that nobody else can write
// (closed to readers too, chmod 0700), in a parent that only this user or root
// controls (or a sticky one), so fixed file names in it cannot be planted.
// When that folder cannot be made, is squatted or was ever writable by others,
// a folder of this process made by mkdtemp (kivzip-UID-XXXXXX below the
// temporary folder, removed at exit) is returned instead. Empty only when
// neither can be had. Thread-safe.
QString TempPath();

// The absolute, link-free path of the shared library (or program) that holds
// this code, found from the address of a function inside it.
QString ControlModuleFile();

}  // namespace kiv
