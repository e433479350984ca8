#pragma once
// Icons of the explorer: the desktop theme's where it has them, else drawn
// here, so the window reads the same without any icon theme.
#include <QIcon>

namespace explorer {

QIcon AppIcon();     // the kivzip emblem
QIcon LockIcon();    // an encrypted entry
QIcon FolderIcon();  // a folder row
QIcon FileIcon();    // a dragged file

}  // namespace explorer
