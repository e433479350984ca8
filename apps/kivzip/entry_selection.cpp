#include "entry_selection.h"

#include <string>

#include "engines/common/wildcard.h"

namespace kivcli {

bool NameSelects(const QString &name, const QString &path, bool ignoreCase) {
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (name.compare(path, cs) == 0)
        return true;
    const std::string pattern = name.toStdString();
    if (kiv::engine::HasWildcards(pattern)) {
        kiv::engine::WildcardOptions wo;
        wo.caseSensitive = !ignoreCase;
        wo.starCrossesSlash = true;
        return kiv::engine::WildcardMatch(pattern, path.toStdString(), wo);
    }
    QString folder = name;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (path.startsWith(folder, cs))
        return true;
    if (!name.contains(u'/')) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return path.mid(slash + 1).compare(name, Qt::CaseInsensitive) == 0;
    }
    return false;
}

namespace {

// An exclusion that takes a folder's own entry: the folder's path, or one
// above it, written out.
bool ExcludesFolder(const QString &x, const QString &path, bool ignoreCase) {
    if (kiv::engine::HasWildcards(x.toStdString()))
        return false;
    return NameSelects(x, path, ignoreCase);
}

}  // namespace

Selection SelectEntries(const QList<ListedEntry> &entries, const QStringList &names,
                        const QStringList &excludes, bool ignoreCase) {
    Selection s;
    QList<bool> used(names.size(), false);
    for (const ListedEntry &e : entries) {
        bool chosen = names.isEmpty();
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (NameSelects(names.at(i), e.path, ignoreCase)) {
                chosen = true;
                used[i] = true;
            }
        }
        for (const QString &x : excludes)
            if (chosen && (e.isDir ? ExcludesFolder(x, e.path, ignoreCase)
                                   : NameSelects(x, e.path, ignoreCase)))
                chosen = false;
        if (chosen)
            s.numbers.append(e.number);
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!used.at(i))
            s.unmatched.append(names.at(i));
    return s;
}

}  // namespace kivcli
