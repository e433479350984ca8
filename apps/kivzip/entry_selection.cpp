#include "entry_selection.h"

#include <string>

#include "engines/common/wildcard.h"

namespace kivcli {

bool NameSelects(const QString &name, const QString &path) {
    if (name == path)
        return true;
    const std::string pattern = name.toStdString();
    if (kiv::engine::HasWildcards(pattern)) {
        kiv::engine::WildcardOptions wo;
        wo.caseSensitive = true;
        wo.starCrossesSlash = true;
        return kiv::engine::WildcardMatch(pattern, path.toStdString(), wo);
    }
    QString folder = name;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (path.startsWith(folder))
        return true;
    if (!name.contains(u'/')) {
        const qsizetype slash = path.lastIndexOf(u'/');
        return path.mid(slash + 1).compare(name, Qt::CaseInsensitive) == 0;
    }
    return false;
}

Selection SelectEntries(const QList<ListedEntry> &entries, const QStringList &names,
                        const QStringList &excludes) {
    Selection s;
    QList<bool> used(names.size(), false);
    for (const ListedEntry &e : entries) {
        bool chosen = names.isEmpty();
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (NameSelects(names.at(i), e.path)) {
                chosen = true;
                used[i] = true;
            }
        }
        for (const QString &x : excludes)
            if (chosen && NameSelects(x, e.path))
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
