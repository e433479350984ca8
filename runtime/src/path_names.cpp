/*
 * Joins a folder and a name with a single separator between them by trimming both sides.
 */
#include "runtime/path_names.h"

namespace kiv {

QString JoinPath(const QString &folder, const QString &name) {
    if (folder.isEmpty())
        return name;
    QStringView tail(name);
    while (tail.startsWith(kPathSeparator)) tail = tail.mid(1);
    return WithTrailingSeparator(folder) + tail.toString();
}

QString WithTrailingSeparator(QString path) {
    if (path.isEmpty())
        return path;
    // Stops at one character, so a path of separators alone keeps its root: "//" becomes "/".
    while (path.size() > 1 && path.endsWith(kPathSeparator) &&
           path.at(path.size() - 2) == kPathSeparator)
        path.chop(1);
    if (!path.endsWith(kPathSeparator))
        path.append(kPathSeparator);
    return path;
}

}  // namespace kiv
