#pragma once
// Which entries of an archive the names on the command line select.
#include <QList>
#include <QString>
#include <QStringList>

namespace kivcli {

struct ListedEntry {
    int number = 0;  // the control's entry number
    QString path;    // folder and name, '/'-separated, as list shows it
};

// True when the user's NAME means this entry: its path exactly; a bare name
// without folder (any folder, letters in any case); a pattern with * ? [...]
// matched against the whole path (* crosses '/': '*.txt' finds sub/a.txt);
// or a folder ("docs" or "docs/") and everything below it.
bool NameSelects(const QString &name, const QString &path);

struct Selection {
    QList<int> numbers;     // the entries chosen, in archive order
    QStringList unmatched;  // the names that chose nothing
};

// With no names, every entry; then those matching an exclusion are dropped.
Selection SelectEntries(const QList<ListedEntry> &entries, const QStringList &names,
                        const QStringList &excludes);

}  // namespace kivcli
