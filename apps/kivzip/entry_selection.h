#pragma once
// Which entries of an archive the names on the command line select.
#include <QList>
#include <QString>
#include <QStringList>

namespace kivcli {

struct ListedEntry {
    int number = 0;      // the entry's position in the archive
    QString path;        // folder and name, '/'-separated, as list shows it
    bool isDir = false;  // a folder's own entry
};

// True when the user's NAME means this entry: its path exactly; a bare name
// without folder (any folder, letters in any case); a pattern with * ? [...]
// matched against the whole path (* crosses '/': '*.txt' finds sub/a.txt);
// or a folder ("docs" or "docs/") and everything below it. A name with a
// slash is a path from the archive's top: "docs/a.txt" never finds
// "old/docs/a.txt". With `ignoreCase` letters match in any case everywhere.
bool NameSelects(const QString &name, const QString &path, bool ignoreCase = false);

struct Selection {
    QList<int> numbers;     // the entries chosen, in archive order
    QStringList unmatched;  // the names that chose nothing
};

// With no names, every entry; then those matching an exclusion are dropped.
// A folder's own entry is dropped only by an exclusion that names the
// folder (or one above it) without wildcards: "-x '*.log'" leaves out the
// logs, never the folders they were in.
Selection SelectEntries(const QList<ListedEntry> &entries, const QStringList &names,
                        const QStringList &excludes, bool ignoreCase = false);

}  // namespace kivcli
