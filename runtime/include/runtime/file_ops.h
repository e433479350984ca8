#pragma once
// The two small file operations that the control's parts share.
#include <QString>

namespace kiv {

// True only when path names an existing ordinary file (a link to one counts).
// Folders, devices and other non-regular files count as system files and give
// false, as do hidden files (name starting with '.') and any failed query.
bool FileExists(const QString &path);

// Deletes the file; every failure is ignored.
void RemoveFile(const QString &path);

}  // namespace kiv
