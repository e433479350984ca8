#pragma once
// File-system path helpers shared by every subsystem: one separator, one join.
#include <QString>

namespace kiv {

// The folder separator of file-system paths and of entry folders shown to hosts.
inline constexpr QChar kPathSeparator = u'/';

// folder + separator + name, with exactly one separator between them.
// An empty folder gives the name unchanged.
QString JoinPath(const QString &folder, const QString &name);

// The path with exactly one trailing separator (an empty path stays empty).
QString WithTrailingSeparator(QString path);

}  // namespace kiv
