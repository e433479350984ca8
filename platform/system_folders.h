#pragma once
// Where the platform keeps the system folder (engine libraries), the user's
// private temporary folder, and the control's own file.
#include <QString>

namespace kiv {

// The system folder, without a trailing separator, created when missing:
// $KIVZIP_SYSTEM_DIR when set, else $XDG_DATA_HOME/kivzip/system (default
// ~/.local/share/kivzip/system). Empty when it cannot be determined.
QString SystemDirectory();

// The user's private temporary folder with a trailing separator:
// $XDG_RUNTIME_DIR/kivzip/ when that variable is set, else kivzip-UID/ below
// the system's temporary folder. Created with mode 0700 and returned only when
// it is a real folder (not a link) owned by this user and closed to others, so
// fixed file names in it cannot be planted. Empty when no such folder exists.
QString TempPath();

// The absolute, link-free path of the shared library (or program) that holds
// this code, found from the address of a function inside it.
QString ControlModuleFile();

}  // namespace kiv
